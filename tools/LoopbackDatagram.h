#pragma once

#include <cstdint>
#include <string_view>

namespace qv {

// Sends `bytes` as one UDP datagram to `port` on 127.0.0.1: how the local service reaches the
// side channels of an app on this machine. Gives whether the datagram was sent whole.
bool sendLoopbackDatagram(uint16_t port, std::string_view bytes);

}  // namespace qv
