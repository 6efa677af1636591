#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/LoopbackDatagramPort.h"
#include "platform/RunLoop.h"
#include "shell/NotificationDatagram.h"

namespace qv {

// Where the push service of a machine without one reaches a running app: a UDP port on
// 127.0.0.1 whose datagrams (`NotificationDatagram`) are remote pushes and the user's taps on
// delivered notifications. The local service sends them. A datagram that does not read is
// dropped, and `refused` is told why. Main queue; the socket lives on the main loop.
class NotificationSideChannel {
public:
    using Handler = std::function<void(NotificationDatagram::Message)>;
    // What was refused and why ("push \"p1\": its payload is not UTF-8").
    using Refused = std::function<void(const std::string& reason)>;

    // None when the port cannot be bound (0: one the system picks).
    static std::unique_ptr<NotificationSideChannel> open(platform::RunLoop& loop, uint16_t port, Handler handler,
                                                         Refused refused = {});
    explicit NotificationSideChannel(std::unique_ptr<platform::LoopbackDatagramPort> port) : port_(std::move(port)) {}

    uint16_t port() const { return port_->port(); }

private:
    std::unique_ptr<platform::LoopbackDatagramPort> port_;
};

}  // namespace qv
