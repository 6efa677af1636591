#include "session/QvrnSocketClient.h"

#include <algorithm>
#include <vector>

namespace qv {

namespace {
const platform::Clock::Duration kWriteTimeout = platform::seconds(1.0);
const platform::Clock::Duration kKeepAliveTick = platform::seconds(60.0);
const platform::Clock::Duration kExpectReadWindow = platform::seconds(8.1);
// A ping goes out when the write silence comes within this much of the inactivity interval.
constexpr double kPingLead = 60.01;
}  // namespace

QvrnSocketClient::QvrnSocketClient(platform::Runtime& runtime, QvrnTransportFactory transports)
    : clock_(runtime.clock), transports_(std::move(transports)) {}

QvrnSocketClient::~QvrnSocketClient() { doDisconnect(); }

bool QvrnSocketClient::connectToHost(const std::string& host, uint16_t port) {
    if (transport_) disconnect();
    connectionWasEstablished_ = false;
    std::string target = host;
    if (!target.empty() && target.back() == '.') target.pop_back();  // SRV targets end with a dot
    connectToHost_ = std::move(target);
    connectToPort_ = port;
    currentAttempt_ = 0;
    if (connectionAttempts_ == 0) connectionAttempts_ = 1;
    return startAttempt();
}

bool QvrnSocketClient::startAttempt() {
    expectReadTimer_.cancel();
    connected_ = false;
    lastRead_ = clock_.now();
    reader_ = QvrnFrameReader();
    transport_ = transports_ ? transports_() : nullptr;
    if (!transport_) return false;
    transport_->setListener(this);
    if (!transport_->connect(connectToHost_, connectToPort_, platform::seconds(connectionTimeout_))) {
        transport_->close(false);
        transport_.reset();
        return false;
    }
    return true;
}

void QvrnSocketClient::disconnect() {
    if (!transport_) return;
    // Closed before the delegate hears of it, so that it may reconnect or release us at once.
    doDisconnect();
    connectionWasEstablished_ = false;
    tellClosed();
}

void QvrnSocketClient::tellClosed() {
    if (auto delegate = delegate_.lock()) delegate->socketClientClosed(*this);
}

void QvrnSocketClient::setInactivityInterval(double interval) {
    inactivityInterval_ = interval;
    // A shorter interval may bring the tick that acts closer.
    if (keepAliveRunning_) scheduleKeepAliveTick();
}

void QvrnSocketClient::doDisconnect() {
    connected_ = false;
    expectReadTimer_.cancel();
    keepAliveRunning_ = false;
    pingTimer_.cancel();
    if (transport_) {
        transport_->close(disconnectAfterWriting_);
        disconnectAfterWriting_ = false;
        transport_.reset();
    }
}

bool QvrnSocketClient::reconnect() {
    ++currentAttempt_;
    if (currentAttempt_ >= connectionAttempts_ || connectionWasEstablished_) {
        disconnect();
        return false;
    }
    doDisconnect();
    if (!startAttempt()) {
        tellClosed();
        return false;
    }
    return true;
}

bool QvrnSocketClient::invoke(int16_t callType, std::span<const uint8_t> payload) {
    return sendMessage(QvrnFrame::kInvocation, callType, payload);
}

void QvrnSocketClient::sendPing() { sendMessage(QvrnFrame::kInvocation, 0); }

bool QvrnSocketClient::sendMessage(int8_t messageType, int16_t callType, std::span<const uint8_t> payload) {
    lastWrite_ = clock_.now();
    uint64_t id = messageType == QvrnFrame::kAcknowledgement ? readHeader_.invocationId : invocationID_++;
    if (!connected_ || !transport_) return false;
    auto frame = QvrnFrame::dataForMessage(messageType, callType, id, payload);
    if (!frame) return false;
    transport_->write(std::move(*frame), kWriteTimeout);
    return true;
}

void QvrnSocketClient::expectReadSoon() {
    expectReadTimer_.cancel();
    expectReadAfter_ = clock_.now();
    // The timer belongs to this client and dies with it, so it may refer to it directly.
    expectReadTimer_ = clock_.schedule(kExpectReadWindow, [this] {
        auto keepAlive = weak_from_this().lock();
        expectReadTimer_ = {};
        if (transport_ && lastRead_ < expectReadAfter_) reconnect();
    });
}

std::optional<boost::asio::ip::tcp::endpoint> QvrnSocketClient::localAddress() const {
    return transport_ ? transport_->localAddress() : std::nullopt;
}

std::optional<boost::asio::ip::tcp::endpoint> QvrnSocketClient::remoteAddress() const {
    return transport_ ? transport_->remoteAddress() : std::nullopt;
}

void QvrnSocketClient::transportConnected() {
    connectionWasEstablished_ = true;
    expectReadTimer_.cancel();
    lastWrite_ = lastRead_ = clock_.now();
    if (!secure_) return authenticate();
    std::vector<std::string> names{serverName_.empty() ? connectToHost_ : serverName_};
    if (!alternativeCertificateName_.empty() && alternativeCertificateName_ != names.front()) {
        names.push_back(alternativeCertificateName_);
    }
    transport_->startTls(names, platform::seconds(connectionTimeout_));
}

void QvrnSocketClient::transportSecured() { authenticate(); }

void QvrnSocketClient::authenticate() {
    auto keepAlive = weak_from_this().lock();
    auto transport = transport_;

    std::optional<Bytes> payload;
    int16_t type = authorizationType_;
    if (authorization_) {
        payload = authorization_;
    } else if (auto delegate = delegate_.lock()) {
        payload = delegate->socketClientAuthorization(*this);
        if (payload) type = delegate->socketClientAuthorizationType(*this).value_or(authorizationType_);
    }
    if (transport_ != transport) return;  // the delegate closed the connection meanwhile
    // Written ahead of everything else, whether or not the client counts as connected yet.
    if (payload) {
        if (auto frame = QvrnFrame::dataForMessage(QvrnFrame::kInvocation, type, invocationID_++, *payload)) {
            transport_->write(std::move(*frame), kWriteTimeout);
        }
    }

    connected_ = true;
    if (auto delegate = delegate_.lock()) delegate->socketClientConnected(*this);
    if (transport_ != transport) return;
    transport_->startReading();
    keepAliveOrigin_ = clock_.now();
    keepAliveRunning_ = true;
    scheduleKeepAliveTick();
}

void QvrnSocketClient::scheduleKeepAliveTick() {
    // A tick acts when the read silence is more than the inactivity interval, or the write
    // silence more than that less the ping lead; the silences only grow until then.
    const auto bound = std::min(lastRead_ + platform::seconds(inactivityInterval_),
                                lastWrite_ + platform::seconds(inactivityInterval_ - kPingLead));
    // The first tick after the bound, and after now.
    const auto after = std::max(bound, clock_.now());
    const int64_t tick = after < keepAliveOrigin_ ? 1 : (after - keepAliveOrigin_) / kKeepAliveTick + 1;
    // The timer belongs to this client and dies with it, so it may refer to it directly.
    pingTimer_ = clock_.scheduleAt(keepAliveOrigin_ + tick * kKeepAliveTick, [this] {
        auto keepAlive = weak_from_this().lock();
        keepAliveTick();
        // Unless the tick dropped the connection.
        if (keepAliveRunning_ && !pingTimer_.isActive()) scheduleKeepAliveTick();
    });
}

void QvrnSocketClient::keepAliveTick() {
    auto now = clock_.now();
    if (now - lastRead_ > platform::seconds(inactivityInterval_)) {
        auto keepAlive = weak_from_this().lock();
        expectReadTimer_.cancel();
        reconnect();
        return;
    }
    if (now - lastWrite_ > platform::seconds(inactivityInterval_ - kPingLead)) sendPing();
}

void QvrnSocketClient::transportRead(std::span<const uint8_t> bytes) {
    auto keepAlive = weak_from_this().lock();
    auto transport = transport_;
    lastRead_ = clock_.now();
    while (!bytes.empty()) {
        auto step = reader_.consume(bytes);
        bytes = bytes.subspan(step.consumed);
        if (step.status == QvrnFrameReader::Status::needMore) return;
        if (step.status == QvrnFrameReader::Status::malformed) {
            // Nothing after a bad header can be trusted to start a frame.
            disconnect();
            return;
        }
        handleFrame();
        if (transport_ != transport) return;  // closed or replaced while the delegate ran
    }
}

void QvrnSocketClient::handleFrame() {
    readHeader_ = reader_.header();
    Bytes payload = reader_.takePayload();
    if (readHeader_.messageType != QvrnFrame::kInvocation) return;
    auto transport = transport_;
    if (auto delegate = delegate_.lock()) delegate->socketClient(*this, readHeader_.callType, payload);
    if (connected_ && transport_ == transport) sendMessage(QvrnFrame::kAcknowledgement, readHeader_.callType);
}

void QvrnSocketClient::transportDisconnected() {
    auto keepAlive = weak_from_this().lock();
    reconnect();
}

}  // namespace qv
