#pragma once

#include <cstdint>
#include <string_view>

namespace qv {

// Plays the user's tap on a notification an app on this machine delivered: which notification
// (its identifier) and which action (a button's identifier, or the notification centre's default
// action for a tap on the notification itself), to the app's notification port on 127.0.0.1.
// Gives whether it was sent.
bool sendLocalNotificationTap(uint16_t port, std::string_view identifier, std::string_view action);

}  // namespace qv
