#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace qv {

// Delivers a remote push to an app on this machine, as the push service between the service and
// a phone would: the notification's identifier and the payload (JSON, as the service sends it)
// to the app's notification port on 127.0.0.1. Gives whether it was sent.
bool sendLocalRemotePush(uint16_t port, std::string_view identifier, std::string_view payload);

// The payload the service pushes for a text from `from` (in `group`, when given) to a phone: the
// alert with the sender and the text as its arguments, the badge increment, "mutable-content" so
// the app's notification extension rewrites it, the content code "ms", the sender and the group.
std::string messagePushPayload(std::string_view from, std::string_view text,
                               std::optional<std::string_view> group = std::nullopt);
// The payload of a call from `from` that the callee missed: the alert's text ("You have missed a
// call from" and the caller, shown as it is where no extension rewrites it) with the caller as its
// argument, the badge increment and content code "m".
std::string missedCallPushPayload(std::string_view from);

}  // namespace qv
