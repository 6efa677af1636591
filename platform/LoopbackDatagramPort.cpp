/*
 * Receives datagrams on a loopback socket, one outstanding receive at a time, each completion
 * starting the next. A shared flag tells a late completion that its port is gone.
 */
#include "platform/LoopbackDatagramPort.h"

namespace qv::platform {

std::unique_ptr<LoopbackDatagramPort> LoopbackDatagramPort::open(RunLoop& loop, uint16_t port, std::size_t maxBytes,
                                                                 Handler handler) {
    auto channel = std::make_unique<LoopbackDatagramPort>(loop, maxBytes, std::move(handler));
    boost::system::error_code error;
    channel->socket_.open(boost::asio::ip::udp::v4(), error);
    if (!error) channel->socket_.bind({boost::asio::ip::make_address_v4("127.0.0.1"), port}, error);
    if (error) return nullptr;
    channel->receive();
    return channel;
}

LoopbackDatagramPort::LoopbackDatagramPort(RunLoop& loop, std::size_t maxBytes, Handler handler)
    : handler_(std::move(handler)), socket_(loop.context()), maxBytes_(maxBytes), buffer_(maxBytes + 1) {}

// The flag is cleared first: closing cancels the pending receive, whose completion still runs
// later, when only its own copy of the flag is left to read.
LoopbackDatagramPort::~LoopbackDatagramPort() {
    *alive_ = false;
    boost::system::error_code ignored;
    socket_.close(ignored);
}

uint16_t LoopbackDatagramPort::port() const {
    boost::system::error_code error;
    const auto local = socket_.local_endpoint(error);
    return error ? 0 : local.port();
}

void LoopbackDatagramPort::receive() {
    socket_.async_receive(boost::asio::buffer(buffer_), [this, alive = alive_](const boost::system::error_code& error, std::size_t size) {
        if (!*alive || error == boost::asio::error::operation_aborted) return;
        // With a limit of 512 the buffer holds 513 bytes, so a longer datagram arrives as 513 and
        // is dropped.
        if (!error && size <= maxBytes_ && handler_) handler_(std::string_view(buffer_.data(), size));
        if (*alive) receive();
    });
}

}  // namespace qv::platform
