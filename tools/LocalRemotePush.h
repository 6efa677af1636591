#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace qv {

// Delivers a remote push to an app on this machine, as the push service between the service and
// a phone would: the notification's identifier and the payload (JSON, as the service sends it)
// to the app's notification port on 127.0.0.1. Gives whether it was sent.
bool sendLocalRemotePush(uint16_t port, std::string_view identifier, std::string_view payload);

// The payload the service pushes for a text from `from` to a phone whose app is not connected:
// the alert, the badge increment, the content code "ms" and the sender.
std::string messagePushPayload(std::string_view from, std::string_view text);
// The payload of a call from `from` that the callee missed: content code "m".
std::string missedCallPushPayload(std::string_view from);

}  // namespace qv
