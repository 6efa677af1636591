// Reads VoIP push payloads of arbitrary bytes as the push side channel does: a payload is a map
// of texts, or nothing.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "platform/calls/VoipPushSideChannel.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto payload = qv::platform::parseVoipPushPayload(text);
    if (!payload) return 0;
    const auto* map = payload->asMap();
    if (!map || size > qv::platform::VoipPushSideChannel::kMaxPayload) std::abort();
    for (const auto& [key, value] : *map) {
        if (key.empty() || !value.asText()) std::abort();
    }
    return 0;
}
