#pragma once

#include <cstring>
#include <optional>

#include "media/ice/SocketAddress.h"

namespace qv {

// A socket address as a Boost.Asio endpoint of any protocol (`udp::endpoint`,
// `tcp::endpoint`) and back. Kept apart from SocketAddress.h so that only the socket code
// includes Asio.
template <typename Endpoint>
std::optional<Endpoint> endpointOf(const SocketAddress& address) {
    if (!address.isIPv4() && !address.isIPv6()) return std::nullopt;
    Endpoint endpoint;
    if (address.data().size() > endpoint.capacity()) return std::nullopt;
    std::memcpy(endpoint.data(), address.data().data(), address.data().size());
    endpoint.resize(address.data().size());
    return endpoint;
}

template <typename Endpoint>
SocketAddress addressOfEndpoint(const Endpoint& endpoint) {
    return SocketAddress::addressFromSockAddr(endpoint.data(), endpoint.size()).value_or(SocketAddress());
}

}  // namespace qv
