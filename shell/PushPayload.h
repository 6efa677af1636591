#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

#include "platform/Value.h"

namespace qv {

// A remote push's payload as it arrives: a JSON object of at most 4 KiB, read into the dynamic
// value the push readers take (objects, arrays, texts, numbers, bools, null). Anything else (no
// JSON, not an object, larger, nested deeper than 32 levels) is none, and `refusal` (when given)
// says why in a few words, none of them the payload's own. Any thread.
struct PushPayload {
    static constexpr std::size_t kMaxBytes = 4096;
    static constexpr int kMaxDepth = 32;

    static std::optional<platform::Value> read(std::string_view json, std::string* refusal = nullptr);
};

}  // namespace qv
