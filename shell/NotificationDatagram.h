#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "platform/UserNotificationCenter.h"

namespace qv {

// What the push service of a machine without one hands a running app over its loopback side
// channel, one datagram each. A remote push is the line "push <identifier>" and, after it, the
// payload as the service sends it (JSON); a tap is the one line "tap <identifier> <action>":
// the user answered the delivered notification of that identifier with that action (a button's
// identifier, or the centre's default or dismiss action). Identifiers and actions are 1 to 128
// of letters, digits, ".", "-", "_" and ":". Any thread, no state.
struct NotificationDatagram {
    static constexpr std::size_t kMaxIdentifier = 128;
    // A payload of the largest size the push reader takes, with its line.
    static constexpr std::size_t kMaxBytes = 4096 + 160;

    struct RemotePush {
        std::string identifier;
        platform::NotificationContent content;
    };
    struct Tap {
        std::string identifier;
        std::string action;
    };
    using Message = std::variant<RemotePush, Tap>;

    // None for anything else: an unknown kind, a bad identifier, a payload the push reader
    // refuses, a trailing line after a tap; `refusal` (when given) then says why, for the log,
    // naming nothing of the datagram but a well-formed identifier.
    static std::optional<Message> read(std::string_view datagram, std::string* refusal = nullptr);

    // The notification a remote push shows: the alert's "title", "subtitle" and "body" (an alert
    // that is a text is the body), the sound and category of "aps", the payload as user info.
    static platform::NotificationContent contentOf(const platform::Value& payload);

    static bool isIdentifier(std::string_view text);
};

}  // namespace qv
