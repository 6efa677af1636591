/*
 * Gives a test a real UDP endpoint whose traffic it can inspect. The constructor binds the socket
 * and arms one asynchronous receive; each completion stores the datagram and arms the next, so
 * `received` grows only while the loop runs. Sending is synchronous and needs no loop turn.
 */
#pragma once

#include <array>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <boost/asio/ip/udp.hpp>

#include "media/ice/SocketAddress.h"
#include "media/ice/StunMessage.h"
#include "platform/Bytes.h"
#include "platform/RunLoop.h"

namespace qv::testing {

// The other end of a port under test: a bare UDP socket on 127.0.0.1 served by the test's
// loop, which keeps every datagram it receives (with its source) and sends what it is told.
class UdpPeer {
public:
    struct Datagram {
        Bytes data;
        SocketAddress from;
        std::optional<StunMessage> message() const { return StunMessage::readFromData(data); }
    };

    // Port 0 lets the system pick a free port, so several peers can coexist; address() reports the
    // one chosen.
    explicit UdpPeer(platform::RunLoop& loop)
        : socket_(loop.context(), boost::asio::ip::udp::endpoint(boost::asio::ip::make_address("127.0.0.1"), 0)) {
        receive();
    }
    // Closing cancels the pending receive, but its handler still runs later from the loop. The
    // handler shares the flag, so it sees false and returns before touching the destroyed peer.
    ~UdpPeer() {
        boost::system::error_code ignored;
        socket_.close(ignored);
        *alive_ = false;
    }

    SocketAddress address() const {
        auto endpoint = socket_.local_endpoint();
        return *SocketAddress::addressFromSockAddr(endpoint.data(), endpoint.size());
    }

    void send(const Bytes& data, const SocketAddress& to) {
        boost::asio::ip::udp::endpoint endpoint;
        // The raw socket address already holds family, address and port, so copying its bytes
        // fills the endpoint.
        std::memcpy(endpoint.data(), to.data().data(), to.data().size());
        endpoint.resize(to.data().size());
        socket_.send_to(boost::asio::buffer(data), endpoint);
    }
    void send(const StunMessage& message, const SocketAddress& to) { send(*message.serializedData(), to); }

    std::vector<Datagram> received;

private:
    void receive() {
        // The buffer and sender are members because they must outlive this call until the receive
        // completes.
        socket_.async_receive_from(boost::asio::buffer(buffer_), sender_,
                                   [this, alive = alive_](const boost::system::error_code& error, std::size_t length) {
                                       if (!*alive || error) return;
                                       received.push_back({Bytes(buffer_.begin(), buffer_.begin() + length),
                                                           *SocketAddress::addressFromSockAddr(sender_.data(), sender_.size())});
                                       // Armed only after the datagram is copied, since the next
                                       // receive overwrites the buffer and sender. An error
                                       // returns earlier and ends the chain.
                                       receive();
                                   });
    }

    boost::asio::ip::udp::socket socket_;
    boost::asio::ip::udp::endpoint sender_;
    // Larger than any UDP payload, so no datagram is cut short.
    std::array<uint8_t, 65536> buffer_{};
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace qv::testing
