#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "platform/Bytes.h"

namespace qv {

// Readers of the payloads the service sends as global operations of the connection: redirects
// and configuration pushes. Plain functions on outside bytes: every length is checked against
// the payload before it is used. Any thread.
class CommKitGlobalOperation {
public:
    // A redirect text is "host/key" with an optional ":port".
    struct Redirect {
        enum class Kind {
            ignored,    // empty, or not ASCII text
            malformed,  // does not split into a host and a key
            redirect,
        };
        Kind kind = Kind::ignored;
        std::string host;
        std::string key;
        // 0 when the text gives no usable port (none, not a number, or outside 1..65535).
        uint16_t port = 0;
    };

    // A configuration module: a big-endian 16-bit length and the module's name, the same for
    // its tag, then the module body (passed on as it came).
    struct ConfigurationPush {
        std::string module;
        std::string tag;
        Bytes body;
    };

    static Redirect parseRedirect(std::span<const uint8_t> payload);
    // None when a length runs past the end of the payload.
    static std::optional<ConfigurationPush> parseConfigurationPush(std::span<const uint8_t> payload);
};

}  // namespace qv
