#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string_view>
#include <vector>

#include <boost/asio/ip/udp.hpp>

#include "platform/RunLoop.h"

namespace qv::platform {

// A UDP port on 127.0.0.1 whose datagrams of at most `maxBytes` go, one at a time, to a handler
// on the main loop; longer ones are dropped unread. The side channels through which the local
// service plays the push service of a phone use it. Main queue; the socket lives on the main loop.
class LoopbackDatagramPort {
public:
    using Handler = std::function<void(std::string_view datagram)>;

    // None when the port cannot be bound (0: one the system picks).
    static std::unique_ptr<LoopbackDatagramPort> open(RunLoop& loop, uint16_t port, std::size_t maxBytes, Handler handler);
    LoopbackDatagramPort(RunLoop& loop, std::size_t maxBytes, Handler handler);
    ~LoopbackDatagramPort();

    uint16_t port() const;

private:
    void receive();

    Handler handler_;
    boost::asio::ip::udp::socket socket_;
    std::size_t maxBytes_;
    // One byte more than a datagram may hold, so a longer one shows.
    std::vector<char> buffer_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace qv::platform
