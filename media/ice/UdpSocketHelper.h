#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>

#include "media/ice/NetworkThreadContext.h"
#include "media/ice/SocketAddress.h"

namespace boost::asio::ip {
class udp;
template <typename Protocol>
class basic_endpoint;
}  // namespace boost::asio::ip

namespace qv {

// One UDP socket bound to a local address, served by the run loop of the thread that made it:
// every datagram received goes whole, with its source address, to the data handler on that
// thread (an IPv4 peer by its IPv4 address, also on an IPv6 socket); sends go out at once
// without blocking. The ICE ports make one each. Belongs to the
// thread of its context (sends, handler, close); `disable` may come from any thread and takes
// effect on the socket's own thread. Closing releases the socket; destroying closes it.
class UdpSocketHelper : public std::enable_shared_from_this<UdpSocketHelper> {
public:
    using DataHandler = std::function<void(std::span<const uint8_t> data, const SocketAddress& from)>;

    // The IP type of service of the ICE ports' media when QoS is on: class selector 6, with the
    // two ECN bits left clear since nothing here negotiates ECN.
    static constexpr int32_t kMediaTypeOfService = 0xC0;
    // IPv4 destinations whose IPv6 form is remembered per socket.
    static constexpr std::size_t kMaxConvertedAddresses = 32;

    // A helper bound to `local` with `handler`; none when the socket cannot be made.
    static std::shared_ptr<UdpSocketHelper> helperWithLocalAddress(const NetworkThreadContext& context,
                                                                   const SocketAddress& local, DataHandler handler);
    // A helper without a socket (closed).
    static std::shared_ptr<UdpSocketHelper> closedHelper(const NetworkThreadContext& context);

    struct ConstructionKey {
        explicit ConstructionKey() = default;
    };
    UdpSocketHelper(ConstructionKey, const NetworkThreadContext& context);
    ~UdpSocketHelper();
    UdpSocketHelper(const UdpSocketHelper&) = delete;
    UdpSocketHelper& operator=(const UdpSocketHelper&) = delete;

    // True when the system took the datagram. False when closed, for an empty destination or
    // one that cannot be put into the socket's family, or when the system refuses it.
    bool sendPacket(std::span<const uint8_t> data, const SocketAddress& to);
    // Sets the IP type of service (IPv4, and the traffic class of an IPv6 socket); nothing
    // when closed.
    void setToS(int32_t value);
    int32_t ToS() const { return tos_; }

    const SocketAddress& localAddr() const { return localAddr_; }
    const SocketAddress& remoteAddr() const { return remoteAddr_; }
    uint16_t localPort() const { return localAddr_.port(); }
    bool isClosed() const;
    // The system's socket, -1 when closed.
    int nativeHandle() const;

    void setDataHandler(DataHandler handler) { dataHandler_ = std::move(handler); }
    // Stops delivery: drops the handler and stops reading, on the socket's thread. A disabled
    // helper still sends.
    void disable();
    // `disable`, then releases the socket. Always true.
    bool close();

    // Where a datagram for `to` goes on this socket: `to` itself, or for an IPv4 peer on an IPv6
    // socket its mapped or NAT64 form (looked up once); none when the family cannot reach it.
    std::optional<SocketAddress> destinationFor(const SocketAddress& to);

    // How many times an IPv4 destination was looked up for its IPv6 form.
    std::size_t addressConversions() const { return addressConversions_; }

private:
    struct Socket;

    bool open(const SocketAddress& local);
    void receiveNext();
    void detach();
    // The source of a received datagram as the app names it: an IPv4 peer as IPv4, even when
    // it came through a dual-stack or NAT64 address.
    SocketAddress sourceOf(const boost::asio::ip::basic_endpoint<boost::asio::ip::udp>& sender) const;
    // The same, kept for the last sender: a call's media comes from one peer, so its datagrams
    // are handed on without an address made for each. Valid until the next datagram.
    const SocketAddress& lastSourceOf(const boost::asio::ip::basic_endpoint<boost::asio::ip::udp>& sender);

    NetworkThreadContext context_;
    int32_t tos_ = 0;
    std::unique_ptr<Socket> socket_;
    SocketAddress localAddr_;
    SocketAddress remoteAddr_;
    DataHandler dataHandler_;
    bool reading_ = false;
    // The last datagram's source; stale once the IPv4-to-IPv6 table changed.
    SocketAddress lastSource_;
    bool lastSourceValid_ = false;
    std::size_t addressConversions_ = 0;
};

}  // namespace qv
