// Decodes arbitrary text as the service's registration error table and looks statuses up in
// the merged table: decoding never fails loudly, and every look-up gives a titled error.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "account/RegistrationErrors.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    if (auto table = qv::RegistrationErrorTable::decode(text)) {
        for (const auto& [status, info] : *table) (void)status, (void)info;
    }
    qv::RegistrationErrorTable merged([&text] { return std::optional<std::string>(text); });
    for (const char* status : {"timeout", "noinet", "bad_code", ""})
        if (merged.lookup(status).title.empty() && merged.lookup(status).message.empty()) std::abort();
    return 0;
}
