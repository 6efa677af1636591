#pragma once

#include <optional>
#include <vector>

#include "media/ice/SocketAddress.h"

struct ifaddrs;

namespace qv {

// The device's network interface addresses, read afresh from the system on every call, and
// the choice of those a call may gather candidates on. Stateless; any thread.
class LocalNetworkInterfaceHelper {
public:
    // One entry per IPv4 or IPv6 address of an interface that is not a loopback interface,
    // with the interface's name and port 0. An error of the system's listing gives an empty list.
    static std::vector<LocalAddress> fetchAllIPs();
    // The same, from a given interface list.
    static std::vector<LocalAddress> addressesFrom(const ifaddrs* list);
    // The first listed address whose numeric IP is that of `address`; none when no interface
    // holds it.
    static std::optional<LocalAddress> localAddressByIP(const std::optional<SocketAddress>& address);
    // None for none; every listed address for the any-address; else the one interface address
    // with that IP, or none when no interface holds it.
    static std::optional<std::vector<LocalAddress>> setMatchingIP(const std::optional<SocketAddress>& address);
};

}  // namespace qv
