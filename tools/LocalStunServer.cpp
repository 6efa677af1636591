/*
 * Answers STUN Binding requests through a receive loop that re-arms itself after each datagram.
 * One buffer and one sender endpoint serve the whole loop, so a datagram is fully handled and
 * answered before the next receive starts. A shared flag tells a late completion that the server
 * is gone.
 */
#include "tools/LocalStunServer.h"

#include "media/ice/AsioEndpoints.h"
#include "media/ice/NetworkBuffer.h"
#include "media/ice/StunMessage.h"

namespace qv {

namespace asio = boost::asio;
using asio::ip::udp;

std::unique_ptr<LocalStunServer> LocalStunServer::start(asio::io_context& context, const SocketAddress& address) {
    auto server = std::make_unique<LocalStunServer>(ConstructionKey(), context);
    // The bound address is kept rather than the requested one, so a request for port 0 ends up
    // with the real port.
    auto bound = openAndBind(server->socket_, address);
    if (!bound) return nullptr;
    server->address_ = *bound;
    server->receive();
    return server;
}

LocalStunServer::LocalStunServer(ConstructionKey, asio::io_context& context) : socket_(context) {}

// Closing the socket completes the pending receive later, when this object is freed. The handler
// holds its own reference to the flag, which therefore has to turn false here.
LocalStunServer::~LocalStunServer() {
    *alive_ = false;
    boost::system::error_code ignored;
    socket_.close(ignored);
}

void LocalStunServer::receive() {
    socket_.async_receive_from(asio::buffer(buffer_), sender_, [this, alive = alive_](const boost::system::error_code& error,
                                                                                    std::size_t length) {
        // The flag is tested before any member is touched. Errors other than an abort fall through
        // to the next receive, so one bad datagram doesn't end the loop.
        if (!*alive || error == asio::error::operation_aborted) return;
        if (!error && length >= StunMessage::kHeaderLength) {
            std::span<const uint8_t> datagram(buffer_.data(), length);
            NetworkBufferReader header(datagram);
            const uint16_t type = header.readUInt16();
            // Skips the length field: type takes bytes 0-1, length 2-3, cookie 4-7, and the
            // transaction id starts at 8.
            header.readUInt16();
            const uint32_t cookie = header.readUInt32();
            auto id = header.readDataOfLength(StunMessage::kTransactionIdLength);
            const auto source = SocketAddress::addressFromSockAddr(sender_.data(), sender_.size());
            if (type == StunMessage::kBindingRequest && id && source) {
                // A request may be the bare header, which the message parser does not take.
                auto request = StunMessage::readFromData(datagram).value_or(
                    StunMessage(StunMessage::kBindingRequest, cookie, std::move(*id)));
                if (auto answer = request.responseMessageFor(*source).serializedData()) {
                    boost::system::error_code ignored;
                    // Sent synchronously, because the next receive may overwrite sender_.
                    socket_.send_to(asio::buffer(*answer), sender_, 0, ignored);
                    ++answered_;
                }
            }
        }
        receive();
    });
}

}  // namespace qv
