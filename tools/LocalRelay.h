#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <vector>
#include <string>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/udp.hpp>

#include "media/ice/SocketAddress.h"
#include "media/ice/StunMessage.h"
#include "platform/Bytes.h"

namespace qv {

// Plays the service's media relay in its own dialect of STUN-style messages, for the app's
// relay ports. A client allocates with an Allocate request whose leading MagicCookie attribute
// holds the relay's cookie and whose Username the relay issued; the answer names the relayed
// address (a UDP port of its own on the relay's IP) and the allocation's lifetime. Send
// requests carry a datagram to a peer; one asking for it (Options bit 0) locks the allocation
// to that peer, after which datagrams travel bare both ways. Before the lock, whatever reaches
// the relayed address goes to the client in a Data indication with the sender as SrcAddr.
// An Allocate request with LifeTime 0 releases the allocation. Requests from anyone but the
// allocation's client, with another cookie or an unknown user name, are refused or ignored.
// Runs on the io_context it is given, on that context's thread.
class LocalRelay {
public:
    static constexpr uint32_t kDefaultCookie = 0x72C64BC5;
    static constexpr uint32_t kLifetime = 600;
    // Allocations held at once; a further client is refused.
    static constexpr std::size_t kMaxAllocations = 64;

    // Listens on `address` (port 0: one the system picks); none when it cannot be bound.
    static std::unique_ptr<LocalRelay> start(boost::asio::io_context& context, const SocketAddress& address,
                                             uint32_t cookie = kDefaultCookie);
    ~LocalRelay();
    LocalRelay(const LocalRelay&) = delete;
    LocalRelay& operator=(const LocalRelay&) = delete;

    // Lets clients allocate with `username` (and, when they send one, `password`).
    void addCredentials(std::string username, std::string password);

    const SocketAddress& address() const { return address_; }
    // Hands SRTP packets on in the standard layout, as the service's relay does: the roll-over
    // counter field the app's sending side puts before the tag is taken out of every RTP packet
    // a client sends to its peer.
    void setStripsRollOverCounter(bool strips) { stripsRollOverCounter_ = strips; }
    uint32_t cookie() const { return cookie_; }
    std::size_t allocationCount() const { return allocations_.size(); }
    // What the relay has done, for tests: allocations made and released, datagrams relayed.
    struct Counters {
        std::size_t allocations = 0;
        std::size_t releases = 0;
        std::size_t wrapped = 0;  // peer datagrams sent to a client in Data indications
        std::size_t bare = 0;     // datagrams passed on bare after a lock
        std::size_t refused = 0;  // requests answered with an error
    };
    const Counters& counters() const { return counters_; }
    // The peer an allocation of `client` is locked to, if any.
    std::optional<SocketAddress> lockedPeerOf(const SocketAddress& client) const;

    struct ConstructionKey {
        explicit ConstructionKey() = default;
    };
    LocalRelay(ConstructionKey, boost::asio::io_context& context, uint32_t cookie);

private:
    struct Allocation;

    void receive();
    void handleClientDatagram(std::span<const uint8_t> datagram, const SocketAddress& client);
    void allocate(const StunMessage& request, const SocketAddress& client);
    void sendToPeer(const StunMessage& request, const SocketAddress& client);
    void receiveForClient(const std::shared_ptr<Allocation>& allocation);
    void respond(const StunMessage& request, uint16_t type, const SocketAddress& client,
                 const std::function<void(StunMessage&)>& fill = {});
    void sendToClient(std::span<const uint8_t> data, const SocketAddress& client);
    bool authorized(const StunMessage& request) const;

    boost::asio::io_context& context_;
    uint32_t cookie_;
    boost::asio::ip::udp::socket socket_;
    boost::asio::ip::udp::endpoint sender_;
    std::array<uint8_t, 2048> buffer_{};
    SocketAddress address_;
    std::map<std::string, std::string> credentials_;
    // By the client's address (structure bytes).
    std::map<Bytes, std::shared_ptr<Allocation>> allocations_;
    Counters counters_;
    bool stripsRollOverCounter_ = false;
    // A client's datagram as the peer gets it.
    std::span<const uint8_t> toPeer(std::span<const uint8_t> data);
    std::vector<uint8_t> scratch_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace qv
