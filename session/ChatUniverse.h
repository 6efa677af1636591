#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "foundation/AppGroupContainer.h"
#include "foundation/ApplicationState.h"
#include "foundation/NamedTimers.h"
#include "platform/AnalyticsSdk.h"
#include "platform/DnsResolver.h"
#include "platform/KeyValueObserving.h"
#include "platform/NotificationCenter.h"
#include "platform/OperationQueue.h"
#include "platform/Runtime.h"
#include "session/AppWorld.h"
#include "session/CUtilDeviceProfile.h"
#include "session/CommKitElementalStreamConnectivityDelegate.h"
#include "session/CommKitElementalStreamStanzaDelegate.h"
#include "session/CommKitMultiplexor.h"
#include "session/CommKitMultiplexorDelegate.h"
#include "session/ElementalWorlds.h"
#include "session/EndpointRegistry.h"
#include "session/GroupChats.h"
#include "session/ZRContactProtocol.h"
#include "session/QvrnTransport.h"
#include "session/RTPEndpointFactoryProtocol.h"
#include "session/RTPJingleHandlerProtocol.h"
#include "session/ServerSettings.h"
#include "session/ServiceNamespaces.h"
#include "session/SessionShell.h"
#include "session/ThirdPartyRegAppleAdapter.h"
#include "session/VormelianState.h"
#include "session/XmppAccount.h"

namespace qv {

class CoreDataHelper;

using AppWorldJingleFactory = decltype(AppWorld::Parts::makeJingleHandler);

// The session hub: the one object through which the app reaches the service session. It owns
// the account, the connection multiplexor, the main world (`AppWorld`) and the worlds of the
// elemental streams (ads -3, tags -4, supplemental -6); it is the multiplexor's delegate (login
// attributes, push element, configuration modules), follows the preferences that change the
// connection (keep-alive, push tokens), the app coming to the foreground and the service's
// "not-authorized" failures, shows server messages, and finds or creates the endpoint of any
// number or service id. It tells what happens through `Parts::log`, a short line per step (never
// a secret: no tokens or login documents).
//
// The app has one, `sharedInstance()`, set up with `setSharedInstance` before first use; a test
// makes its own with `create`. Main queue only; the account archive is written on its own queue.
class ChatUniverse : public CommKitMultiplexorDelegate,
                     public CommKitElementalStreamStanzaDelegate,
                     public CommKitElementalStreamConnectivityDelegate,
                     public RTPEndpointFactoryProtocol,
                     public std::enable_shared_from_this<ChatUniverse> {
public:
    static constexpr const char* kApplicationDidBecomeActiveNotification = "UIApplicationDidBecomeActiveNotification";
    static constexpr const char* kDidRegisterForRemoteNotification = "DidRegisterForRemoteNotification";
    static constexpr const char* kWatchdogTimerName = "multiplexor.watchdog.timer";
    static constexpr double kWatchdogSeconds = 5.0;
    static constexpr int kNotAuthorizedCounterStart = 6;

    // Deployment values.
    struct Settings {
        // The service's domain: SRV name, certificate name and the domain of new user names.
        std::string serviceDomain = "vormelian.com";
        // Where the service is, instead of an SRV look-up.
        std::optional<std::string> serviceHost;
        uint16_t servicePort = 5222;
        // Where to connect when the SRV look-up finds nothing.
        std::string fallbackHost = "xmpp.vormelian.com";
        ServiceNamespaces namespaces{};
    };

    struct Parts {
        platform::Runtime& runtime;
        AppGroupContainer& container;
        VormelianState& state;
        ServerSettings& serverSettings;
        CUtilDeviceProfile& device;
        ApplicationState& applicationState;
        QvrnTransportFactory transports;
        // Used for the SRV look-up when no service host is given.
        platform::SrvResolver* dns = nullptr;
        std::shared_ptr<XmppAccountArchive> archive = XmppAccountArchive::shared();
        NamedTimers* timers = nullptr;  // none: the shared tables
        platform::AnalyticsSdk* analytics = nullptr;  // none: the shared SDK
        EndpointRegistry* endpoints = nullptr;  // none: the shared registry
        // The main store, which keeps the group member rows; none: the shared one.
        CoreDataHelper* store = nullptr;
        // The one-at-a-time queue of member queries; none: the app's `mainOperationQueue`.
        platform::OperationQueue* operations = nullptr;
        std::shared_ptr<SessionShell> shell{};
        // Empty: the shared reachability.
        std::function<bool()> isReachable{};
        // What other subsystems lend the hub. Empty ones are skipped.
        // The relay authenticator, given to the Jingle handler (the media engine's, made by
        // `makeJingleHandler`) and, through it, to the connection.
        std::function<std::shared_ptr<QVRNAuthenticationProtocol>()> makeAuthenticator{};
        AppWorldJingleFactory makeJingleHandler{};
        // The call signalling handler of each new main world (the calls subsystem's).
        std::function<std::shared_ptr<RTPCallStanzaHandler>(const std::shared_ptr<CommKitElementalStream>&)>
            makeCallHandler{};
        // Hands the main world's call handlers and the hub, as endpoint factory, to the media
        // engine (when it exists).
        std::function<void(const std::shared_ptr<RTPCallStanzaHandler>&, const std::shared_ptr<RTPJingleHandlerProtocol>&,
                           const std::shared_ptr<RTPEndpointFactoryProtocol>&)>
            joinMediaEngine{};
        // The relay geography the connection reports, and where a new one goes (the media engine's).
        std::function<std::optional<std::string>()> relayGeography{};
        std::function<void(const std::string&)> setRelayGeography{};
        std::function<void()> startCallHistory{};
        // Fills the ad world with the ad subsystem's handlers, once, right after it is made.
        std::function<void(const std::shared_ptr<AdWorld>&)> setUpAdWorld{};
        // The call history's and the account's stanza handlers of the main world.
        AppWorld::HandlerFactory makeCallLogHandler{};
        AppWorld::HandlerFactory makeVoicemailHandler{};
        AppWorld::HandlerFactory makeRegistrationHandler{};
        std::function<bool()> isCallManagerIdle{};
        std::function<void(ThirdPartyRegAppleAdapter::Completion)> authenticateWithApple{};
        std::function<void(const std::string&)> log{};
        // Where the main world's messaging handler hands received messages, send errors and id
        // replacements (the messaging subsystem's); the hub adds the account's message cut-off.
        XmppBlockSipMessaging::Links messaging{};
    };

    static std::shared_ptr<ChatUniverse> create(Parts parts, Settings settings);
    // The process's hub; made from the shared parts on first use unless one was set before.
    static std::shared_ptr<ChatUniverse> sharedInstance();
    // Makes `hub` the process's hub; false, changing nothing, once there is one.
    static bool setSharedInstance(std::shared_ptr<ChatUniverse> hub);
    // Lets go of the process's hub when it is `hub`: the program does so as it ends, before the
    // parts the hub borrows go.
    static void resetSharedInstance(const std::shared_ptr<ChatUniverse>& hub);
    // Whether the shared hub's connection has received the profile.
    static bool isLogged();

    struct ConstructionKey {
        explicit ConstructionKey() = default;
    };
    ChatUniverse(ConstructionKey, Parts parts, Settings settings);
    ~ChatUniverse() override;
    ChatUniverse(const ChatUniverse&) = delete;
    ChatUniverse& operator=(const ChatUniverse&) = delete;

    // Start-up, once: the ad world, the account (loaded or created) with its main world started,
    // the supplemental and tag worlds, the call history and the group contacts.
    void bigBang();
    // Closes the main world and stops the connection (the app is ending).
    void shutDown();
    // A new install id and a new account, given to the main stream and saved.
    void resetAccount();

    const std::shared_ptr<XmppAccount>& account() const { return account_; }
    const std::shared_ptr<CommKitMultiplexor>& multiplexor() const { return multiplexor_; }
    const std::shared_ptr<AppWorld>& world() const { return world_; }
    // "AccountCache" in the app-group container; none without a container.
    const std::optional<std::filesystem::path>& accountCacheFileURL() const { return accountCacheFileURL_; }
    // The worlds of the elemental streams, each made on its first use.
    std::shared_ptr<AdWorld> adWorld();
    std::shared_ptr<TagWorld> tagWorld();
    std::shared_ptr<SupplementalWorld> supplementalWorld();
    const std::shared_ptr<GroupChats>& groupChats() const { return groupChats_; }
    EndpointRegistry& endpoints() const { return endpoints_; }
    const Settings& settings() const { return settings_; }

    // Endpoints. An existing endpoint: a phone number (as `CUtilPhoneNumberFormatter` tells
    // them) by its normalised form in the number table, anything else by id in the service
    // table. None counts as the empty text.
    std::shared_ptr<ZREndpointProtocol> findExistingEndpointForString(const std::optional<std::string>& text) const;
    // The existing endpoint, or a new one: a temporary contact's for a number; for an id, a
    // temporary group contact's with `isGroup` (which may queue a member query), else a
    // temporary service contact's with `fields`. None only while the registry has no contact
    // model installed.
    std::shared_ptr<ZREndpointProtocol> findOrCreateEndpointForString(const std::optional<std::string>& text,
                                                                      std::shared_ptr<ZRContactFields> fields,
                                                                      bool isGroup);
    std::shared_ptr<ZREndpointProtocol> findOrCreateEndpointForString(const std::string& text) override {
        return findOrCreateEndpointForString(text, nullptr, false);
    }
    std::shared_ptr<ZREndpointProtocol> findOrCreateGroupEndpointForString(const std::optional<std::string>& text,
                                                                           std::shared_ptr<ZRContactFields> fields) {
        return findOrCreateEndpointForString(text, std::move(fields), true);
    }

    // CommKitMultiplexorDelegate.
    std::string loginAttributes() override;
    std::string pushAttributes() override;
    void didReceiveConfigForModule(const std::string& module, const std::string& tag, const Bytes& body) override;

    // "failure" on the main stream.
    void handleStanza(const std::shared_ptr<ZRStanza>& stanza) override;
    // CommKitElementalStreamConnectivityDelegate of the main stream.
    void onStreamReady(CommKitElementalStream& stream) override;

    // What the hub follows; public for the shell and tests.
    void processOnAppBecomeActive();
    void onKeepAliveIntervalUpdated();
    void onPushTokenUpdated();
    void updateRegularPushToken(const Bytes& token);
    void processServerMessage(const std::string& text);
    // The install-or-upgrade check: true (and the version recorded) when the version differs
    // from the one of the previous launch.
    bool checkInstallOrUpgradeState();

    int notAuthorizedCounter() const { return notAuthorizedCounter_; }

private:
    class StreamLog;

    void initInternal();
    void createMultiplexor();
    void createAndStartXmppWorldforAccount(const std::shared_ptr<XmppAccount>& account);
    std::shared_ptr<XmppAccount> newAccount();
    AppWorld::Parts worldParts();
    void processFirstLiveEvent();
    void showNotAuthorizedAlert();
    // Logs in again on a new connection.
    void restartConnection();
    bool isInBackground() const;
    void log(const std::string& line) const;
    void trackEvent(std::string_view name) const;
    // The multiplexor's stream `index` for a world, whose readiness the log follows.
    std::shared_ptr<CommKitElementalStream> worldStream(int8_t index, const std::string& world);

    Parts parts_;
    Settings settings_;
    NamedTimers& timers_;
    platform::AnalyticsSdk& analytics_;
    EndpointRegistry& endpoints_;

    std::optional<std::filesystem::path> accountCacheFileURL_;
    std::shared_ptr<XmppAccount> account_;
    std::shared_ptr<CommKitMultiplexor> multiplexor_;
    std::shared_ptr<AppWorld> world_;
    std::shared_ptr<AdWorld> adWorld_;
    std::shared_ptr<TagWorld> tagWorld_;
    std::shared_ptr<SupplementalWorld> supplementalWorld_;
    std::shared_ptr<GroupChats> groupChats_;
    std::unique_ptr<platform::SrvResolver> noAnswer_;

    // The process-wide values of the hub (one hub per process).
    int notAuthorizedCounter_ = kNotAuthorizedCounterStart;
    bool firstProfileSeen_ = false;
    bool firstStreamReadySeen_ = false;
    bool notAuthorizedAlertShown_ = false;
    bool gdprNotificationSeen_ = false;
    bool bigBangDone_ = false;
    bool restarting_ = false;
    bool stopping_ = false;

    std::vector<std::shared_ptr<StreamLog>> streamLogs_;
    std::vector<platform::ObserverToken> observers_;
    std::vector<platform::PropertyObservationToken> propertyObservations_;
};

// The host part of a host code a push names, as the connection takes it: "host" or
// "host|suffix"; a host ending in "." loses the dot, any other gets "." and the service's domain
// appended. None only when the result is empty.
std::optional<std::string> proxyHost(std::string_view hostCode, std::string_view serviceDomain);

}  // namespace qv
