#include "shell/NotificationSideChannel.h"

namespace qv {

std::unique_ptr<NotificationSideChannel> NotificationSideChannel::open(platform::RunLoop& loop, uint16_t port, Handler handler) {
    auto socket = platform::LoopbackDatagramPort::open(
        loop, port, NotificationDatagram::kMaxBytes, [handler = std::move(handler)](std::string_view datagram) {
            auto message = NotificationDatagram::read(datagram);
            if (message && handler) handler(std::move(*message));
        });
    return socket ? std::make_unique<NotificationSideChannel>(std::move(socket)) : nullptr;
}

}  // namespace qv
