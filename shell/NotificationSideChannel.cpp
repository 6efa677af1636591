/*
 * Opens a loopback datagram port whose callback reads each datagram and passes the message to
 * `handler`, or the reason for a refusal to `refused`.
 */
#include "shell/NotificationSideChannel.h"

namespace qv {

std::unique_ptr<NotificationSideChannel> NotificationSideChannel::open(platform::RunLoop& loop, uint16_t port, Handler handler,
                                                                       Refused refused) {
    // The callback owns both functions and does not refer to the channel, which is made only once
    // the port is open.
    auto socket = platform::LoopbackDatagramPort::open(
        loop, port, NotificationDatagram::kMaxBytes,
        [handler = std::move(handler), refused = std::move(refused)](std::string_view datagram) {
            std::string reason;
            auto message = NotificationDatagram::read(datagram, &reason);
            if (!message) {
                if (refused) refused(reason);
            } else if (handler) {
                handler(std::move(*message));
            }
        });
    return socket ? std::make_unique<NotificationSideChannel>(std::move(socket)) : nullptr;
}

}  // namespace qv
