#include "platform/calls/VoipPushSideChannel.h"


namespace qv::platform {

std::optional<Value> parseVoipPushPayload(std::string_view text) {
    if (text.empty() || text.size() > VoipPushSideChannel::kMaxPayload) return std::nullopt;
    std::optional<Value> payload(std::in_place, Value::Map{});
    Value::Map& map = *payload->asMap();
    while (!text.empty()) {
        const auto end = text.find('\n');
        const std::string_view line = text.substr(0, end);
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        const auto equals = line.find('=');
        if (equals == std::string_view::npos || equals == 0) return std::nullopt;
        map.insert_or_assign(std::string(line.substr(0, equals)), std::string_view(line.substr(equals + 1)));
    }
    return payload;
}

std::unique_ptr<VoipPushSideChannel> VoipPushSideChannel::open(RunLoop& loop, PushKitSystem& system, uint16_t port) {
    auto channel = std::make_unique<VoipPushSideChannel>(loop, system);
    boost::system::error_code error;
    channel->socket_.open(boost::asio::ip::udp::v4(), error);
    if (!error) channel->socket_.bind({boost::asio::ip::make_address_v4("127.0.0.1"), port}, error);
    if (error) return nullptr;
    channel->receive();
    return channel;
}

VoipPushSideChannel::VoipPushSideChannel(RunLoop& loop, PushKitSystem& system) : system_(system), socket_(loop.context()) {}

VoipPushSideChannel::~VoipPushSideChannel() {
    *alive_ = false;
    boost::system::error_code ignored;
    socket_.close(ignored);
}

uint16_t VoipPushSideChannel::port() const {
    boost::system::error_code error;
    const auto local = socket_.local_endpoint(error);
    return error ? 0 : local.port();
}

void VoipPushSideChannel::receive() {
    socket_.async_receive(boost::asio::buffer(buffer_), [this, alive = alive_](const boost::system::error_code& error, std::size_t size) {
        if (!*alive || error == boost::asio::error::operation_aborted) return;
        if (!error && size <= kMaxPayload) {
            if (auto payload = parseVoipPushPayload(std::string_view(buffer_.data(), size))) system_.deliver(*payload);
        }
        receive();
    });
}

}  // namespace qv::platform
