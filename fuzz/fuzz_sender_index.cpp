// Feeds text to the sender index's reader (the file the app leaves for the notification
// extension). Whatever it takes stays within its bounds and writes back as the same text.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "contacts/SenderIndex.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto index = qv::SenderIndex::parse(text);
    if (!index) return 0;
    const std::string again = index->serialize();
    if (again.size() > qv::SenderIndex::kMaxBytes) std::abort();
    const auto reread = qv::SenderIndex::parse(again);
    if (!reread || reread->serialize() != again) std::abort();
    return 0;
}
