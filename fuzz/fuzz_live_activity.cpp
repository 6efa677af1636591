// Reads a live activity's content state and attributes from arbitrary bytes, as the activity's
// views and the running activities' file are read: every key of its own type, or nothing. What
// is read is written back and reads the same.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "calls/activity/CallAttributes.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    if (auto content = qv::CallAttributes::ContentState::decode(text)) {
        const auto again = qv::CallAttributes::ContentState::decode(content->encode());
        if (!again || again->hash() != content->hash()) std::abort();
    }
    if (auto attributes = qv::CallAttributes::decode(text)) {
        const auto again = qv::CallAttributes::decode(attributes->encode());
        if (!again || !(*again == *attributes)) std::abort();
    }
    return 0;
}
