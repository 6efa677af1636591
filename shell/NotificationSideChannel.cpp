#include "shell/NotificationSideChannel.h"

#include <string_view>

namespace qv {

std::unique_ptr<NotificationSideChannel> NotificationSideChannel::open(platform::RunLoop& loop, uint16_t port, Handler handler) {
    auto channel = std::make_unique<NotificationSideChannel>(loop, std::move(handler));
    boost::system::error_code error;
    channel->socket_.open(boost::asio::ip::udp::v4(), error);
    if (!error) channel->socket_.bind({boost::asio::ip::make_address_v4("127.0.0.1"), port}, error);
    if (error) return nullptr;
    channel->receive();
    return channel;
}

NotificationSideChannel::NotificationSideChannel(platform::RunLoop& loop, Handler handler)
    : handler_(std::move(handler)), socket_(loop.context()) {}

NotificationSideChannel::~NotificationSideChannel() {
    *alive_ = false;
    boost::system::error_code ignored;
    socket_.close(ignored);
}

uint16_t NotificationSideChannel::port() const {
    boost::system::error_code error;
    const auto local = socket_.local_endpoint(error);
    return error ? 0 : local.port();
}

void NotificationSideChannel::receive() {
    socket_.async_receive(boost::asio::buffer(buffer_), [this, alive = alive_](const boost::system::error_code& error, std::size_t size) {
        if (!*alive || error == boost::asio::error::operation_aborted) return;
        if (!error && size <= NotificationDatagram::kMaxBytes) {
            auto message = NotificationDatagram::read(std::string_view(buffer_.data(), size));
            if (message && handler_) handler_(std::move(*message));
        }
        receive();
    });
}

}  // namespace qv
