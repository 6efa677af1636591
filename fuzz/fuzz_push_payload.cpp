// Reads a remote push payload and everything the app takes from it.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "shell/PushHelper.h"
#include "shell/PushPayload.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const auto payload = qv::PushPayload::read(std::string_view(reinterpret_cast<const char*>(data), size));
    if (!payload) return 0;
    (void)qv::pushContentTypeFromPayload(*payload);
    (void)qv::PushHelper::alertLocArgs(*payload);
    (void)qv::PushHelper::senderAddressFromPayload(*payload);
    if (auto host = qv::PushHelper::proxyHostFromPayload(*payload, "vormelian.com")) {
        if (host->empty()) __builtin_trap();
    }
    return 0;
}
