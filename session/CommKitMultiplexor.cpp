/*
 * Keeps one socket connection to the service and shares it between the main stream and the
 * elemental streams. `start` leads to `startNextAttempt`, which picks an asked-for host, a
 * redirect or an SRV record, or else looks records up, and then opens a socket client. That
 * client's callbacks supply the login, hand payloads to streams by the high byte of the call type,
 * and report a loss, which moves on to the next record or schedules a delayed retry. `stopped_`
 * and `held_` decide whether attempts go on, and `isOnCall_` whether a redirect outlives a stop.
 */
#include "session/CommKitMultiplexor.h"

#include <ifaddrs.h>
#include <netinet/in.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "foundation/Gzip.h"
#include "session/CUtilDeviceProfile.h"
#include "session/CommKitGlobalOperation.h"
#include "session/SKReachability.h"
#include "session/SRVQueryRecordCache.h"
#include "session/ZRStanza.h"

namespace qv {

namespace {

constexpr int8_t kCompressedStanza = 11;
constexpr int8_t kCompressedStanzaWrite = 12;
constexpr int kTranscodeModeCellular = 10;
constexpr int kTranscodeModeDefault = 50;

// The fallback record stands last and lives a minute.
constexpr uint64_t kFallbackPriority = 10000;
constexpr uint64_t kFallbackWeight = 1;
constexpr int32_t kFallbackTtl = 60;

// Removes a single dot, so "a.test." and "a.test" both give "a.test". The domain can then be
// compared with host names, and `srvName` can add its own final dot without doubling it.
std::string withoutFinalDot(std::string name) {
    if (!name.empty() && name.back() == '.') name.pop_back();
    return name;
}

}  // namespace

std::shared_ptr<CommKitMultiplexor> CommKitMultiplexor::initWithDelegate(std::weak_ptr<CommKitMultiplexorDelegate> delegate,
                                                                         Environment environment, Settings settings) {
    auto multiplexor =
        std::make_shared<CommKitMultiplexor>(ConstructionKey{}, std::move(delegate), environment, std::move(settings));
    std::weak_ptr<CommKitMultiplexor> weak = multiplexor;
    auto& center = environment.runtime.notificationCenter;
    // The observers are registered here and not in the constructor, since a weak reference can be
    // had only once a shared pointer owns the object. Being weak, they do not keep the multiplexor
    // alive.
    multiplexor->observers_.push_back(center.addObserver(kCallEstablishedNotification, nullptr, [weak](const auto&) {
        if (auto self = weak.lock()) self->isOnCall_ = true;
    }));
    multiplexor->observers_.push_back(center.addObserver(kCallTerminatedNotification, nullptr, [weak](const auto&) {
        if (auto self = weak.lock()) self->isOnCall_ = false;
    }));
    // Posted on the reachability queue: only the object is read there, the work is done on the
    // main queue (and the multiplexor is never held, so never released, on that queue).
    auto& mainQueue = environment.runtime.mainQueue;
    multiplexor->observers_.push_back(center.addObserver(
        SKReachability::kReachabilityChangedNotification, nullptr, nullptr,
        [weak, &mainQueue](const platform::Notification& note) {
            auto status = note.objectAs<platform::Value>();
            // A status of 0, or a note without a status, is not news of a usable network. Losing
            // the network starts nothing.
            if (!status || status->integerOr(0) == 0) return;
            mainQueue.async([weak] {
                if (auto self = weak.lock()) self->reachabilityBecameReachable();
            });
        }));
    return multiplexor;
}

CommKitMultiplexor::CommKitMultiplexor(ConstructionKey, std::weak_ptr<CommKitMultiplexorDelegate> delegate,
                                       Environment environment, Settings settings)
    : runtime_(environment.runtime),
      environment_(std::move(environment)),
      settings_(std::move(settings)),
      delegate_(std::move(delegate)) {}

CommKitMultiplexor::~CommKitMultiplexor() {
    // Observers go first so that no notification reaches an object being torn down. The weak
    // references held by the streams have expired by now, so closing them cannot call back into
    // `deactivate` and start a new connection.
    observers_.clear();
    stop();
    resolver_.reset();
    if (mainStream_) mainStream_->close();
    for (auto& [index, stream] : elementalStreams_) stream->close();
}

// Connection state.

void CommKitMultiplexor::setConnected(bool connected) {
    // Runs even if `connected_` is already false, and before its change is announced, so an
    // observer of the connection never finds a login standing on a lost one.
    if (!connected) setLogged(false);
    if (connected != connected_) {
        connected_ = connected;
        didChange(kConnectedKey, platform::Value(!connected), platform::Value(connected));
    }
    if (!connected) connectedHost_.clear();
}

void CommKitMultiplexor::setLogged(bool logged) {
    if (logged == logged_) return;
    logged_ = logged;
    didChange(kLoggedKey, platform::Value(!logged), platform::Value(logged));
}

platform::Value CommKitMultiplexor::valueForKey(std::string_view keyPath) const {
    if (keyPath == kConnectedKey) return platform::Value(connected_);
    if (keyPath == kLoggedKey) return platform::Value(logged_);
    return platform::Value();
}

void CommKitMultiplexor::start() {
    // A new round of attempts: records are held to their TTLs again.
    answerInUse_ = false;
    startNextAttempt();
}

void CommKitMultiplexor::startNextAttempt() {
    // The checks run in order of strength. Being held overrides everything, an existing client
    // makes the call do nothing more than clear `stopped_`, and without an active state there is
    // nothing to connect for.
    if (held_) {
        stop();
        return;
    }
    stopped_ = false;
    if (socketClient_) return;
    reconnectTimer_.cancel();
    if (!active()) {
        stop();
        return;
    }
    // Still true when a redirect dropped the client without going through `stop`; observers learn
    // of the loss here, before the new attempt.
    if (connected_) setConnected(false);
    // The last attempt: stopped from here on, so a failure is not retried.
    if (reconnectAttempt_ >= kMaxDelayedReconnects) stop();

    if (specificHostString_ && !specificHostString_->empty()) {
        // The count is lowered at the start of each attempt. With 3 left, this start and the next
        // use the asked host; the one that finds 1 left reports the failure, forgets the host and
        // goes on to an ordinary one in the same pass.
        int32_t before = specificConnectionAttemptsLeft_--;
        if (before <= 1) {
            runtime_.notificationCenter.post(kConnectionFailureNotification, shared_from_this());
            specificHostString_.reset();
            specificConnectionAttemptsLeft_ = 0;
        }
    }

    std::string host;
    uint16_t port = 0;
    if (specificHostString_ && !specificHostString_->empty()) {
        redirectAttemptsCount_ = 0;
        host = *specificHostString_;
        currentProxy_ = host;
        port = settings_.askedHostPort;
    } else if (redirectedHost_) {
        // Counts attempts towards a redirect target, which the login reports as `redirects-count`.
        // An asked-for host or a new look-up sets it back to 0.
        ++redirectAttemptsCount_;
        host = *redirectedHost_;
        currentProxy_ = host;
        // Port 0 means the redirect named none, so the port of the connection that delivered it is
        // used again: a redirect without a port received over 443 leads to 443.
        port = redirectedPort_ != 0 ? redirectedPort_ : redirectCarrierPort_;
    } else if (resolver_) {
        return;  // the look-up's answer starts again
    } else if (const auto* record = nextValidRecord()) {
        host = record->target();
        port = static_cast<uint16_t>(record->port());
    } else {
        startResolver();
        return;
    }
    startSocketForDestinationHost(host, port);
}

void CommKitMultiplexor::stop() {
    if (mainStream_) mainStream_->setFailureReason(std::nullopt);
    // A stop takes effect without a close callback: `dropSocketClient` removes the delegate before
    // disconnecting, so the retry logic in `socketClientClosed` does not run.
    stopped_ = true;
    if (!isOnCall_) {
        // A call in progress keeps its route to the redirect host.
        redirectedHost_.reset();
        redirectedAuthKey_.reset();
        redirectedPort_ = 0;
    }
    connectedHost_.clear();
    reconnectTimer_.cancel();
    if (socketClient_) {
        setConnected(false);
        dropSocketClient();
    }
}

void CommKitMultiplexor::stopAfterWriting() {
    // The flag has to be set first, because `stop` disconnects the client and gives it up.
    if (socketClient_) socketClient_->setDisconnectAfterWriting(true);
    stop();
}

void CommKitMultiplexor::restart() {
    // Ending the call state first makes `stop` forget the redirect as well, so the new round
    // begins from an asked-for host or the SRV records. `reachabilityBecameReachable` takes the
    // same steps by hand during a call in order to keep the redirect.
    isOnCall_ = false;
    stop();
    notifyStreamAboutReconnect();
    start();
}

void CommKitMultiplexor::hold() {
    // Set before stopping and left set, so that later calls of `start`, from timers or streams for
    // instance, end in another stop until `release`.
    held_ = true;
    stop();
}

void CommKitMultiplexor::release() {
    if (!held_) return;
    held_ = false;
    start();
}

void CommKitMultiplexor::dropSocketClient() {
    // The member is emptied before the disconnect, so anything that runs meanwhile already sees
    // that there is no client. The local reference keeps the object alive until the disconnect has
    // returned.
    auto client = std::move(socketClient_);
    if (!client) return;
    client->setDelegate({});
    client->disconnect();
}

void CommKitMultiplexor::notifyStreamAboutReconnect() {
    for (auto& [index, stream] : elementalStreams_) stream->connectionHadBeenClosed();
    // An active main stream keeps its parser across the reconnect.
    if (mainStream_ && !mainStream_->active()) mainStream_->connectionHadBeenClosed();
}

bool CommKitMultiplexor::isReachable() const {
    return environment_.isReachable ? environment_.isReachable() : SKReachability::isReachable();
}

void CommKitMultiplexor::startSocketForDestinationHost(const std::string& host, uint16_t port) {
    if (!isReachable()) return;  // a reachability change starts again
    is3G_ = false;
    auto client = std::make_shared<QvrnSocketClient>(runtime_, environment_.transports);
    client->setDelegate(std::weak_ptr<SocketClientDelegate>(shared_from_this()));
    client->setSecure(true);
    // Allows a minute beyond the keep-alive: an interval of 300 tolerates 360 seconds of silence.
    // `setKeepAliveInterval` applies the same sum to an open connection.
    client->setInactivityInterval(static_cast<double>(keepAliveInterval_) + 60.0);
    client->setConnectionTimeout(nextConnectionTimeout_);
    // The first timeout is used for one attempt; later clients get the other value.
    nextConnectionTimeout_ = kLaterConnectionTimeout;
    // "name|address": connect to the address, for the name.
    auto bar = host.rfind('|');
    // The address follows the last bar and the name precedes the first. Without a bar both are the
    // whole string, and no separate server name is needed for a host inside the domain.
    std::string address = bar == std::string::npos ? host : host.substr(bar + 1);
    const std::string name = host.substr(0, host.find('|'));
    // A target inside the service's domain may show its own certificate or the service's; any
    // other (a redirect or a push may name one) only the service's.
    const std::string domain = serviceDomain();
    if (!SRVQueryRecord::isHostWithinDomain(name, domain)) {
        client->setServerName(domain);
    } else if (name != address) {
        client->setServerName(name);
    }
    client->setAlternativeCertificateName(domain);
    // Stored before connecting because the callbacks compare their client with this member and
    // ignore a stranger. The immediate failure below depends on that too.
    socketClient_ = client;
    connectedPort_ = port;

    if (client->connectToHost(address, port)) {
        connectedHost_ = host;
    } else {
        // A refusal on the spot is handled like a lost connection, so it also moves on to the next
        // record or the delayed retry.
        socketClientClosed(*client);
    }
}

std::string CommKitMultiplexor::serviceDomain() const { return withoutFinalDot(settings_.serviceDomain); }

double CommKitMultiplexor::reconnectDelay(uint64_t attempt, double unit) {
    // Grows with the attempt to the power 1.5 and is scaled by a random factor from one half to
    // one, for a unit between 0 and 1, so that many clients do not return together. Attempt 1
    // waits 0.1 to 0.2 seconds and attempt 4, where 8 / 5 is 1.6, waits 0.8 to 1.6, unless the
    // maximum is lower.
    double delay = std::pow(static_cast<double>(attempt), 1.5) / 5.0 * (0.5 + 0.5 * unit);
    return std::min(kMaxReconnectDelay, delay);
}

// Socket client callbacks.

std::optional<Bytes> CommKitMultiplexor::socketClientAuthorization(QvrnSocketClient&) {
    // Built when the client asks for it, so the login carries the state of that moment, including
    // changes made while the connection was being set up.
    return gzipDeflate(bytesOf(loginStanza()));
}

std::optional<int16_t> CommKitMultiplexor::socketClientAuthorizationType(QvrnSocketClient&) {
    return kOperationAuthorization;
}

void CommKitMultiplexor::socketClientConnected(QvrnSocketClient& client) {
    if (&client != socketClient_.get()) return;
    if (specificHostString_ && !specificHostString_->empty()) {
        runtime_.notificationCenter.post(kConnectionSuccessNotification, shared_from_this());
    }
    setConnected(true);
    // The last attempt after the sixth delayed reconnect starts stopped; a connection that came
    // up is retried again when lost.
    stopped_ = false;
    // The round of attempts has succeeded, so the exemption from TTLs ends; after a later loss the
    // records are judged by age again.
    answerInUse_ = false;
    if (mainStream_) mainStream_->setFailureReason(std::nullopt);
    reconnectAttempt_ = 0;
    redirectAttemptsCount_ = 0;
    auto local = client.localAddress();
    if (local) {
        // Decides which transcode mode the relay authentication in later logins asks for. It stays
        // false when the client has no local address.
        is3G_ = environment_.isCellularAddress ? environment_.isCellularAddress(*local)
                                               : isCellularInterfaceAddress(*local);
    }
}

void CommKitMultiplexor::socketClientClosed(QvrnSocketClient& client) {
    currentProxy_.clear();
    if (&client != socketClient_.get()) return;
    // The change of `connected_` is announced to observers, and one of them may release the last
    // outside reference; this one lets the method finish.
    auto keepAlive = shared_from_this();
    setConnected(false);
    // Let go of the spent client even when stopped: `start` makes a new one only when there is
    // none, so a kept client would block every later start.
    dropSocketClient();
    // From here on `client` may already be destroyed, since the multiplexor's reference to it is
    // gone. It must not be used below.
    if (stopped_) return;

    reconnectTimer_.cancel();
    if (!active()) {
        stop();
        return;
    }
    if (!environment_.applicationState.isActive()) return;  // back through activate or the foreground

    notifyStreamAboutReconnect();
    // Remaining records are tried at once, without a delay. With three records, losses at index 0
    // and 1 move straight on and a loss at index 2 falls through to the timer. `startNextAttempt`
    // is called instead of `start`, which would end the answer's exemption from its TTLs in the
    // middle of the round.
    if (static_cast<std::size_t>(currentRecordIndex_) + 1 < records_.size()) {
        ++currentRecordIndex_;
        startNextAttempt();
        return;
    }
    uint64_t attempt = ++reconnectAttempt_;
    double delay = reconnectDelay(attempt, runtime_.random.nextUnit());
    std::weak_ptr<CommKitMultiplexor> weak = weak_from_this();
    // The record index is left on the last record. When the timer fires, that record is tried
    // again if its TTL still holds; otherwise none is left and a new look-up begins.
    reconnectTimer_ = runtime_.clock.schedule(platform::seconds(delay), [weak] {
        if (auto self = weak.lock()) self->start();
    });
}

void CommKitMultiplexor::handleStreamError() {
    if (socketClient_) socketClientClosed(*socketClient_);
}

void CommKitMultiplexor::socketClient(QvrnSocketClient&, int16_t callType, const Bytes& payload) {
    // The high byte names the stream and the low byte the operation. 0x000B is operation 11 for
    // the main stream, 0xFA02 is operation 2 for stream -6 (250 read as a signed byte), and 0xFF
    // in the high byte marks a call for the multiplexor itself.
    auto high = static_cast<uint8_t>(static_cast<uint16_t>(callType) >> 8);
    if (high == 0xFF) return handleGlobalInvocation(callType, payload);
    if (high >= 0x01 && high <= 0x7F) return;  // not used by the service

    auto index = static_cast<int8_t>(high);
    std::shared_ptr<CommKitElementalStream> stream;
    if (index == 0) {
        stream = mainStream_;
    } else if (auto found = elementalStreams_.find(index); found != elementalStreams_.end()) {
        stream = found->second;
    }
    if (!stream) return;

    auto operation = static_cast<int8_t>(callType & 0xFF);
    if (operation == kCompressedStanza || operation == kCompressedStanzaWrite) {
        auto inflated = gzipInflate(payload);
        if (!inflated) return;  // a broken body would only break the stream's document
        // Taking the offset away turns the compressed operation into its plain counterpart, so the
        // streams need not know about compression.
        stream->received(static_cast<int8_t>(operation - CommKitElementalStream::kOperationCompressedOffset), *inflated);
        return;
    }
    stream->received(operation, payload);
}

void CommKitMultiplexor::handleGlobalInvocation(int16_t callType, const Bytes& payload) {
    auto keepAlive = shared_from_this();
    switch (callType) {
        case kOperationRedirect:
        case kOperationRedirectAlternate: {
            auto redirect = CommKitGlobalOperation::parseRedirect(payload);
            if (redirect.kind == CommKitGlobalOperation::Redirect::Kind::ignored) return;
            if (redirect.kind == CommKitGlobalOperation::Redirect::Kind::redirect) {
                // The redirect is kept and the client dropped without calling `stop`, which
                // outside a call would erase the values just stored. The port is noted now, before
                // the next attempt overwrites `connectedPort_`.
                redirectedHost_ = std::move(redirect.host);
                redirectedAuthKey_ = std::move(redirect.key);
                redirectedPort_ = redirect.port;
                redirectCarrierPort_ = connectedPort_;
            } else {
                // Cleared by hand because `stop` leaves these three alone during a call.
                redirectedHost_.reset();
                redirectedAuthKey_.reset();
                redirectedPort_ = 0;
                stop();
            }
            // The streams only see `connected` turn false; their parsers carry on.
            dropSocketClient();
            start();
            return;
        }
        case kOperationRelayGeography: {
            if (payload.empty()) return;
            if (environment_.setRelayGeography) environment_.setRelayGeography(textOf(payload));
            return;
        }
        case kOperationServerMessage: {
            if (payload.empty()) return;
            runtime_.notificationCenter.post(kServerMessageNotification, std::make_shared<platform::Value>(textOf(payload)));
            return;
        }
        case kOperationStop:
            // If this was the last reference to an active main stream, its destructor calls
            // `deactivate`, which may restart the connection when there is a push token. The stop
            // must therefore come afterwards.
            mainStream_.reset();
            stop();
            return;
        case kOperationConfigurationPush: {
            auto push = CommKitGlobalOperation::parseConfigurationPush(payload);
            if (!push) return;
            if (auto delegate = delegate_.lock()) delegate->didReceiveConfigForModule(push->module, push->tag, push->body);
            return;
        }
        default:
            return;
    }
}

// Streams and their requests.

bool CommKitMultiplexor::invoke(int16_t callType, std::span<const uint8_t> payload) {
    return socketClient_ && socketClient_->invoke(callType, payload);
}

void CommKitMultiplexor::send(std::string_view text, int16_t operation) {
    invoke(operation, std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
}

void CommKitMultiplexor::activate() {
    // With a client that exists but is not yet connected nothing is sent, because that client asks
    // for its login itself.
    if (!socketClient_) {
        start();
    } else if (connected_) {
        send(loginStanza(), kOperationLogin);
    }
}

void CommKitMultiplexor::deactivate() {
    // With a push token the connection is started afresh instead of being ended. The main stream
    // is inactive by then, so the restart also resets its parser.
    if (!pushToken_.empty()) {
        restart();
    } else {
        stop();
    }
}

std::optional<boost::asio::ip::tcp::endpoint> CommKitMultiplexor::localAddress() const {
    return socketClient_ ? socketClient_->localAddress() : std::nullopt;
}

std::optional<boost::asio::ip::tcp::endpoint> CommKitMultiplexor::remoteAddress() const {
    return socketClient_ ? socketClient_->remoteAddress() : std::nullopt;
}

void CommKitMultiplexor::connectToHostString(const std::string& host) {
    // The comparison uses the string as it was given, bar and address included. Asking again for
    // the host in use leaves the connection and a running call undisturbed.
    if (host == connectedHost_ && connected_) return;
    specificHostString_ = host;
    specificConnectionAttemptsLeft_ = kAskedHostAttempts;
    restart();
}

std::shared_ptr<CommKitMainStream> CommKitMultiplexor::createMultiplexedStreamWithAccount(
    std::shared_ptr<ZRAccountProtocol> account) {
    // The account counts for the first call alone; later calls return the existing stream whatever
    // account they pass. The handler added here is how `handleStanza` learns that the service has
    // accepted the login.
    if (!mainStream_) {
        mainStream_ = CommKitMainStream::initWithMultiplexor(weak_from_this(), 0, std::move(account), runtime_);
        mainStream_->addStanzaHandler(std::weak_ptr<CommKitElementalStreamStanzaDelegate>(shared_from_this()), "sip-vCard");
    }
    return mainStream_;
}

std::shared_ptr<CommKitElementalStream> CommKitMultiplexor::elementalStreamWithIndex(int8_t index) {
    // The lookup itself creates the entry, and the stream then remains in the map, so asking for
    // an index once is enough for later logins to list it.
    auto& stream = elementalStreams_[index];
    if (!stream) stream = CommKitElementalStream::initWithMultiplexor(weak_from_this(), index, nullptr, runtime_);
    return stream;
}

void CommKitMultiplexor::handleStanza(const std::shared_ptr<ZRStanza>&) { setLogged(true); }

void CommKitMultiplexor::setAppState(uint64_t state) {
    if (state == appState_) return;
    appState_ = state;
    if (!connected_) return;  // the next login carries it
    send(CommKitLoginDocument::updateText(appState_, keepAliveInterval_), kOperationUpdate);
    if (state == 0 && socketClient_) socketClient_->expectReadSoon();
}

void CommKitMultiplexor::setKeepAliveInterval(uint64_t seconds) {
    if (seconds == keepAliveInterval_) return;
    keepAliveInterval_ = seconds;
    if (!connected_) return;
    send(CommKitLoginDocument::updateText(appState_, keepAliveInterval_), kOperationUpdate);
    if (socketClient_) socketClient_->setInactivityInterval(static_cast<double>(seconds) + 60.0);
}

// Reachability.

void CommKitMultiplexor::reachabilityBecameReachable() {
    if (isOnCall_) {
        // Keeps the redirect the call runs over.
        stop();
        notifyStreamAboutReconnect();
        start();
    } else if (!environment_.applicationState.isBackgrounded()) {
        restart();
    }
}

// SRV records.

std::string CommKitMultiplexor::srvName() const {
    // Proxy "p1" and domain "a.test" give "_xmpp._tcp.p1.a.test."; without a proxy that label is
    // left out. The final dot makes the name absolute, so no search domain is appended.
    std::string name = "_xmpp._tcp.";
    if (!proxyString_.empty()) {
        name += proxyString_;
        name += '.';
    }
    name += serviceDomain();
    name += '.';
    return name;
}

void CommKitMultiplexor::startResolver() {
    std::string name = srvName();
    if (!proxyString_.empty()) currentProxy_ = name;
    redirectAttemptsCount_ = 0;
    redirectedAuthKey_.reset();
    currentRecordIndex_ = 0;
    recordsRetrievalTimestamp_ = {};
    records_.clear();
    answerInUse_ = false;

    auto& clock = runtime_.clock;
    // The stored answer counts only for the same name, since a changed proxy or domain makes it
    // one for another service. If no record passes the domain check, the look-up below runs as
    // though nothing were stored.
    if (auto cache = SRVQueryRecordCache::cached(environment_.standardDefaults);
        cache && cache->srvName() == name && cache->isFresh(clock)) {
        // A stored answer is held to the same rule as a fresh one.
        if (auto records = withinServiceDomain(cache->records()); !records.empty()) {
            processSRVRecords(std::move(records));
            return;
        }
    }

    std::weak_ptr<CommKitMultiplexor> weak = weak_from_this();
    MultiplexorSRVResolver::Environment dnsEnvironment{environment_.dns, clock, runtime_.random, runtime_.mainQueue};
    resolver_ = MultiplexorSRVResolver::resolveSRVName(
        dnsEnvironment, name, kSrvTimeout, [weak, name](std::vector<SRVQueryRecord> answer, auto) {
            auto self = weak.lock();
            if (!self) return;
            auto records = self->withinServiceDomain(answer);
            // An empty or fully rejected answer is not stored, so it cannot replace a usable one.
            // It still goes on to `processSRVRecords`, which then uses the fallback host.
            if (!records.empty()) {
                SRVQueryRecordCache::updateCached(self->environment_.standardDefaults, self->runtime_.clock, records,
                                                  name);
            }
            self->processSRVRecords(std::move(records), true);
        });
}

std::vector<SRVQueryRecord> CommKitMultiplexor::withinServiceDomain(const std::vector<SRVQueryRecord>& records) const {
    // The connection verifies the service's certificate for its domain or for the target host,
    // so a DNS answer must not send it anywhere else.
    const std::string domain = serviceDomain();
    std::vector<SRVQueryRecord> kept;
    for (const auto& record : records) {
        if (record.isTargetWithinDomain(domain)) kept.push_back(record);
    }
    return kept;
}

void CommKitMultiplexor::processSRVRecords(std::vector<SRVQueryRecord> records, bool answered) {
    // Emptying the member matters as well: while `resolver_` is set, `startNextAttempt` takes the
    // look-up to be pending and returns without connecting.
    auto resolver = std::move(resolver_);  // released when this returns
    // A client may have been created during the look-up, for an asked-for host for example; the
    // answer must not disturb it.
    if (socketClient_) return;
    if (records.empty()) {
        records.emplace_back(runtime_.random, settings_.fallbackHost, settings_.fallbackPort, kFallbackWeight,
                             kFallbackPriority, kFallbackTtl);
    }
    currentRecordIndex_ = 0;
    recordsRetrievalTimestamp_ = runtime_.clock.now();
    records_ = std::move(records);
    // The records are kept for a later start, but without the exemption set below, so by then
    // their TTLs apply.
    if (!environment_.applicationState.isActive()) return;
    // An answer is good for the round of attempts it arrives for, however short its TTL and
    // however long connecting takes: otherwise a TTL of 0 sends every attempt back to DNS.
    answerInUse_ = answered;
    startNextAttempt();
}

const SRVQueryRecord* CommKitMultiplexor::nextValidRecord() {
    auto age = runtime_.clock.now() - recordsRetrievalTimestamp_;
    // Moves the shared index past expired records, so they are not looked at again in later calls.
    // The comparison is strict: a TTL of 60 has run out at exactly 60 seconds, and a TTL of 0 is
    // valid only while the answer is in use. The returned pointer holds until `records_` changes.
    for (; static_cast<std::size_t>(currentRecordIndex_) < records_.size(); ++currentRecordIndex_) {
        const auto& record = records_[static_cast<std::size_t>(currentRecordIndex_)];
        if (answerInUse_ || age < platform::seconds(record.ttl())) return &record;
    }
    return nullptr;
}

// Login.

CommKitLoginDocument CommKitMultiplexor::loginDocument() const {
    CommKitLoginDocument document;
    document.appState = appState_;
    document.keepAliveInterval = keepAliveInterval_;
    if (environment_.relayGeography) document.geo = environment_.relayGeography();
    document.redirectsCount = redirectAttemptsCount_;
    document.redirectKey = redirectedAuthKey_;
    // Locked once and used for both the device attributes and the push element; if the delegate
    // has gone, both stay empty and the login is still written.
    auto delegate = delegate_.lock();
    if (delegate) document.loginAttributes = delegate->loginAttributes();
    if (active() && mainStream_->account()) {
        const auto& account = *mainStream_->account();
        // Filled by position in the order of the fields of `Config`. The second value is
        // `initial`, true as long as the account has no vCard information.
        document.config = CommKitLoginDocument::Config{
            mainStream_->streamIndex(), !account.hasVCardInfo(), account.accountUsername(), settings_.loginPassword,
            account.extraConfig()};
    }
    for (const auto& [index, stream] : elementalStreams_) document.elementalStreams.push_back(index);
    document.locale = environment_.localeIdentifier ? environment_.localeIdentifier()
                                                    : CUtilDeviceProfile::shared().localeIdentifier();
    document.moduleTags = moduleTags_;
    if (delegate) document.pushElement = delegate->pushAttributes();
    // True while a host was asked for and not yet given up. `startNextAttempt` clears the string
    // once the attempts run out.
    document.pushReconnect = specificHostString_ && !specificHostString_->empty();
    auto relay = ZRStanza::initWithName("initial-relay-params");
    if (authenticator_) {
        authenticator_->appendDefaultRelayAuthenticationTo(*relay, is3G_ ? kTranscodeModeCellular : kTranscodeModeDefault);
    }
    // Set even without an authenticator, so the login then carries the element without
    // authentication data.
    document.relayParams = relay->description();
    return document;
}

std::string CommKitMultiplexor::loginStanza() const { return loginDocument().text(); }

// Cellular interfaces are "pdp_ip..." on the phone and "wwan..." on Linux.
bool CommKitMultiplexor::isCellularInterfaceAddress(const boost::asio::ip::tcp::endpoint& address) {
    ifaddrs* list = nullptr;
    // If the interfaces cannot be listed, the address counts as not cellular.
    if (getifaddrs(&list) != 0) return false;
    bool cellular = false;
    auto ip = address.address();
    for (ifaddrs* entry = list; entry && !cellular; entry = entry->ifa_next) {
        // An interface without an assigned address is listed with a null pointer here.
        if (!entry->ifa_addr || !entry->ifa_name) continue;
        bool same = false;
        if (entry->ifa_addr->sa_family == AF_INET && ip.is_v4()) {
            const auto* in = reinterpret_cast<const sockaddr_in*>(entry->ifa_addr);
            // Both sides hold the address in network byte order, so the raw bytes can be compared:
            // 4 for IPv4 here, 16 for IPv6 below.
            auto bytes = ip.to_v4().to_bytes();
            same = std::memcmp(&in->sin_addr, bytes.data(), bytes.size()) == 0;
        } else if (entry->ifa_addr->sa_family == AF_INET6 && ip.is_v6()) {
            const auto* in6 = reinterpret_cast<const sockaddr_in6*>(entry->ifa_addr);
            auto bytes = ip.to_v6().to_bytes();
            same = std::memcmp(&in6->sin6_addr, bytes.data(), bytes.size()) == 0;
        }
        if (!same) continue;
        std::string_view name(entry->ifa_name);
        cellular = name.starts_with("pdp_ip") || name.starts_with("wwan");
    }
    freeifaddrs(list);
    return cellular;
}

}  // namespace qv
