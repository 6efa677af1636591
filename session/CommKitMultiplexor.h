#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <boost/asio/ip/tcp.hpp>

#include "foundation/ApplicationState.h"
#include "platform/Bytes.h"
#include "platform/Clock.h"
#include "platform/DnsResolver.h"
#include "platform/NotificationCenter.h"
#include "platform/Runtime.h"
#include "platform/UserDefaults.h"
#include "session/CommKitElementalStream.h"
#include "session/CommKitElementalStreamStanzaDelegate.h"
#include "session/CommKitLoginDocument.h"
#include "session/CommKitMainStream.h"
#include "session/CommKitMultiplexorDelegate.h"
#include "session/CommKitStreamHost.h"
#include "session/MultiplexorSRVResolver.h"
#include "session/QVRNAuthenticationProtocol.h"
#include "session/QvrnSocketClient.h"
#include "session/QvrnTransport.h"
#include "session/SRVQueryRecord.h"

namespace qv {

class XmppAccount;

// The app's one connection to the service. Chooses where to connect (a host a push asked for,
// a host the service redirected to, the next SRV record, or a new SRV look-up), builds a socket
// client for every attempt with the login document as its authorization frame, routes received
// invocations to the stream whose index they carry or handles them as global operations
// (configuration push, redirect, relay geography, server message, stop), sends the client's
// global operations (log in again, state update), reconnects with a growing randomised delay,
// and restarts on reachability, call and app-state changes.
// Main queue only (a reachability change may be posted elsewhere; its work moves to the main
// queue). Owns the socket client of the current attempt, the streams and the SRV look-up; holds
// its delegate weakly. Keep it in a shared_ptr: streams and socket clients hold it weakly.
class CommKitMultiplexor : public CommKitStreamHost,
                           public SocketClientDelegate,
                           public CommKitElementalStreamStanzaDelegate,
                           public std::enable_shared_from_this<CommKitMultiplexor> {
public:
    static constexpr const char* kConnectionSuccessNotification = "multiplexor.connection.success";
    static constexpr const char* kConnectionFailureNotification = "multiplexor.connection.failure";
    static constexpr const char* kServerMessageNotification = "server.message.notification";
    // Posted by the call signalling when a call's session is established or ends.
    static constexpr const char* kCallEstablishedNotification = "rtp.call.established";
    static constexpr const char* kCallTerminatedNotification = "rtp.call.terminated";

    // Global operations (call types of the form 0xFFxx).
    static constexpr int16_t kOperationAuthorization = -11;
    static constexpr int16_t kOperationLogin = -1;
    static constexpr int16_t kOperationUpdate = -2;
    static constexpr int16_t kOperationRedirect = -100;
    static constexpr int16_t kOperationRelayGeography = -101;
    static constexpr int16_t kOperationServerMessage = -102;
    static constexpr int16_t kOperationStop = -103;
    static constexpr int16_t kOperationRedirectAlternate = -104;
    static constexpr int16_t kOperationConfigurationPush = -110;

    static constexpr uint16_t kAskedHostPort = 5223;
    static constexpr int kAskedHostAttempts = 5;
    static constexpr uint64_t kMaxDelayedReconnects = 6;
    static constexpr double kMaxReconnectDelay = 120.0;
    static constexpr double kSrvTimeout = 3.0;
    static constexpr double kFirstConnectionTimeout = 6.5;
    static constexpr double kLaterConnectionTimeout = 4.0;

    // Deployment values of the service.
    struct Settings {
        // The SRV name is "_xmpp._tcp.<domain>."; SRV targets must lie within it, and the
        // certificate must be valid for the target host or for the domain.
        std::string serviceDomain;
        // Where to connect when the SRV look-up finds nothing.
        std::string fallbackHost;
        uint16_t fallbackPort = 5222;
        // The port of a host a push or the service asks the app to connect to.
        uint16_t askedHostPort = kAskedHostPort;
        // The login's fixed password word (no credential).
        std::string loginPassword = "qvrn";
    };

    // Where the multiplexor's outside facts and services come from. Empty functions take the
    // app's own: the shared reachability, this machine's interfaces and locale.
    struct Environment {
        platform::Runtime& runtime;
        QvrnTransportFactory transports;
        platform::SrvResolver& dns;
        platform::UserDefaults& standardDefaults;  // holds the SRV cache
        ApplicationState& applicationState;
        std::function<bool()> isReachable{};
        // Whether a local address belongs to a cellular interface.
        std::function<bool(const boost::asio::ip::tcp::endpoint&)> isCellularAddress{};
        std::function<std::string()> localeIdentifier{};
        // The relay geography held by the media engine, and where a new one goes; without
        // them the login carries no geography and the service's geography is dropped.
        std::function<std::optional<std::string>()> relayGeography{};
        std::function<void(const std::string&)> setRelayGeography{};
    };

    // Stopped, app state 0, no streams; follows the call and reachability notifications.
    static std::shared_ptr<CommKitMultiplexor> initWithDelegate(std::weak_ptr<CommKitMultiplexorDelegate> delegate,
                                                                Environment environment, Settings settings);

    struct ConstructionKey {
        explicit ConstructionKey() = default;
    };
    CommKitMultiplexor(ConstructionKey, std::weak_ptr<CommKitMultiplexorDelegate> delegate, Environment environment,
                       Settings settings);
    // Stops and closes every stream.
    ~CommKitMultiplexor() override;
    CommKitMultiplexor(const CommKitMultiplexor&) = delete;
    CommKitMultiplexor& operator=(const CommKitMultiplexor&) = delete;

    // Starts a round of attempts: connects to the next target, or looks it up first.
    void start();
    // Drops the connection and retries nothing until started again. The redirect is forgotten
    // unless a call is established; SRV records, the asked host and the counters stay.
    void stop();
    // Lets the socket finish its pending writes, then stops.
    void stopAfterWriting();
    void restart();
    // Keeps the connection down until `release`: starts, restarts and reconnects do nothing
    // meanwhile. The app holds it while its store cannot keep what the service would send.
    void hold();
    // Ends a hold and starts a round of attempts.
    void release();
    bool held() const { return held_; }

    // CommKitStreamHost.
    bool connected() const override { return connected_; }
    bool invoke(int16_t callType, std::span<const uint8_t> payload) override;
    // Connects, or logs in again on a live connection.
    void activate() override;
    // Restarts when a push token is set, otherwise stops.
    void deactivate() override;
    void handleStreamError() override;
    std::optional<boost::asio::ip::tcp::endpoint> localAddress() const override;
    std::optional<boost::asio::ip::tcp::endpoint> remoteAddress() const override;
    platform::Value valueForKey(std::string_view keyPath) const override;

    // A host to connect to, "name" or "name|address": tried on the next four starts (port
    // 5223) unless it is the host already connected.
    void connectToHostString(const std::string& host);

    std::shared_ptr<CommKitMainStream> createMultiplexedStreamWithAccount(std::shared_ptr<ZRAccountProtocol> account);
    std::shared_ptr<CommKitElementalStream> elementalStreamWithIndex(int8_t index);

    // Sends `text` as UTF-8 with a global operation code; dropped without a connection.
    void send(std::string_view text, int16_t operation);

    void setAppState(uint64_t state);
    void setKeepAliveInterval(uint64_t seconds);
    void setProxyString(std::string proxy) { proxyString_ = std::move(proxy); }
    void setModuleTags(std::string tags) { moduleTags_ = std::move(tags); }
    void setPushToken(std::string token) { pushToken_ = std::move(token); }
    void setAuthenticator(std::shared_ptr<QVRNAuthenticationProtocol> authenticator) {
        authenticator_ = std::move(authenticator);
    }

    // The login document as it would be sent now.
    std::string loginStanza() const;
    CommKitLoginDocument loginDocument() const;
    std::string appStateAttribute() const { return CommKitLoginDocument::stateAttribute(appState_, keepAliveInterval_); }

    // "sip-vCard" on the main stream: the service has sent the profile.
    void handleStanza(const std::shared_ptr<ZRStanza>& stanza) override;

    // SocketClientDelegate.
    void socketClientConnected(QvrnSocketClient& client) override;
    void socketClientClosed(QvrnSocketClient& client) override;
    void socketClient(QvrnSocketClient& client, int16_t callType, const Bytes& payload) override;
    std::optional<Bytes> socketClientAuthorization(QvrnSocketClient& client) override;
    std::optional<int16_t> socketClientAuthorizationType(QvrnSocketClient& client) override;

    bool active() const { return mainStream_ && mainStream_->active(); }
    bool ready() const { return mainStream_ && mainStream_->isReady(); }
    // Observable as "logged" (`kLoggedKey`): from the first profile to the loss of the connection.
    static constexpr std::string_view kLoggedKey = "logged";
    bool logged() const { return logged_; }
    bool is3G() const { return is3G_; }
    bool isOnCall() const { return isOnCall_; }
    bool stopped() const { return stopped_; }
    uint64_t appState() const { return appState_; }
    uint64_t keepAliveInterval() const { return keepAliveInterval_; }
    const std::string& currentProxy() const { return currentProxy_; }
    const std::string& connectedHost() const { return connectedHost_; }
    const std::string& proxyString() const { return proxyString_; }
    const std::string& moduleTags() const { return moduleTags_; }
    const std::string& pushToken() const { return pushToken_; }
    const std::shared_ptr<CommKitMainStream>& mainStream() const { return mainStream_; }
    const std::shared_ptr<QvrnSocketClient>& socketClient() const { return socketClient_; }
    uint64_t reconnectAttempt() const { return reconnectAttempt_; }
    bool isReconnectScheduled() const { return reconnectTimer_.isActive(); }
    uint64_t redirectAttemptsCount() const { return redirectAttemptsCount_; }
    const std::optional<std::string>& redirectedHost() const { return redirectedHost_; }
    uint16_t redirectedPort() const { return redirectedPort_; }
    const std::optional<std::string>& redirectedAuthKey() const { return redirectedAuthKey_; }
    const std::optional<std::string>& specificHostString() const { return specificHostString_; }
    int32_t specificConnectionAttemptsLeft() const { return specificConnectionAttemptsLeft_; }
    const std::vector<SRVQueryRecord>& records() const { return records_; }
    int32_t currentRecordIndex() const { return currentRecordIndex_; }

    // The SRV name asked for the service: "_xmpp._tcp.[proxy.]<domain>.".
    std::string srvName() const;
    // The service's domain without a final dot, with or without a proxy label: SRV targets must
    // lie within it, and a certificate valid for it is accepted besides the target host's own.
    std::string serviceDomain() const;
    // The delay before delayed reconnect `attempt` for a uniform `unit` in [0, 1].
    static double reconnectDelay(uint64_t attempt, double unit);
    // Whether `address` is on a network interface whose name marks it cellular.
    static bool isCellularInterfaceAddress(const boost::asio::ip::tcp::endpoint& address);

private:
    void setConnected(bool connected);
    void setLogged(bool logged);
    // The body of `start`, also used to go on within a round (the next SRV record, a fresh
    // answer) without holding the records to their TTLs again.
    void startNextAttempt();
    void startSocketForDestinationHost(const std::string& host, uint16_t port);
    // Clears its delegate, disconnects it and lets it go.
    void dropSocketClient();
    void notifyStreamAboutReconnect();
    void startResolver();
    // `answered`: the records are the answer a look-up of this round just gave.
    void processSRVRecords(std::vector<SRVQueryRecord> records, bool answered = false);
    std::vector<SRVQueryRecord> withinServiceDomain(const std::vector<SRVQueryRecord>& records) const;
    // The next SRV record whose TTL has not run out, from the current index on.
    const SRVQueryRecord* nextValidRecord();
    void handleGlobalInvocation(int16_t callType, const Bytes& payload);
    // The network became reachable (main queue).
    void reachabilityBecameReachable();
    bool isReachable() const;

    platform::Runtime& runtime_;
    Environment environment_;
    Settings settings_;

    platform::TimerHandle reconnectTimer_;
    uint64_t reconnectAttempt_ = 0;
    bool isOnCall_ = false;
    bool is3G_ = false;
    bool connected_ = false;
    bool logged_ = false;
    bool stopped_ = true;
    bool held_ = false;
    int32_t specificConnectionAttemptsLeft_ = 0;
    int32_t currentRecordIndex_ = 0;
    uint64_t appState_ = 0;
    uint64_t keepAliveInterval_ = 0;
    std::string proxyString_;
    std::string moduleTags_;
    std::string pushToken_;
    std::shared_ptr<QVRNAuthenticationProtocol> authenticator_;
    std::string currentProxy_;
    std::weak_ptr<CommKitMultiplexorDelegate> delegate_;
    std::shared_ptr<QvrnSocketClient> socketClient_;
    std::shared_ptr<CommKitMainStream> mainStream_;
    std::map<int8_t, std::shared_ptr<CommKitElementalStream>> elementalStreams_;
    std::string connectedHost_;
    uint16_t connectedPort_ = 0;
    std::optional<std::string> specificHostString_;
    uint64_t redirectAttemptsCount_ = 0;
    std::optional<std::string> redirectedHost_;
    uint16_t redirectedPort_ = 0;
    // The port of the connection a redirect without a port came over; used in its place.
    uint16_t redirectCarrierPort_ = 0;
    std::optional<std::string> redirectedAuthKey_;
    std::shared_ptr<MultiplexorSRVResolver> resolver_;
    std::vector<SRVQueryRecord> records_;
    platform::Clock::TimePoint recordsRetrievalTimestamp_{};
    // The records are the answer the current round of attempts was started for: they are tried
    // whatever their TTLs until a connection comes up or a new round starts.
    bool answerInUse_ = false;
    double nextConnectionTimeout_ = kFirstConnectionTimeout;
    std::vector<platform::ObserverToken> observers_;
};

}  // namespace qv
