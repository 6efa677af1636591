#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/udp.hpp>

#include "media/ice/SocketAddress.h"

namespace qv {

// Plays a STUN server for the app's STUN ports: every Binding request (with or without
// attributes) gets a Binding response with the same cookie and transaction and the request's
// source as MappedAddr, its Username and Password copied. Everything else is ignored. Runs on
// the io_context it is given, on that context's thread.
class LocalStunServer {
public:
    // Listens on `address` (port 0: one the system picks); none when it cannot be bound.
    static std::unique_ptr<LocalStunServer> start(boost::asio::io_context& context, const SocketAddress& address);
    ~LocalStunServer();
    LocalStunServer(const LocalStunServer&) = delete;
    LocalStunServer& operator=(const LocalStunServer&) = delete;

    const SocketAddress& address() const { return address_; }
    std::size_t requestsAnswered() const { return answered_; }

    struct ConstructionKey {
        explicit ConstructionKey() = default;
    };
    LocalStunServer(ConstructionKey, boost::asio::io_context& context);

private:
    void receive();

    boost::asio::ip::udp::socket socket_;
    boost::asio::ip::udp::endpoint sender_;
    std::array<uint8_t, 2048> buffer_{};
    SocketAddress address_;
    std::size_t answered_ = 0;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace qv
