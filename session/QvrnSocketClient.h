#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include <boost/asio/ip/tcp.hpp>

#include "platform/Bytes.h"
#include "platform/Clock.h"
#include "platform/Runtime.h"
#include "session/QvrnFrame.h"
#include "session/QvrnFrameReader.h"
#include "session/QvrnTransport.h"

namespace qv {

class QvrnSocketClient;

// What the owner of a socket client (the connection multiplexor) hears from it, on the main
// queue.
class SocketClientDelegate {
public:
    virtual ~SocketClientDelegate() = default;

    // The authorization frame is written and reading has begun.
    virtual void socketClientConnected(QvrnSocketClient& client) = 0;
    // The connection is gone for good; the client will not retry.
    virtual void socketClientClosed(QvrnSocketClient& client) = 0;
    // One received invocation. It is acknowledged after this returns, unless the connection
    // was closed meanwhile.
    virtual void socketClient(QvrnSocketClient& client, int16_t callType, const Bytes& payload) = 0;
    // The authorization payload; none when the delegate has none to give.
    virtual std::optional<Bytes> socketClientAuthorization(QvrnSocketClient& client) = 0;
    // The authorization frame's call type; none to use the client's `authorizationType`.
    virtual std::optional<int16_t> socketClientAuthorizationType(QvrnSocketClient& client) = 0;
};

// One framed connection to the service: connects with a time-out, secures it with TLS, writes
// the authorization frame first, numbers every invocation it sends, acknowledges every
// invocation it receives, pings after write silence and drops the connection after read
// silence. Main queue only; its timers come from the runtime's clock. Owns the transport of
// the current attempt; holds its delegate weakly. Keep it in a shared_ptr: a delegate may
// release it from inside a callback.
class QvrnSocketClient : public std::enable_shared_from_this<QvrnSocketClient>, private QvrnTransportListener {
public:
    // `transports` makes the transport of each connection attempt.
    QvrnSocketClient(platform::Runtime& runtime, QvrnTransportFactory transports);
    ~QvrnSocketClient() override;

    QvrnSocketClient(const QvrnSocketClient&) = delete;
    QvrnSocketClient& operator=(const QvrnSocketClient&) = delete;

    // Closes a live connection first (telling the delegate), then starts connecting to `host`
    // (one trailing "." removed) and `port`. False when the connect request was refused; the
    // delegate is then not told anything.
    bool connectToHost(const std::string& host, uint16_t port);
    // Closes the connection and tells the delegate; nothing when there is none.
    void disconnect();

    bool invoke(int16_t callType, std::span<const uint8_t> payload);
    // Frames and writes a message: an acknowledgement repeats the id of the last header read,
    // anything else takes the next invocation id. Dropped (the id stays used) while not
    // connected, or when the payload is larger than a frame may carry; false then.
    bool sendMessage(int8_t messageType, int16_t callType, std::span<const uint8_t> payload = {});
    void sendPing();
    // Treats the connection as lost when nothing is read within 8.1 seconds from now.
    void expectReadSoon();

    std::optional<boost::asio::ip::tcp::endpoint> localAddress() const;
    std::optional<boost::asio::ip::tcp::endpoint> remoteAddress() const;

    std::weak_ptr<SocketClientDelegate> delegate() const { return delegate_; }
    void setDelegate(std::weak_ptr<SocketClientDelegate> delegate) { delegate_ = std::move(delegate); }
    // The authorization payload; when none, the delegate is asked.
    const std::optional<Bytes>& authorization() const { return authorization_; }
    void setAuthorization(std::optional<Bytes> authorization) { authorization_ = std::move(authorization); }
    int16_t authorizationType() const { return authorizationType_; }
    void setAuthorizationType(int16_t type) { authorizationType_ = type; }
    // Start TLS after connecting.
    bool secure() const { return secure_; }
    void setSecure(bool secure) { secure_ = secure; }
    // The host name the connection is for, when it connects to an address: sent as the TLS
    // server name, and a name the certificate may be valid for. Empty: the host connected to.
    const std::string& serverName() const { return serverName_; }
    void setServerName(std::string name) { serverName_ = std::move(name); }
    // Another name a certificate may be valid for instead (the service's domain); empty: none.
    const std::string& alternativeCertificateName() const { return alternativeCertificateName_; }
    void setAlternativeCertificateName(std::string name) { alternativeCertificateName_ = std::move(name); }
    // Seconds of read silence after which the connection is dropped.
    double inactivityInterval() const { return inactivityInterval_; }
    void setInactivityInterval(double interval);
    platform::Clock::TimePoint lastRead() const { return lastRead_; }
    // Seconds allowed for the TCP connection and for the TLS handshake each.
    double connectionTimeout() const { return connectionTimeout_; }
    void setConnectionTimeout(double timeout) { connectionTimeout_ = timeout; }
    // Attempts allowed per target before the delegate is told the connection closed.
    uint64_t connectionAttempts() const { return connectionAttempts_; }
    void setConnectionAttempts(uint64_t attempts) { connectionAttempts_ = attempts; }
    // The next disconnect lets queued writes finish first.
    bool disconnectAfterWriting() const { return disconnectAfterWriting_; }
    void setDisconnectAfterWriting(bool value) { disconnectAfterWriting_ = value; }
    // Set once the authorization frame has been written; cleared on every disconnect.
    bool isConnected() const { return connected_; }

private:
    void transportConnected() override;
    void transportSecured() override;
    void transportRead(std::span<const uint8_t> bytes) override;
    void transportDisconnected() override;

    bool startAttempt();
    void authenticate();
    void handleFrame();
    void keepAliveTick();
    // The keep-alive tick keeps its 60-second period from the authorization on, but one tick
    // at a time is scheduled: the first at which the read silence or the write silence can
    // have grown past its bound. The ticks before it would find nothing to do.
    void scheduleKeepAliveTick();
    // A lost connection: tries the same target again while attempts remain and the TCP
    // connection never came up; otherwise closes for good. True when it tries again.
    bool reconnect();
    // Closes the transport and stops the timers, telling nobody.
    void doDisconnect();
    void tellClosed();

    platform::Clock& clock_;
    QvrnTransportFactory transports_;
    std::shared_ptr<QvrnTransport> transport_;
    QvrnFrameReader reader_;
    bool connected_ = false;
    uint64_t invocationID_ = 0;
    QvrnFrameHeader readHeader_;
    platform::TimerHandle pingTimer_;
    platform::Clock::TimePoint keepAliveOrigin_{};
    bool keepAliveRunning_ = false;
    platform::Clock::TimePoint lastWrite_{};
    std::string connectToHost_;
    uint16_t connectToPort_ = 0;
    uint64_t currentAttempt_ = 0;
    bool connectionWasEstablished_ = false;
    platform::TimerHandle expectReadTimer_;
    platform::Clock::TimePoint expectReadAfter_{};
    bool secure_ = true;
    bool disconnectAfterWriting_ = false;
    int16_t authorizationType_ = 0x7FFF;
    std::weak_ptr<SocketClientDelegate> delegate_;
    std::optional<Bytes> authorization_;
    std::string serverName_;
    std::string alternativeCertificateName_;
    double inactivityInterval_ = 300.0;
    platform::Clock::TimePoint lastRead_{};
    double connectionTimeout_ = 5.0;
    uint64_t connectionAttempts_ = 1;
};

}  // namespace qv
