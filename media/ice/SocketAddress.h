#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/Bytes.h"

struct sockaddr;

namespace qv {

// A UDP socket address of the IPv4 or IPv6 family, kept as the platform's socket address
// structure (`sockaddr_in` or `sockaddr_in6`) so that it goes to and comes from the socket
// calls as it is. A plain copyable value; one thread at a time.
class SocketAddress {
public:
    // An address of no family: no IP, port 0.
    SocketAddress() = default;
    virtual ~SocketAddress() = default;
    SocketAddress(const SocketAddress&) = default;
    SocketAddress& operator=(const SocketAddress&) = default;
    SocketAddress(SocketAddress&&) noexcept = default;
    SocketAddress& operator=(SocketAddress&&) noexcept = default;

    // The structure's bytes as they are; a family other than IPv4 or IPv6 gives an address of
    // no family that still holds the bytes.
    static SocketAddress initWithData(Bytes data);
    // IPv4 and IPv6 structures only.
    static std::optional<SocketAddress> addressFromSockAddr(const sockaddr* address, std::size_t length);
    // The address a socket is bound to; none on error.
    static std::optional<SocketAddress> addressFromSocket(int socket);
    // 0.0.0.0 and ::, port 0.
    static SocketAddress ipv4address();
    static SocketAddress ipv6address();
    // Numeric text of either family and a port; none when the text is not an address.
    static std::optional<SocketAddress> addressWithIp(std::string_view ip, uint16_t port);

    bool isIPv4() const;
    bool isIPv6() const;
    // 0 for any other family.
    uint16_t port() const;
    // Ignored for any other family.
    void setPort(uint16_t port);
    // The numeric text; none for any other family.
    std::optional<std::string> ip() const;
    // Parses numeric text of the address's own family into it; other text leaves it unchanged.
    void setIp(std::string_view ip);
    // 0.0.0.0 or ::.
    bool isAnyAddress() const;
    const Bytes& data() const { return data_; }
    // The 4 or 16 address bytes; empty for any other family.
    Bytes addressBytes() const;

    // An IPv6 address as it is; for IPv4 the address an IPv6 socket reaches it by, from the
    // system's resolver (the NAT64 address on an IPv6-only network, else the IPv4-mapped
    // one); none when the resolver gives nothing.
    std::optional<SocketAddress> convertedIPv6Address() const;

    // The two structures are equal byte for byte.
    bool isEqualToAddress(const SocketAddress& other) const { return data_ == other.data_; }
    bool operator==(const SocketAddress& other) const { return isEqualToAddress(other); }

    // "ip:port" (an IPv6 address without brackets).
    virtual std::string description() const;

private:
    Bytes data_;
};

// An address of a local network interface, with the interface's name.
class LocalAddress : public SocketAddress {
public:
    LocalAddress() = default;
    LocalAddress(SocketAddress address, std::string ifaceName = {})
        : SocketAddress(std::move(address)), ifaceName_(std::move(ifaceName)) {}

    const std::string& ifaceName() const { return ifaceName_; }
    void setIfaceName(std::string name) { ifaceName_ = std::move(name); }
    // A cellular interface: "pdp_ip..." on the phone, "wwan..." on Linux.
    bool is3G() const;

    // The interface name and a blank (when there is a name), then the address.
    std::string description() const override;

private:
    std::string ifaceName_;
};

// The address of a STUN or relay server or of a peer's candidate, with its credentials and the
// magic cookie its messages carry.
class StunAddress : public LocalAddress {
public:
    StunAddress() = default;
    explicit StunAddress(LocalAddress address) : LocalAddress(std::move(address)) {}

    const std::string& username() const { return username_; }
    void setUsername(std::string username) { username_ = std::move(username); }
    const std::string& password() const { return password_; }
    void setPassword(std::string password) { password_ = std::move(password); }
    uint32_t magicCookie() const { return magicCookie_; }
    void setMagicCookie(uint32_t cookie) { magicCookie_ = cookie; }

private:
    std::string username_;
    std::string password_;
    uint32_t magicCookie_ = 0;
};

}  // namespace qv
