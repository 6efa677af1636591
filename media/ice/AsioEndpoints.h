#pragma once

#include <cstring>
#include <optional>

#include <boost/system/error_code.hpp>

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

// Opens `socket` in the family of `address` and binds it there; gives the address it got (with
// the port the system chose for port 0), or none when either step failed.
template <typename Socket>
std::optional<SocketAddress> openAndBind(Socket& socket, const SocketAddress& address) {
    auto endpoint = endpointOf<typename Socket::endpoint_type>(address);
    if (!endpoint) return std::nullopt;
    boost::system::error_code error;
    socket.open(endpoint->protocol(), error);
    if (!error) socket.bind(*endpoint, error);
    if (error) return std::nullopt;
    return SocketAddress::addressFromSocket(socket.native_handle());
}

}  // namespace qv
