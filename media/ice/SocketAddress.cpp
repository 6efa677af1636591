/*
 * Keeps a socket address as the raw bytes of a sockaddr_in or sockaddr_in6 and works on it by
 * copying those bytes into a structure and back. The family is never stored separately: ipv4Of and
 * ipv6Of derive it from the size and the family field, and accessors try one and then the other.
 * Bytes that fit neither are allowed and behave as an address with no IP and port 0. Conversion to
 * IPv6 is the one operation here that asks the system's resolver.
 */
#include "media/ice/SocketAddress.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cstring>

namespace qv {
namespace {

// Copies the object's memory as it is, so it suits only plain structures whose unused bytes have
// been zeroed first.
template <typename Structure>
Bytes bytesOfStructure(const Structure& structure) {
    const auto* begin = reinterpret_cast<const uint8_t*>(&structure);
    return Bytes(begin, begin + sizeof(Structure));
}

// Both the size and the family must agree. The bytes are copied out because a byte buffer need not
// have the alignment of a sockaddr_in.
std::optional<sockaddr_in> ipv4Of(const Bytes& data) {
    if (data.size() != sizeof(sockaddr_in)) return std::nullopt;
    sockaddr_in in{};
    std::memcpy(&in, data.data(), sizeof in);
    if (in.sin_family != AF_INET) return std::nullopt;
    return in;
}

std::optional<sockaddr_in6> ipv6Of(const Bytes& data) {
    if (data.size() != sizeof(sockaddr_in6)) return std::nullopt;
    sockaddr_in6 in6{};
    std::memcpy(&in6, data.data(), sizeof in6);
    if (in6.sin6_family != AF_INET6) return std::nullopt;
    return in6;
}

}  // namespace

// Takes the bytes without a check; wrong ones show up later as an address that is neither IPv4 nor
// IPv6.
SocketAddress SocketAddress::initWithData(Bytes data) {
    SocketAddress address;
    address.data_ = std::move(data);
    return address;
}

std::optional<SocketAddress> SocketAddress::addressFromSockAddr(const sockaddr* address, std::size_t length) {
    if (!address) return std::nullopt;
    // A longer buffer is accepted, such as a sockaddr_storage, but exactly one structure is
    // copied, because ipv4Of insists on the exact size.
    if (address->sa_family == AF_INET && length >= sizeof(sockaddr_in)) {
        sockaddr_in in{};
        std::memcpy(&in, address, sizeof in);
        // The padding carries no meaning, so it is cleared to give the same address the same bytes
        // whatever its source left there.
        std::memset(in.sin_zero, 0, sizeof in.sin_zero);
        return initWithData(bytesOfStructure(in));
    }
    if (address->sa_family == AF_INET6 && length >= sizeof(sockaddr_in6)) {
        sockaddr_in6 in6{};
        std::memcpy(&in6, address, sizeof in6);
        return initWithData(bytesOfStructure(in6));
    }
    return std::nullopt;
}

std::optional<SocketAddress> SocketAddress::addressFromSocket(int socket) {
    sockaddr_storage storage{};
    // The call reads this as the room available and overwrites it with the size of the address,
    // which is then checked against the family.
    socklen_t length = sizeof storage;
    if (::getsockname(socket, reinterpret_cast<sockaddr*>(&storage), &length) != 0) return std::nullopt;
    return addressFromSockAddr(reinterpret_cast<const sockaddr*>(&storage), length);
}

SocketAddress SocketAddress::ipv4address() {
    sockaddr_in in{};
    in.sin_family = AF_INET;
    return initWithData(bytesOfStructure(in));
}

SocketAddress SocketAddress::ipv6address() {
    sockaddr_in6 in6{};
    in6.sin6_family = AF_INET6;
    return initWithData(bytesOfStructure(in6));
}

std::optional<SocketAddress> SocketAddress::addressWithIp(std::string_view ip, uint16_t port) {
    // INET6_ADDRSTRLEN counts the terminating null, so the longest text let through is one
    // character shorter.
    if (ip.empty() || ip.size() >= INET6_ADDRSTRLEN) return std::nullopt;
    // inet_pton needs a null-terminated string, which a string_view does not promise.
    std::string text(ip);
    sockaddr_in in{};
    if (::inet_pton(AF_INET, text.c_str(), &in.sin_addr) == 1) {
        in.sin_family = AF_INET;
        in.sin_port = htons(port);
        return initWithData(bytesOfStructure(in));
    }
    sockaddr_in6 in6{};
    if (::inet_pton(AF_INET6, text.c_str(), &in6.sin6_addr) == 1) {
        in6.sin6_family = AF_INET6;
        in6.sin6_port = htons(port);
        return initWithData(bytesOfStructure(in6));
    }
    return std::nullopt;
}

bool SocketAddress::isIPv4() const { return ipv4Of(data_).has_value(); }
bool SocketAddress::isIPv6() const { return ipv6Of(data_).has_value(); }

uint16_t SocketAddress::port() const {
    if (auto in = ipv4Of(data_)) return ntohs(in->sin_port);
    if (auto in6 = ipv6Of(data_)) return ntohs(in6->sin6_port);
    return 0;
}

// The change is made in a copy of the structure, which then replaces the stored bytes. An address
// of neither family stays as it is.
void SocketAddress::setPort(uint16_t port) {
    if (auto in = ipv4Of(data_)) {
        in->sin_port = htons(port);
        data_ = bytesOfStructure(*in);
    } else if (auto in6 = ipv6Of(data_)) {
        in6->sin6_port = htons(port);
        data_ = bytesOfStructure(*in6);
    }
}

std::optional<std::string> SocketAddress::ip() const {
    char text[INET6_ADDRSTRLEN] = {};
    if (auto in = ipv4Of(data_)) {
        if (::inet_ntop(AF_INET, &in->sin_addr, text, sizeof text)) return std::string(text);
    } else if (auto in6 = ipv6Of(data_)) {
        if (::inet_ntop(AF_INET6, &in6->sin6_addr, text, sizeof text)) return std::string(text);
    }
    return std::nullopt;
}

// Keeps the port and the family. Text that does not parse in the current family changes nothing,
// so an IPv4 address given "::1" keeps its old IP, and the caller is not told.
void SocketAddress::setIp(std::string_view ip) {
    if (ip.empty() || ip.size() >= INET6_ADDRSTRLEN) return;
    std::string text(ip);
    if (auto in = ipv4Of(data_)) {
        if (::inet_pton(AF_INET, text.c_str(), &in->sin_addr) == 1) data_ = bytesOfStructure(*in);
    } else if (auto in6 = ipv6Of(data_)) {
        if (::inet_pton(AF_INET6, text.c_str(), &in6->sin6_addr) == 1) data_ = bytesOfStructure(*in6);
    }
}

bool SocketAddress::isAnyAddress() const {
    if (auto in = ipv4Of(data_)) return in->sin_addr.s_addr == htonl(INADDR_ANY);
    if (auto in6 = ipv6Of(data_)) return IN6_IS_ADDR_UNSPECIFIED(&in6->sin6_addr);
    return false;
}

// Gives 4 or 16 bytes in network order, without the port, or an empty result for unrecognised
// bytes; the length tells the family.
Bytes SocketAddress::addressBytes() const {
    if (auto in = ipv4Of(data_)) {
        const auto* begin = reinterpret_cast<const uint8_t*>(&in->sin_addr);
        return Bytes(begin, begin + 4);
    }
    if (auto in6 = ipv6Of(data_)) {
        const auto* begin = reinterpret_cast<const uint8_t*>(&in6->sin6_addr);
        return Bytes(begin, begin + 16);
    }
    return {};
}

std::optional<SocketAddress> SocketAddress::convertedIPv6Address() const {
    // An IPv6 address is returned unchanged, so the resolver is consulted for IPv4 alone.
    if (isIPv6()) return *this;
    auto text = ip();
    if (!text) return std::nullopt;
    addrinfo hints{};
    // Passive, IPv6, datagram, UDP as the phone asks; V4MAPPED lets a resolver without a NAT64
    // prefix answer with the mapped address instead of nothing.
    hints.ai_flags = AI_PASSIVE | AI_V4MAPPED;
    hints.ai_family = AF_INET6;
    hints.ai_socktype = SOCK_DGRAM;
    hints.ai_protocol = IPPROTO_UDP;
    addrinfo* results = nullptr;
    // The port goes in as the service name, so the resolved address comes back with the same port.
    std::string service = std::to_string(port());
    // The call can block while the resolver works. A failure gives none rather than the IPv4
    // address.
    if (::getaddrinfo(text->c_str(), service.c_str(), &hints, &results) != 0 || !results) return std::nullopt;
    // Uses the first result and copies it, which must happen before the list is freed.
    auto converted = addressFromSockAddr(results->ai_addr, results->ai_addrlen);
    ::freeaddrinfo(results);
    return converted;
}

// An IPv6 address gets no brackets, so ::1 with port 80 reads "::1:80"; unrecognised bytes read
// "(null):0". The text suits logs, not parsing.
std::string SocketAddress::description() const { return ip().value_or("(null)") + ":" + std::to_string(port()); }

// Judged by the interface name's prefix alone, so an address without a name is not cellular.
bool LocalAddress::is3G() const { return ifaceName_.starts_with("pdp_ip") || ifaceName_.starts_with("wwan"); }

std::string LocalAddress::description() const {
    return ifaceName_ + (ifaceName_.empty() ? "" : " ") + SocketAddress::description();
}

}  // namespace qv
