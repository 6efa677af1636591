/*
 * Turns the system's interface list into addresses paired with interface names, then selects from
 * them by numeric IP. Each lookup takes a fresh listing, so a result is a snapshot that a network
 * change can outdate. The list belongs to the system until it is freed, which happens after the
 * addresses have been built from it.
 */
#include "media/ice/LocalNetworkInterfaceHelper.h"

#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/socket.h>

namespace qv {

std::vector<LocalAddress> LocalNetworkInterfaceHelper::addressesFrom(const ifaddrs* list) {
    std::vector<LocalAddress> addresses;
    for (const ifaddrs* entry = list; entry; entry = entry->ifa_next) {
        // An interface without an address is listed with a null ifa_addr, so this test must come
        // before the family is read.
        if (!entry->ifa_addr || !entry->ifa_name || (entry->ifa_flags & IFF_LOOPBACK) != 0) continue;
        const auto family = entry->ifa_addr->sa_family;
        if (family != AF_INET && family != AF_INET6) continue;
        const std::size_t length = family == AF_INET ? sizeof(sockaddr_in) : sizeof(sockaddr_in6);
        auto address = SocketAddress::addressFromSockAddr(entry->ifa_addr, length);
        if (!address) continue;
        address->setPort(0);
        addresses.emplace_back(std::move(*address), entry->ifa_name);
    }
    return addresses;
}

std::vector<LocalAddress> LocalNetworkInterfaceHelper::fetchAllIPs() {
    ifaddrs* list = nullptr;
    if (::getifaddrs(&list) != 0) return {};
    auto addresses = addressesFrom(list);
    ::freeifaddrs(list);
    return addresses;
}

std::optional<LocalAddress> LocalNetworkInterfaceHelper::localAddressByIP(const std::optional<SocketAddress>& address) {
    if (!address) return std::nullopt;
    auto ip = address->ip();
    if (!ip) return std::nullopt;
    for (auto& local : fetchAllIPs()) {
        // Compares the text of the IP alone, so the port is ignored and the first match in system
        // order wins.
        if (local.ip() == ip) return local;
    }
    return std::nullopt;
}

std::optional<std::vector<LocalAddress>> LocalNetworkInterfaceHelper::setMatchingIP(
    const std::optional<SocketAddress>& address) {
    if (!address) return std::nullopt;
    if (address->isAnyAddress()) return fetchAllIPs();
    auto local = localAddressByIP(address);
    if (!local) return std::nullopt;
    return std::vector<LocalAddress>{std::move(*local)};
}

}  // namespace qv
