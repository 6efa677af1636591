#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Value.h"

namespace qv::extension {

// `text` with the ASCII letters in lower case (addresses and URL parts are compared this way).
std::string asciiLowercased(std::string_view text);

// The content types a remote push names under "t".
enum class PushContentType { message = 0, voicemail = 1, incomingCall = 2, missedCall = 3 };

// Readers of the remote push payload (the notification's user info). Pure functions; any thread.
struct PushHelper {
    // "t" as a string naming one of "ms", "vm2", "i", "m"; none for a missing value, another
    // kind of value or any other code.
    static std::optional<PushContentType> contentType(const platform::Value& payload);
    // The strings under "aps", "alert", "loc-args"; none when a level is missing or of another
    // kind, or when an element is not a string.
    static std::optional<std::vector<std::string>> alertLocArgs(const platform::Value& payload);
};

}  // namespace qv::extension
