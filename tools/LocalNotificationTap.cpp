/*
 * Sends one line of text over loopback: identifier "n1" with action "open" goes out as "tap n1
 * open".
 */
#include "tools/LocalNotificationTap.h"

#include <string>

#include "tools/LoopbackDatagram.h"

namespace qv {

bool sendLocalNotificationTap(uint16_t port, std::string_view identifier, std::string_view action) {
    std::string datagram = "tap ";
    datagram.append(identifier);
    datagram += ' ';
    datagram.append(action);
    return sendLoopbackDatagram(port, datagram);
}

}  // namespace qv
