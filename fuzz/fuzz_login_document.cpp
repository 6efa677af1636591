// The local service's check of the login document an app sends: any text must give a document
// or a reason, never a crash.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "tools/LocalLoginDocument.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    auto check = qv::LocalLoginDocument::check(std::string_view(reinterpret_cast<const char*>(data), size));
    if (check.document) {
        (void)check.document->redirectsCount();
        (void)check.document->key();
    }
    return 0;
}
