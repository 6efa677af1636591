#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>

#include <boost/asio/ip/udp.hpp>

#include "platform/RunLoop.h"
#include "shell/NotificationDatagram.h"

namespace qv {

// Where the push service of a machine without one reaches a running app: a UDP port on
// 127.0.0.1 whose datagrams (`NotificationDatagram`) are remote pushes and the user's taps on
// delivered notifications. The local service sends them. A datagram that does not read is
// dropped. Main queue; the socket lives on the main loop.
class NotificationSideChannel {
public:
    using Handler = std::function<void(NotificationDatagram::Message)>;

    // None when the port cannot be bound (0: one the system picks).
    static std::unique_ptr<NotificationSideChannel> open(platform::RunLoop& loop, uint16_t port, Handler handler);
    NotificationSideChannel(platform::RunLoop& loop, Handler handler);
    ~NotificationSideChannel();

    uint16_t port() const;

private:
    void receive();

    Handler handler_;
    boost::asio::ip::udp::socket socket_;
    // One byte more than a datagram may hold, so a longer one shows.
    std::array<char, NotificationDatagram::kMaxBytes + 1> buffer_{};
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace qv
