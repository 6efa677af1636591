#pragma once

#include <cstdint>
#include <string_view>

namespace qv {

// Delivers a VoIP push to an app on this machine: one UDP datagram holding the payload (lines of
// key=value) to the app's push port on 127.0.0.1. The stand-in for the push service between the
// service and a phone. Gives whether the datagram was sent.
bool sendLocalVoipPush(uint16_t port, std::string_view payload);

}  // namespace qv
