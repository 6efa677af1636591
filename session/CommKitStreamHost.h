#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include <boost/asio/ip/tcp.hpp>

#include "platform/KeyValueObserving.h"

namespace qv {

// What a multiplexed stream and its init handler need of the connection that carries them (the
// connection multiplexor implements it). Main queue only. Streams hold their host weakly.
// "connected" is an observable key: the host reports each change of `connected()` with
// `didChange(kConnectedKey, old, new)` (booleans), and `valueForKey("connected")` gives it.
class CommKitStreamHost : public platform::KeyValueObservable {
public:
    static constexpr std::string_view kConnectedKey = "connected";

    // True while the current socket client is connected.
    virtual bool connected() const = 0;
    // Sends one invocation of `callType` (stream index in the high byte, operation in the low
    // byte) through the current socket client, which numbers and frames it. False when it was
    // dropped: no connection, or a payload larger than a frame may carry.
    virtual bool invoke(int16_t callType, std::span<const uint8_t> payload) = 0;
    // The main stream became active: connect, or log in again on a live connection.
    virtual void activate() = 0;
    // The main stream closed.
    virtual void deactivate() = 0;
    // The main stream hit a fatal error; handled like a lost connection.
    virtual void handleStreamError() = 0;
    // The socket addresses of the current connection; none without one.
    virtual std::optional<boost::asio::ip::tcp::endpoint> localAddress() const = 0;
    virtual std::optional<boost::asio::ip::tcp::endpoint> remoteAddress() const = 0;
};

}  // namespace qv
