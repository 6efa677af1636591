// Reads a remote push payload (JSON) into the values the push readers take, and walks them.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/Value.h"
#include "shell/PushPayload.h"

namespace {

// Touches every node, as the readers may.
std::size_t walk(const qv::platform::Value& value) {
    std::size_t nodes = 1;
    if (const auto* array = value.asArray()) {
        for (const auto& item : *array) nodes += walk(item);
    } else if (const auto* map = value.asMap()) {
        for (const auto& [key, item] : *map) nodes += key.size() + walk(item);
    }
    return nodes;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const auto payload = qv::PushPayload::read(std::string_view(reinterpret_cast<const char*>(data), size));
    if (!payload) return 0;
    if (!payload->asMap()) __builtin_trap();  // only objects are read
    if (walk(*payload) > 2 * qv::PushPayload::kMaxBytes) __builtin_trap();
    return 0;
}
