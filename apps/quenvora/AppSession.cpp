/*
 * Wires one service connection together and then acts as its delegate. create() makes the object
 * and runs build(), which makes the pieces in dependency order without connecting; start()
 * connects the main stream. From then on the multiplexor asks this class for the login and push
 * texts and hands it configuration modules, which go on to the server settings. Those settings
 * pass module tags back to the multiplexor through a handler, closing the loop. Progress goes to
 * the optional log callback, which is tested before each use.
 */
#include "apps/quenvora/AppSession.h"

#include "foundation/CUtilAppInfo.h"
#include "foundation/XmlEscaping.h"
#include "session/CommKitLoginDocument.h"
#include "session/GAAdapter.h"
#include "session/QBTrackerAppSettings.h"
#include "session/QvrnTlsTransport.h"

namespace qv {

namespace {

// Stands in for the SRV look-up when the program is told where the service is: every query
// ends without records, so the multiplexor takes its fallback record, which is that place.
class NoAnswerResolver : public platform::SrvResolver {
public:
    explicit NoAnswerResolver(platform::Queue& mainQueue) : mainQueue_(mainQueue) {}

    // The completion is posted rather than called here, so the caller holds the returned lookup
    // before any answer comes. The task sees the alive flag only weakly: cancelling or destroying
    // the lookup before the task runs drops the flag, and the completion is then not called.
    std::unique_ptr<platform::SrvLookup> lookup(const std::string&, platform::SrvCompletion completion) override {
        auto lookup = std::make_unique<Lookup>();
        mainQueue_.async([alive = std::weak_ptr<bool>(lookup->alive), completion = std::move(completion)] {
            if (alive.lock()) completion({}, platform::SrvError{0, "the service's place is given", false});
        });
        return lookup;
    }

private:
    struct Lookup : platform::SrvLookup {
        void cancel() override { alive.reset(); }
        std::shared_ptr<bool> alive = std::make_shared<bool>(true);
    };
    platform::Queue& mainQueue_;
};

}  // namespace

// Construction takes two steps because build() hands out weak_from_this(), which is still empty
// inside the constructor. On failure the half-built session is dropped and only the error text is
// returned.
AppSession::Made AppSession::create(Parts parts, Options options) {
    auto session = std::make_shared<AppSession>(ConstructionKey(), std::move(parts), std::move(options));
    if (auto error = session->build()) return {nullptr, *error};
    return {session, {}};
}

AppSession::AppSession(ConstructionKey, Parts parts, Options options)
    : parts_(std::move(parts)), options_(std::move(options)) {}

AppSession::~AppSession() {
    // The observation ends first, so a connection change caused by stop() is not logged during
    // destruction. The multiplexor is null when build() failed before making it.
    connectedObservation_.reset();
    if (multiplexor_) multiplexor_->stop();
}

std::optional<std::string> AppSession::build() {
    container_ = std::make_unique<AppGroupContainer>(options_.appGroupFolder);
    auto accountFile = container_->appGroupContainerURL({"AccountCache"});
    if (!accountFile) return "cannot make the app-group folder " + options_.appGroupFolder.string();

    QvrnTransportFactory transports = parts_.transports;
    // Transports given by the caller win, and the CA file is then not read at all.
    if (!transports) {
        auto made = QvrnTlsTransport::factory(parts_.runtime.mainQueue.context(), parts_.runtime.clock, options_.caFile);
        if (!made) return "cannot read the trusted roots in " + options_.caFile;
        transports = std::move(*made);
    }
    platform::SrvResolver* dns = parts_.dns;
    if (options_.serviceHost || !dns) {
        noAnswer_ = std::make_unique<NoAnswerResolver>(parts_.runtime.mainQueue);
        dns = noAnswer_.get();
    }

    state_ = std::make_shared<VormelianState>(VormelianState::Parts{
        parts_.runtime, container_->appUserDefaults(), container_->standardUserDefaults(),
        container_->containerURL(), parts_.device.cachedIdentifierForVendor(), CUtilAppInfo::appVersion()});

    account_ = XmppAccount::accountFromUrl(parts_.runtime, accountFile, parts_.archive);
    // A stored account wins, and the user name is then ignored. A new account is saved at once,
    // before any login has been tried.
    if (!account_) {
        if (options_.username.empty()) return "no account is stored and no user name was given";
        account_ = XmppAccount::initWithUsername(parts_.runtime, options_.username, 0, 0, std::nullopt, nullptr,
                                                 parts_.archive);
        account_->save();
    }

    // The relay geography lives in the app's standard defaults; the login carries it and the
    // media engine's authenticator fills the login's relay parameters.
    geography_ = std::make_unique<IceRelayGeography>(container_->standardUserDefaults(), parts_.runtime.clock,
                                                     std::make_shared<platform::NoGeocoder>());
    // The facts are drawn from the state and the geography, so both must exist by now.
    authenticator_ = std::make_shared<AppAuthenticator>(
        AppAuthenticator::factsOf(*state_, parts_.device, *geography_, options_.serviceDomain));

    CommKitMultiplexor::Environment environment{
        parts_.runtime, std::move(transports), *dns, container_->standardUserDefaults(),
        parts_.applicationState, parts_.isReachable,
    };
    // These callbacks hold a plain pointer into geography_, which is declared before multiplexor_
    // and so is destroyed after the session's hold on the multiplexor is released.
    environment.relayGeography = [geography = geography_.get()] { return geography->geo(); };
    environment.setRelayGeography = [geography = geography_.get()](const std::string& geo) { geography->setGeo(geo); };
    CommKitMultiplexor::Settings settings;
    settings.serviceDomain = options_.serviceDomain;
    // With serviceHost "localhost" and servicePort 5222 the fallback is localhost on 5222. Without
    // a service host it is fallbackHost, servicePort is ignored and the port stays as Settings has
    // it.
    settings.fallbackHost = options_.serviceHost.value_or(options_.fallbackHost);
    if (options_.serviceHost) settings.fallbackPort = options_.servicePort;
    multiplexor_ = CommKitMultiplexor::initWithDelegate(weak_from_this(), std::move(environment), std::move(settings));
    // The stored preferences are handed over before the main stream is made, so they are in place
    // when start() connects.
    multiplexor_->setKeepAliveInterval(static_cast<uint64_t>(state_->keepAliveInterval()));
    multiplexor_->setPushToken(state_->pushToken().value_or(""));
    multiplexor_->setProxyString(state_->serverProxyString().value_or(""));
    multiplexor_->setAppState(static_cast<uint64_t>(parts_.applicationState.appState()));
    multiplexor_->setAuthenticator(authenticator_);

    serverSettings_ = ServerSettings::create(ServerSettings::Parts{
        parts_.runtime, container_->standardUserDefaults(), parts_.sendRequest, CUtilAppInfo::appVersion(),
        parts_.device.deviceType()});
    // The handler holds the multiplexor weakly, so settings that are still in use elsewhere do not
    // keep the connection alive.
    serverSettings_->setModuleTagsHandler(
        [multiplexor = std::weak_ptr<CommKitMultiplexor>(multiplexor_)](const std::string& tags) {
            if (auto strong = multiplexor.lock()) strong->setModuleTags(tags);
        });

    mainStream_ = multiplexor_->createMultiplexedStreamWithAccount(account_);
    mainStream_->addConnectivityDelegate(weak_from_this());
    observe();
    return std::nullopt;
}

void AppSession::observe() {
    auto log = parts_.log;
    if (!log) return;
    // The observer is registered on the multiplexor itself, so a strong capture would let it keep
    // its own subject alive.
    std::weak_ptr<CommKitMultiplexor> weakMultiplexor = multiplexor_;
    connectedObservation_ = multiplexor_->addPropertyObserver(
        std::string(CommKitStreamHost::kConnectedKey), false, [log, weakMultiplexor](const platform::PropertyChange& change) {
            auto multiplexor = weakMultiplexor.lock();
            if (!multiplexor) return;
            // A change that carries no bool takes the same branch as false and is logged as a
            // loss.
            if (const bool* up = change.newValue.asBool(); up && *up) {
                log("connected to " + multiplexor->connectedHost());
            } else {
                log("connection lost");
            }
        });
    auto& center = parts_.runtime.notificationCenter;
    observers_.push_back(center.addObserver(std::string(ServerSettings::kUpdatedNotification), nullptr,
                                            [log](const platform::Notification&) { log("configuration updated"); }));
    observers_.push_back(center.addObserver(CommKitMultiplexor::kServerMessageNotification, nullptr,
                                            [log](const platform::Notification& note) {
                                                auto text = note.objectAs<platform::Value>();
                                                log("server message: " + (text ? text->textOr("") : std::string()));
                                            }));
}

std::shared_ptr<QBTrackerSettings> AppSession::trackerSettings() const {
    return std::make_shared<QBTrackerAppSettings>(serverSettings_, state_);
}

void AppSession::start() {
    if (parts_.log) parts_.log("connecting as " + account_->accountUsername());
    mainStream_->connect();
}

// The stream closes while the multiplexor is still running. The connection observer stays in
// place, so a loss can still be logged here, and the destructor will call the multiplexor's stop()
// a second time.
void AppSession::stop() {
    mainStream_->close();
    multiplexor_->stop();
}

// Gathered afresh on each call, so a login made later carries the current values. Identifiers that
// are absent go in as empty strings.
std::string AppSession::loginAttributes() {
    auto& device = parts_.device;
    CommKitLoginDeviceAttributes attributes;
    attributes.machineName = device.machineName();
    attributes.osVersion = device.osVersion();
    attributes.appVersion = CUtilAppInfo::appVersion();
    attributes.fullClientID = state_->fullClientID();
    attributes.identifierForVendor = device.cachedIdentifierForVendor().value_or("");
    attributes.advertisingIdentifier = device.advertisingIdentifier();
    attributes.appInstanceId = GAAdapter::appInstanceId().value_or("");
    attributes.advertisingTrackingEnabled = device.isAdvertisingTrackingEnabled();
    attributes.timeZoneOffset = device.timeZoneOffset();
    attributes.localeIdentifier = device.localeIdentifier();
    attributes.screenScale = device.screenScale();
    attributes.carrierName = device.carrierName();
    attributes.paidSubActive = state_->paidSubActive();
    return attributes.text();
}

// Text from the preferences is escaped, since a sound name holding an ampersand or an angle
// bracket would break the XML; the fixed parts need no escaping. The regular token and the one for
// the token-voip element are separate preferences, and an unset one leaves its element present but
// empty.
std::string AppSession::pushAttributes() {
    std::string out = "<push kind=\"iOS\" duration=\"5184000\"><token>";
    appendXmlEscaped(out, state_->regularPushToken().value_or(""));
    out += "</token><token-voip>";
    appendXmlEscaped(out, state_->pushToken().value_or(""));
    out += "</token-voip><remind>1</remind><env>vormelian_mixed_prod</env><tones><ring>";
    appendXmlEscaped(out, state_->ringtone());
    out += "</ring><text>";
    appendXmlEscaped(out, state_->incomingTextSound());
    out += "</text><summary-only>";
    out += state_->showOnlyNotificationMessageSummary() ? "true" : "false";
    out += "</summary-only></tones></push>";
    return out;
}

// Only the module's name is logged, not its body. The settings interpret the content.
void AppSession::didReceiveConfigForModule(const std::string& module, const std::string& tag, const Bytes& body) {
    if (parts_.log) parts_.log("configuration module \"" + module + "\" received");
    serverSettings_->handleConfigModule(module, tag, body);
}

void AppSession::onStreamReady(CommKitElementalStream& stream) {
    // The stream may have no JID, in which case the name is left blank.
    if (parts_.log) parts_.log("logged in: main stream ready as " + (stream.jid() ? stream.jid()->description() : ""));
}

void AppSession::onStreamReconnected(CommKitElementalStream&) {
    if (parts_.log) parts_.log("main stream reconnecting");
}

}  // namespace qv
