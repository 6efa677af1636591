#pragma once

#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/Bytes.h"
#include "session/QvrnTransport.h"

namespace qv::testing {

// An in-memory transport for tests of the socket client and what stands on it. The test plays
// the network: it completes the connection and the handshake, hands in received bytes, fails
// the connection, and reads back what was written.
class FakeQvrnTransport : public QvrnTransport {
public:
    bool connect(const std::string& toHost, uint16_t toPort, platform::Clock::Duration timeout) override {
        if (refuseConnect) return false;
        host = toHost;
        port = toPort;
        connectTimeout = timeout;
        return true;
    }
    void startTls(const std::vector<std::string>& names, platform::Clock::Duration) override { certificateNames = names; }
    void startReading() override { reading = true; }
    void write(Bytes bytes, platform::Clock::Duration) override { writes.push_back(std::move(bytes)); }
    void close(bool afterWriting) override {
        listener_ = nullptr;
        closed = true;
        closedAfterWriting = afterWriting;
    }
    std::optional<boost::asio::ip::tcp::endpoint> localAddress() const override { return std::nullopt; }
    std::optional<boost::asio::ip::tcp::endpoint> remoteAddress() const override { return std::nullopt; }

    // The network's side.
    void completeConnect() {
        if (listener_) listener_->transportConnected();
    }
    void completeTls() {
        if (listener_ && certificateNames) listener_->transportSecured();
    }
    // TCP up and, when asked for, TLS established.
    void establish() {
        completeConnect();
        completeTls();
    }
    void receive(std::span<const uint8_t> bytes) {
        if (listener_) listener_->transportRead(bytes);
    }
    void fail() {
        auto* listener = listener_;
        listener_ = nullptr;
        if (listener) listener->transportDisconnected();
    }

    bool refuseConnect = false;
    std::string host;
    uint16_t port = 0;
    platform::Clock::Duration connectTimeout{};
    // The names given to `startTls`, the server name first; none before it was asked for.
    std::optional<std::vector<std::string>> certificateNames;
    bool reading = false;
    bool closed = false;
    bool closedAfterWriting = false;
    std::vector<Bytes> writes;
};

// Makes fake transports and keeps every one it made, in order.
class FakeQvrnTransports {
public:
    QvrnTransportFactory factory() {
        return [this]() -> std::shared_ptr<QvrnTransport> {
            auto transport = std::make_shared<FakeQvrnTransport>();
            transport->refuseConnect = refuseConnect;
            made.push_back(transport);
            return transport;
        };
    }
    FakeQvrnTransport& last() { return *made.back(); }

    bool refuseConnect = false;
    std::vector<std::shared_ptr<FakeQvrnTransport>> made;
};

}  // namespace qv::testing
