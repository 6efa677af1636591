#include "apps/quenvora/HeadlessApp.h"

#include "foundation/CUtilAppInfo.h"
#include "media/ice/AppAuthenticator.h"
#include "media/ice/RTPJingleInfoStanzaHandler.h"
#include "platform/Geocoder.h"
#include "session/GAAdapter.h"
#include "session/QBTrackerAppSettings.h"
#include "session/QvrnTlsTransport.h"
#include "session/XmppGroupMember.h"

namespace qv {

// The shell as far as the headless program has one: no screens, so every dialog and alert is
// written to the log and waits for a user who never comes.
class HeadlessApp::Shell : public SessionShell {
public:
    explicit Shell(std::function<void(const std::string&)> log) : log_(std::move(log)) {}

    bool isNormalScreenMode() const override { return false; }
    void setGdprScreenRequested(bool requested) override {
        if (requested) say("consent will be asked for after sign-up");
    }
    void requestGdprConsent() override { say("would ask the user for consent"); }
    void showErrorDialog(const std::string& title, const std::string& message, bool, std::function<void(bool)>) override {
        say("would show the dialog \"" + title + "\": " + message);
    }
    void showAlert(const std::string& title, const std::string& message, std::function<void()>) override {
        say("would show the alert \"" + title + "\": " + message);
    }
    void suspendAndExit() override { say("would exit"); }

private:
    void say(const std::string& line) const {
        if (log_) log_(line);
    }
    std::function<void(const std::string&)> log_;
};

std::vector<std::shared_ptr<const platform::store::EntityDescription>> HeadlessApp::storeEntities() {
    return {XmppGroupMember::entityDescription()};
}

HeadlessApp::Made HeadlessApp::create(Parts parts, Options options) {
    auto app = std::make_unique<HeadlessApp>(ConstructionKey(), std::move(parts), std::move(options));
    if (auto error = app->build()) return {nullptr, *error};
    return {std::move(app), {}};
}

HeadlessApp::HeadlessApp(ConstructionKey, Parts parts, Options options)
    : parts_(std::move(parts)), options_(std::move(options)) {}

HeadlessApp::~HeadlessApp() {
    if (!hub_) return;
    hub_->shutDown();
    if (options_.sharedHub) ChatUniverse::resetSharedInstance(hub_);
}

std::optional<std::string> HeadlessApp::build() {
    // The analytics adapter comes first, so the first login carries the SDK's instance id.
    analyticsRelay_ = GAAdapter::start(parts_.runtime, parts_.analytics, parts_.crashLog);

    container_ = std::make_unique<AppGroupContainer>(options_.appGroupFolder);
    if (!container_->containerURL()) return "cannot make the app-group folder " + options_.appGroupFolder.string();
    QvrnTransportFactory transports = parts_.transports;
    if (!transports) {
        auto made = QvrnTlsTransport::factory(parts_.runtime.mainQueue.context(), parts_.runtime.clock, options_.caFile);
        if (!made) return "cannot read the trusted roots in " + options_.caFile;
        transports = std::move(*made);
    }
    state_ = std::make_shared<VormelianState>(VormelianState::Parts{
        parts_.runtime, container_->appUserDefaults(), container_->standardUserDefaults(), container_->containerURL(),
        parts_.device.cachedIdentifierForVendor(), CUtilAppInfo::appVersion()});
    // The relay geography lives in the app's standard defaults; the login carries it.
    geography_ = std::make_unique<IceRelayGeography>(container_->standardUserDefaults(), parts_.runtime.clock,
                                                     std::make_shared<platform::NoGeocoder>());
    serverSettings_ = ServerSettings::create(ServerSettings::Parts{
        parts_.runtime, container_->standardUserDefaults(), parts_.sendRequest, CUtilAppInfo::appVersion(),
        parts_.device.deviceType()});
    appleSignIn_ = std::make_unique<ThirdPartyRegAppleAdapter>(
        parts_.runtime, container_->standardUserDefaults(),
        parts_.appleIdProvider ? *parts_.appleIdProvider : platform::AppleIdProvider::shared());

    CoreDataHelper* store = parts_.store;
    if (!store) {
        store_ = std::make_unique<CoreDataHelper>(parts_.runtime, parts_.timers ? *parts_.timers : NamedTimers::shared(),
                                                  container_->containerURL(), storeEntities());
        store = store_.get();
    }
    platform::OperationQueue* operations = parts_.operations;
    if (!operations) {
        operations_ = platform::OperationQueue::make(parts_.runtime.mainQueue, "mainOperationQueue");
        operations = operations_.get();
    }

    ChatUniverse::Parts hubParts{parts_.runtime,          *container_, *state_, *serverSettings_, parts_.device,
                                 parts_.applicationState, transports};
    hubParts.dns = parts_.dns;
    hubParts.archive = parts_.archive;
    hubParts.timers = parts_.timers;
    hubParts.analytics = &parts_.analytics;
    hubParts.endpoints = parts_.endpoints;
    hubParts.store = store;
    hubParts.operations = operations;
    hubParts.shell = std::make_shared<Shell>(parts_.log);
    hubParts.isReachable = parts_.isReachable;
    hubParts.authenticateWithApple = [signIn = appleSignIn_.get()](ThirdPartyRegAppleAdapter::Completion completion) {
        signIn->authenticate(std::move(completion));
    };
    hubParts.log = parts_.log;
    // The media engine's side: the relay geography, the Jingle relay handler and the relay
    // authenticator, which fills the login's relay parameters.
    auto* geography = geography_.get();
    hubParts.relayGeography = [geography] { return geography->geo(); };
    hubParts.setRelayGeography = [geography](const std::string& geo) { geography->setGeo(geo); };
    hubParts.makeJingleHandler = [&runtime = parts_.runtime, geography, webAddress = options_.hub.namespaces.webAddress](
                                     const std::shared_ptr<CommKitElementalStream>& stream) {
        return RTPJingleInfoStanzaHandler::initWithStream(stream, {runtime, *geography, webAddress});
    };
    hubParts.makeAuthenticator = [this, geography]() -> std::shared_ptr<QVRNAuthenticationProtocol> {
        return std::make_shared<AppAuthenticator>(
            AppAuthenticator::factsOf(*state_, parts_.device, *geography, options_.hub.serviceDomain));
    };
    // The calls: each main world's call handler, joined with the relay handler and the hub.
    calls_ = std::make_unique<HeadlessCalls>(
        HeadlessCalls::Parts{parts_.runtime, *state_, *serverSettings_, parts_.applicationState, *geography_, options_.hub.serviceDomain,
                             RTPCallNamespaces::from(options_.hub.namespaces), parts_.log},
        options_.calls);
    hubParts.makeCallHandler = [calls = calls_.get()](const std::shared_ptr<CommKitElementalStream>& stream) {
        return calls->makeCallHandler(stream);
    };
    hubParts.joinMediaEngine = [calls = calls_.get()](const std::shared_ptr<RTPCallStanzaHandler>& handler,
                                                      const std::shared_ptr<RTPJingleHandlerProtocol>& relay,
                                                      const std::shared_ptr<RTPEndpointFactoryProtocol>& endpoints) {
        calls->joinMediaEngine(handler, relay, endpoints);
    };
    hub_ = ChatUniverse::create(std::move(hubParts), options_.hub);
    calls_->attach(hub_);
    if (options_.sharedHub && !ChatUniverse::setSharedInstance(hub_)) return "the process has a session hub already";
    return std::nullopt;
}

std::shared_ptr<QBTrackerSettings> HeadlessApp::trackerSettings() const {
    return std::make_shared<QBTrackerAppSettings>(serverSettings_, state_);
}

void HeadlessApp::start() { hub_->bigBang(); }

void HeadlessApp::stop() { hub_->shutDown(); }

void HeadlessApp::cameToForeground() {
    parts_.applicationState.setAppState(AppState::active);
    parts_.runtime.notificationCenter.post(ChatUniverse::kApplicationDidBecomeActiveNotification);
}

void HeadlessApp::receivedPushTokens(const std::string& voipToken, const Bytes& regularToken) {
    state_->setPushToken(voipToken);
    parts_.runtime.notificationCenter.post(ChatUniverse::kDidRegisterForRemoteNotification,
                                           std::make_shared<platform::Value>(regularToken));
}

}  // namespace qv
