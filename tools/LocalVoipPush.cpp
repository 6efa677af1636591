/*
 * Forwards to the shared loopback datagram helper and returns its result.
 */
#include "tools/LocalVoipPush.h"

#include "tools/LoopbackDatagram.h"

namespace qv {

bool sendLocalVoipPush(uint16_t port, std::string_view payload) { return sendLoopbackDatagram(port, payload); }

}  // namespace qv
