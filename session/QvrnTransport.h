#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include <boost/asio/ip/tcp.hpp>

#include "platform/Bytes.h"
#include "platform/Clock.h"

namespace qv {

// What a transport reports to its owner. Called on the main queue; never after the owner has
// called `close` or cleared the listener.
class QvrnTransportListener {
public:
    virtual ~QvrnTransportListener() = default;

    // The TCP connection is up.
    virtual void transportConnected() = 0;
    // TLS is established and the peer's certificate verified.
    virtual void transportSecured() = 0;
    // Bytes arrived; `bytes` is valid only during the call.
    virtual void transportRead(std::span<const uint8_t> bytes) = 0;
    // The connection failed or ended (connect time-out, TLS or certificate failure, write
    // time-out, peer closed, socket error). Nothing more is reported afterwards.
    virtual void transportDisconnected() = 0;
};

// One byte connection of the socket client: connect, optionally secure, then a stream of
// reads and writes. The TLS implementation runs on the main loop; tests use an in-memory one.
// Main queue only. Holds its listener as a plain pointer that `close` clears, so the owner
// clears it before it goes away.
class QvrnTransport {
public:
    virtual ~QvrnTransport() = default;

    void setListener(QvrnTransportListener* listener) { listener_ = listener; }

    // Starts connecting. False when the request cannot even be started (no host).
    virtual bool connect(const std::string& host, uint16_t port, platform::Clock::Duration timeout) = 0;
    // Starts TLS on the connected socket. The peer's chain must lead to a trusted root and its
    // certificate must be valid for at least one of `names` (host names or address literals,
    // final dots ignored); the first, unless it is an address, is sent as the server name.
    // `timeout` bounds the handshake.
    virtual void startTls(const std::vector<std::string>& names, platform::Clock::Duration timeout) = 0;
    // Starts delivering received bytes.
    virtual void startReading() = 0;
    // Queues bytes; a write that does not finish within `timeout` of starting ends the
    // connection.
    virtual void write(Bytes bytes, platform::Clock::Duration timeout) = 0;
    // Clears the listener and closes; with `afterWriting`, queued writes are sent first.
    virtual void close(bool afterWriting) = 0;

    virtual std::optional<boost::asio::ip::tcp::endpoint> localAddress() const = 0;
    virtual std::optional<boost::asio::ip::tcp::endpoint> remoteAddress() const = 0;

protected:
    QvrnTransportListener* listener_ = nullptr;
};

// Makes the transport of one connection attempt.
using QvrnTransportFactory = std::function<std::shared_ptr<QvrnTransport>()>;

}  // namespace qv
