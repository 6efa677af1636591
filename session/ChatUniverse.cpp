/*
 * Ties one account to the service: it owns the multiplexed connection, the main, ad, tag and
 * supplemental worlds that live on its streams, and the group chats. Creation sets up the
 * connection and the observers; bigBang then loads or makes the account and starts the worlds.
 * Later events arrive as notifications, property changes, stanzas and stream callbacks, and the
 * hub answers them by updating, starting, restarting or stopping the multiplexor. The callbacks it
 * hands out that need the hub hold it weakly and do nothing, or answer with an empty value, once
 * it is gone.
 */
#include "session/ChatUniverse.h"

#include <utility>

#include "foundation/APNStoredPayload.h"
#include "foundation/CoreDataHelper.h"
#include "foundation/MainOperationQueue.h"
#include "foundation/CUtilAppInfo.h"
#include "foundation/CUtilPhoneNumberFormatter.h"
#include "foundation/XmlEscaping.h"
#include "platform/Crypto.h"
#include "session/CommKitLoginDocument.h"
#include "session/EventLogger.h"
#include "session/GAAdapter.h"
#include "session/QvrnTlsTransport.h"
#include "session/VCardStanzaHandler.h"
#include "session/XmppQvrnGuidEndpoint.h"

namespace qv {
namespace {

// Stands in for the SRV look-up when the hub is told where the service is: every query ends
// without records, so the multiplexor takes its fallback record, which is that place.
class NoAnswerResolver : public platform::SrvResolver {
public:
    explicit NoAnswerResolver(platform::Queue& mainQueue) : mainQueue_(mainQueue) {}

    std::unique_ptr<platform::SrvLookup> lookup(const std::string&, platform::SrvCompletion completion) override {
        auto lookup = std::make_unique<Lookup>();
        // The answer is posted to the main queue, so the caller can have the returned look-up in
        // hand before the completion runs. The block holds just a weak pointer to the look-up's
        // flag, so cancelling or destroying the look-up silences it.
        mainQueue_.async([alive = std::weak_ptr<bool>(lookup->alive), completion = std::move(completion)] {
            if (alive.lock()) completion({}, platform::SrvError{0, "the service's place is given", false});
        });
        return lookup;
    }

private:
    struct Lookup : platform::SrvLookup {
        // Drops the one strong reference to the flag; a block already posted then finds nothing to
        // lock and skips the completion.
        void cancel() override { alive.reset(); }
        std::shared_ptr<bool> alive = std::make_shared<bool>(true);
    };
    platform::Queue& mainQueue_;
};

std::shared_ptr<ChatUniverse>& sharedSlot() {
    static std::shared_ptr<ChatUniverse> hub;
    return hub;
}

}  // namespace

// Tells the log when a stream the hub made becomes ready or is being reconnected.
class ChatUniverse::StreamLog : public CommKitElementalStreamConnectivityDelegate {
public:
    StreamLog(std::weak_ptr<ChatUniverse> hub, std::string name) : hub_(std::move(hub)), name_(std::move(name)) {}
    void onStreamReady(CommKitElementalStream&) override {
        if (auto hub = hub_.lock()) hub->log(name_ + " ready");
    }

private:
    // Weak because the hub keeps these followers in streamLogs_; a strong pointer back would form
    // a cycle and neither would be freed.
    std::weak_ptr<ChatUniverse> hub_;
    std::string name_;
};

// Turns a host code into a full host name and carries a suffix after a bar along unchanged. With
// the domain "base", "alpha" gives "alpha.base", "alpha|x" gives "alpha.base|x" and
// "alpha.other.|x" gives "alpha.other|x".
std::optional<std::string> proxyHost(std::string_view hostCode, std::string_view serviceDomain) {
    std::string_view host = hostCode;
    std::optional<std::string_view> suffix;
    // Splits only when there is exactly one bar. With two or more, as in "a|b|c", the whole text
    // is taken as the host.
    if (auto bar = hostCode.find('|'); bar != std::string_view::npos && hostCode.find('|', bar + 1) == std::string_view::npos) {
        host = hostCode.substr(0, bar);
        suffix = hostCode.substr(bar + 1);
    }
    std::string result;
    // A trailing dot marks a name that is already complete, as in DNS, so the dot is cut and the
    // domain is not added.
    if (!host.empty() && host.back() == '.') {
        result = std::string(host.substr(0, host.size() - 1));
    } else {
        result = std::string(host) + "." + std::string(serviceDomain);
    }
    if (suffix) result += "|" + std::string(*suffix);
    // Reached by the code "." alone: its dot is cut and there is no suffix, so nothing is left to
    // connect to.
    if (result.empty()) return std::nullopt;
    return result;
}

// --- Making the hub ---

std::shared_ptr<ChatUniverse> ChatUniverse::create(Parts parts, Settings settings) {
    // Two steps, because weak_from_this gives an empty pointer until a shared_ptr owns the object.
    // Set up from the constructor, the observers would hold a hub they could never lock.
    auto hub = std::make_shared<ChatUniverse>(ConstructionKey(), std::move(parts), std::move(settings));
    hub->initInternal();
    return hub;
}

std::shared_ptr<ChatUniverse> ChatUniverse::sharedInstance() {
    auto& hub = sharedSlot();
    if (!hub) {
        auto& runtime = platform::Runtime::shared();
        // Static because Parts carries only its address, and the hub goes on using it after this
        // call returns.
        static platform::AresSrvResolver dns(runtime.mainQueue);
        // When no transport factory can be made the hub is still created, with an empty one.
        auto transports = QvrnTlsTransport::factory(runtime.mainQueue.context(), runtime.clock, "");
        hub = create(
            Parts{runtime, AppGroupContainer::shared(), VormelianState::instance(), ServerSettings::sharedSettings(),
                  CUtilDeviceProfile::shared(), ApplicationState::shared(), transports.value_or(QvrnTransportFactory{}),
                  &dns},
            Settings{});
    }
    return hub;
}

bool ChatUniverse::setSharedInstance(std::shared_ptr<ChatUniverse> hub) {
    auto& slot = sharedSlot();
    // The first hub wins: a null hub, or one that comes after the slot is filled, is refused. A
    // caller with a hub of its own must therefore set it before anything asks for
    // sharedInstance().
    if (slot || !hub) return false;
    slot = std::move(hub);
    return true;
}

void ChatUniverse::resetSharedInstance(const std::shared_ptr<ChatUniverse>& hub) {
    auto& slot = sharedSlot();
    // Clears the slot only if it still holds this very hub, so a late reset cannot remove another
    // one.
    if (slot == hub) slot.reset();
}

bool ChatUniverse::isLogged() {
    // Asking is not free of effects: when there is no shared hub yet, this call makes it.
    auto hub = sharedInstance();
    return hub->multiplexor() && hub->multiplexor()->logged();
}

// Timers, analytics and endpoints are optional parts that fall back to the process-wide ones. The
// initializers read parts_ and not the parameter, which has been moved from by then.
ChatUniverse::ChatUniverse(ConstructionKey, Parts parts, Settings settings)
    : parts_(std::move(parts)),
      settings_(std::move(settings)),
      timers_(parts_.timers ? *parts_.timers : NamedTimers::shared()),
      analytics_(parts_.analytics ? *parts_.analytics : platform::AnalyticsSdk::shared()),
      endpoints_(parts_.endpoints ? *parts_.endpoints : EndpointRegistry::shared()) {}

ChatUniverse::~ChatUniverse() {
    // The registrations go before the multiplexor is stopped, so its stop is not reported to them.
    // Weak pointers to the hub no longer lock at this point in any case.
    observers_.clear();
    propertyObservations_.clear();
    if (multiplexor_) multiplexor_->stop();
}

void ChatUniverse::initInternal() {
    accountCacheFileURL_ = parts_.container.appGroupContainerURL({"AccountCache"});
    // Comes before the observers below, because the handlers for the keep-alive interval and the
    // push token use multiplexor_ without checking it.
    createMultiplexor();

    std::weak_ptr<ChatUniverse> weak = weak_from_this();
    auto observe = [&](std::string name, std::function<void(ChatUniverse&, const platform::Notification&)> handler) {
        // The returned registrations are kept in observers_ until the destructor clears them. The
        // handler receives the locked hub, which therefore stays alive for the length of the call.
        observers_.push_back(parts_.runtime.notificationCenter.addObserver(
            std::move(name), nullptr, [weak, handler = std::move(handler)](const platform::Notification& note) {
                if (auto self = weak.lock()) handler(*self, note);
            }));
    };
    observe(VCardStanzaHandler::kVCardUpdatedNotification, [](ChatUniverse& self, const auto&) {
        self.log("profile received");
        // Only the first profile of this hub's life leads to the install or upgrade report; later
        // ones are just logged.
        if (std::exchange(self.firstProfileSeen_, true)) return;
        self.processFirstLiveEvent();
    });
    observe(kApplicationDidBecomeActiveNotification, [](ChatUniverse& self, const auto&) { self.processOnAppBecomeActive(); });
    observe(kDidRegisterForRemoteNotification, [](ChatUniverse& self, const platform::Notification& note) {
        // The token travels as a Value holding bytes. A notification with another kind of object,
        // or with none, is ignored.
        auto token = note.objectAs<platform::Value>();
        if (token && token->asBytes()) self.updateRegularPushToken(*token->asBytes());
    });
    observe(CommKitMultiplexor::kServerMessageNotification, [](ChatUniverse& self, const platform::Notification& note) {
        auto text = note.objectAs<platform::Value>();
        if (text && text->asText()) self.processServerMessage(*text->asText());
    });
    observe(std::string(ServerSettings::kUpdatedNotification),
            [](ChatUniverse& self, const auto&) { self.log("configuration updated"); });
    observe(PYXGroupInfoStanzaHandler::kXmppGroupContactMembersUpdatedNotification,
            [](ChatUniverse& self, const platform::Notification& note) {
                if (auto group = note.objectAs<ZREndpointProtocol>()) {
                    self.log("members of group " + group->normalizedString() + " stored");
                }
            });

    // Every setting of either property reaches both handlers, which ignore an unchanged value.
    for (const char* property : {"keepAliveInterval", "pushToken"}) {
        propertyObservations_.push_back(parts_.state.addPropertyObserver(property, false, [weak](const auto&) {
            auto self = weak.lock();
            if (!self) return;
            self->onKeepAliveIntervalUpdated();
            self->onPushTokenUpdated();
        }));
    }

    // The group chats get functions instead of the handler and the profile themselves, because
    // world_ and account_ do not exist until bigBang and resetAccount can replace the account.
    // Each call looks up the present one and answers null while there is none.
    groupChats_ = std::make_shared<GroupChats>(GroupChats::Parts{
        parts_.runtime,
        endpoints_,
        parts_.store ? *parts_.store : CoreDataHelper::shared(),
        parts_.operations ? *parts_.operations : mainOperationQueue(),
        [weak]() -> std::shared_ptr<PYXGroupInfoStanzaHandler> {
            auto self = weak.lock();
            return self && self->world_ ? self->world_->groupHandler() : nullptr;
        },
        [weak]() -> std::shared_ptr<const XmppVCardInfo> {
            auto self = weak.lock();
            return self && self->account_ ? self->account_->vCardInfo() : nullptr;
        },
        [weak](const std::string& address) -> std::shared_ptr<ZREndpointProtocol> {
            auto self = weak.lock();
            return self ? self->findOrCreateEndpointForString(address) : nullptr;
        },
    });
}

void ChatUniverse::createMultiplexor() {
    // A multiplexor from an earlier call is stopped before it is replaced, so two connections do
    // not run side by side.
    if (multiplexor_) multiplexor_->stop();
    platform::SrvResolver* dns = parts_.dns;
    if (settings_.serviceHost || !dns) {
        // The hub owns this resolver because the environment is given a reference to it. It is
        // used when the service's host is set, and also when no DNS resolver was supplied.
        noAnswer_ = std::make_unique<NoAnswerResolver>(parts_.runtime.mainQueue);
        dns = noAnswer_.get();
    }
    CommKitMultiplexor::Environment environment{
        parts_.runtime, parts_.transports, *dns, parts_.container.standardUserDefaults(), parts_.applicationState,
        parts_.isReachable,
    };
    environment.relayGeography = parts_.relayGeography;
    environment.setRelayGeography = parts_.setRelayGeography;
    CommKitMultiplexor::Settings settings;
    settings.serviceDomain = settings_.serviceDomain;
    // The host set for the service takes the place of the ordinary fallback host; as the resolver
    // above finds no records, the connection goes there.
    settings.fallbackHost = settings_.serviceHost.value_or(settings_.fallbackHost);
    // A service on a host and port of its own (a local one) is asked for on that port too.
    if (settings_.serviceHost) settings.fallbackPort = settings.askedHostPort = settings_.servicePort;
    multiplexor_ = CommKitMultiplexor::initWithDelegate(weak_from_this(), std::move(environment), std::move(settings));
    // A new multiplexor starts without the app's state, so the proxy, app state, keep-alive
    // interval and push token are copied in here. Afterwards the handlers keep the last three up
    // to date.
    multiplexor_->setProxyString(parts_.state.serverProxyString().value_or(""));
    multiplexor_->setAppState(isInBackground() ? 2 : 0);
    multiplexor_->setKeepAliveInterval(static_cast<uint64_t>(parts_.state.keepAliveInterval()));
    // A missing token becomes empty text. onPushTokenUpdated uses the same rule, so going from no
    // token to an empty one is not taken for a change.
    multiplexor_->setPushToken(parts_.state.pushToken().value_or(""));
    // The handler stays with the server settings. It holds the multiplexor weakly, so it does not
    // keep a replaced one alive, and a call after that one is gone does nothing.
    parts_.serverSettings.setModuleTagsHandler(
        [multiplexor = std::weak_ptr<CommKitMultiplexor>(multiplexor_)](const std::string& tags) {
            if (auto strong = multiplexor.lock()) strong->setModuleTags(tags);
        });

    std::weak_ptr<ChatUniverse> weak = weak_from_this();
    propertyObservations_.push_back(multiplexor_->addPropertyObserver(
        std::string(CommKitStreamHost::kConnectedKey), false, [weak](const platform::PropertyChange& change) {
            auto self = weak.lock();
            if (!self) return;
            const auto& multiplexor = self->multiplexor_;
            // A value that is not a boolean counts as disconnected, like false. The branches that
            // follow sort the disconnects the hub or the app asked for from a real loss, and go
            // from the most specific reason to the general one.
            if (const bool* up = change.newValue.asBool(); up && *up) {
                self->log("connected to " + multiplexor->connectedHost());
            } else if (self->restarting_) {
                self->log("disconnected to log in again");
            } else if (self->stopping_) {
                self->log("disconnected: the app is stopping");
            } else if (multiplexor->stopped()) {
                self->log("disconnected: the connection was stopped");
            } else {
                self->log("the connection to the service was lost; reconnecting");
            }
        }));
}

// --- Start-up ---

std::shared_ptr<XmppAccount> ChatUniverse::newAccount() {
    // The address is the client id as it stands at this moment, joined to the service domain; a
    // caller that wants a new address must change the id first.
    auto account = XmppAccount::initWithUsername(parts_.runtime, parts_.state.fullClientID() + "@" + settings_.serviceDomain,
                                                 0, 0, ZRUUID::init(), nullptr, parts_.archive);
    return account;
}

void ChatUniverse::bigBang() {
    // A second call does nothing, so the account is not loaded again and the main world is not
    // started twice.
    if (bigBangDone_) return;
    bigBangDone_ = true;
    adWorld();
    auto account = XmppAccount::accountFromUrl(parts_.runtime, accountCacheFileURL_, parts_.archive);
    if (account) {
        log("account loaded: " + account->accountUsername());
    } else {
        account = newAccount();
        // Saved at once, so that the next launch can load this account from the cache instead of
        // making another.
        account->save();
        log("account created: " + account->accountUsername());
    }
    createAndStartXmppWorldforAccount(account);
    // Set after the main world has started. Callbacks that run during the start can find no
    // account, which is why the link functions and loginAttributes check for it.
    account_ = std::move(account);
    supplementalWorld();
    tagWorld();
    if (parts_.startCallHistory) parts_.startCallHistory();
    // Last, because the group chats ask for the main world's group handler and the account's
    // profile, and both are in place only now.
    groupChats_->start();
}

void ChatUniverse::createAndStartXmppWorldforAccount(const std::shared_ptr<XmppAccount>& account) {
    std::weak_ptr<ChatUniverse> weak = weak_from_this();
    // Starts before the stream is made, so the time measured covers the whole connection. The
    // first onStreamReady ends it; if none comes within kWatchdogSeconds, the slow connection is
    // reported as an event.
    timers_.watchBegin(kWatchdogTimerName, kWatchdogSeconds, [weak] {
        if (auto self = weak.lock()) self->trackEvent("multiplexor_connection_more_than_5_sec");
    });
    auto stream = multiplexor_->createMultiplexedStreamWithAccount(account);
    // The hub registers for "failure" stanzas, which bring refused logins, and for the stream's
    // readiness. Both go in weakly, so the stream does not own the hub.
    stream->addStanzaHandler(std::weak_ptr<CommKitElementalStreamStanzaDelegate>(shared_from_this()), "failure");
    stream->addConnectivityDelegate(std::weak_ptr<CommKitElementalStreamConnectivityDelegate>(shared_from_this()));
    world_ = AppWorld::initWithStream(stream, worldParts());

    auto authenticator = parts_.makeAuthenticator ? parts_.makeAuthenticator() : nullptr;
    // With a jingle handler the authenticator goes there first and the multiplexor takes back the
    // one the handler holds, so both work with the same. Without a handler the multiplexor gets it
    // directly, or null when no maker was supplied.
    if (auto jingle = world_->rtpJingleHandler()) {
        jingle->setAuthenticator(std::move(authenticator));
        multiplexor_->setAuthenticator(jingle->authenticator());
    } else {
        multiplexor_->setAuthenticator(std::move(authenticator));
    }
    // The media engine is joined to the call handlers before the world starts, so it is in place
    // when the first call traffic can arrive.
    if (parts_.joinMediaEngine) parts_.joinMediaEngine(world_->rtpCallHandler(), world_->rtpJingleHandler(), shared_from_this());
    log("main world started on the main stream");
    world_->start();
}

// Builds the functions through which the main world's handlers reach the hub, the account and the
// user interface. They look up the account at each call instead of capturing it, so after
// resetAccount they work with the new one.
AppWorld::Parts ChatUniverse::worldParts() {
    std::weak_ptr<ChatUniverse> weak = weak_from_this();
    auto shell = parts_.shell;
    PYXGroupInfoStanzaHandler::Links groups{
        [weak]() -> std::optional<int64_t> {
            auto self = weak.lock();
            if (!self || !self->account_) return std::nullopt;
            return self->account_->smsCutoff();
        },
        {},
        [weak]() -> std::shared_ptr<ZREndpointProtocol> {
            auto self = weak.lock();
            auto profile = self && self->account_ ? self->account_->vCardInfo() : nullptr;
            // Without a profile the user's own address is not known yet, so there is no endpoint
            // for the user either.
            if (!profile) return nullptr;
            return self->findOrCreateEndpointForString(profile->guidString());
        },
        [weak](const std::string& address) -> std::shared_ptr<ZREndpointProtocol> {
            auto self = weak.lock();
            return self ? self->findOrCreateEndpointForString(address) : nullptr;
        },
        [weak](const std::string& groupGuid, const std::vector<GroupMemberInfo>& members) {
            if (auto self = weak.lock()) self->groupChats_->updateGroupMembers(groupGuid, members);
        },
    };
    GDPRStanzaHandler::Links consent{
        [weak] {
            auto self = weak.lock();
            // True once in a hub's life: the first call sets the flag, and later calls, or a call
            // after the hub is gone, answer false.
            if (!self || self->gdprNotificationSeen_) return false;
            self->gdprNotificationSeen_ = true;
            return true;
        },
        [shell] { return shell && shell->isNormalScreenMode(); },
        [shell](bool requested) {
            if (shell) shell->setGdprScreenRequested(requested);
        },
        [shell] {
            if (shell) shell->requestGdprConsent();
        },
    };
    // A missing call-manager check counts as idle. The application state and the user defaults are
    // captured by reference, so they must outlive the world that holds these links.
    UpdateAppleUserIdStanzaHandler::Links appleUserId{
        [&applicationState = parts_.applicationState] { return applicationState.isActive(); },
        [isIdle = parts_.isCallManagerIdle] { return !isIdle || isIdle(); },
        [weak] {
            auto self = weak.lock();
            return self && self->multiplexor_->logged();
        },
        [&defaults = parts_.container.standardUserDefaults()] { return ThirdPartyRegAppleAdapter::storedUserId(defaults); },
        [shell](const std::string& title, const std::string& message, std::function<void()> dismissed) {
            if (shell) shell->showAlert(title, message, std::move(dismissed));
        },
        parts_.authenticateWithApple,
        [weak](std::string_view event) {
            if (auto self = weak.lock()) self->trackEvent(event);
        },
    };
    // Starts from the messaging links given in Parts and then replaces the two cutoff functions,
    // so whatever Parts held for those two has no effect.
    XmppBlockSipMessaging::Links messaging = parts_.messaging;
    messaging.smsCutoff = [weak]() -> std::optional<int64_t> {
        auto self = weak.lock();
        if (!self || !self->account_) return std::nullopt;
        return self->account_->smsCutoff();
    };
    messaging.setSmsCutoff = [weak](int64_t cutoff) {
        // A cutoff that arrives while there is no account is dropped.
        auto self = weak.lock();
        if (self && self->account_) self->account_->setSmsCutoff(cutoff);
    };
    PYXPurchaseStanzaHandler::Links purchases{
        [weak, &serverSettings = parts_.serverSettings] {
            auto self = weak.lock();
            auto profile = self && self->account_ ? self->account_->vCardInfo() : nullptr;
            // The threshold is read from the server settings at each call, so a newly received
            // configuration counts at once. Without a profile, outbound counts as not selected.
            return CreditsBalance::Context{serverSettings.lowCreditsThreshold(),
                                           profile != nullptr && profile->isOutboundSelected()};
        },
        [weak](const std::string& dest) -> std::optional<std::string> {
            auto self = weak.lock();
            // Uses the look-up that does not create, since asking for a name should not leave a
            // temporary contact behind. An unknown address, or a contact without a valid name,
            // gives none.
            auto endpoint = self ? self->findExistingEndpointForString(dest) : nullptr;
            auto contact = endpoint ? endpoint->contact() : nullptr;
            if (!contact || !contact->containsValidName()) return std::nullopt;
            return contact->name();
        },
        [](const std::string& event) { EventLogger::trackEvent(event, std::nullopt, EventLogger::kToTracker); },
    };
    // The values are matched by position, so their order has to follow the declaration of
    // AppWorld::Parts.
    return AppWorld::Parts{parts_.runtime,
                           settings_.namespaces,
                           std::move(groups),
                           std::move(consent),
                           std::move(appleUserId),
                           parts_.makeJingleHandler,
                           parts_.makeCallHandler,
                           parts_.makeCallLogHandler,
                           parts_.makeVoicemailHandler,
                           parts_.makeRegistrationHandler,
                           std::move(purchases),
                           std::move(messaging)};
}

std::shared_ptr<AdWorld> ChatUniverse::adWorld() {
    if (!adWorld_) {
        // Stored before the set-up hook runs, so a hook that calls adWorld() again gets this world
        // and does not make a second one.
        adWorld_ = std::make_shared<AdWorld>(worldStream(AdWorld::kStreamIndex, "ad"));
        if (parts_.setUpAdWorld) parts_.setUpAdWorld(adWorld_);
    }
    return adWorld_;
}

// Made on first use and then kept; its stored data goes to the "Tags" folder of the app group's
// container.
std::shared_ptr<TagWorld> ChatUniverse::tagWorld() {
    if (!tagWorld_) {
        tagWorld_ = std::make_shared<TagWorld>(worldStream(TagWorld::kStreamIndex, "tag"),
                                               parts_.container.appGroupContainerURL({"Tags"}));
    }
    return tagWorld_;
}

std::shared_ptr<SupplementalWorld> ChatUniverse::supplementalWorld() {
    if (!supplementalWorld_) {
        supplementalWorld_ = std::make_shared<SupplementalWorld>(
            worldStream(SupplementalWorld::kStreamIndex, "supplemental"), settings_.namespaces);
    }
    return supplementalWorld_;
}

// Shared by the ad, tag and supplemental worlds: fetches the multiplexor's stream for the index
// and attaches a follower that logs when it becomes ready. It needs multiplexor_, so it cannot run
// before createMultiplexor.
std::shared_ptr<CommKitElementalStream> ChatUniverse::worldStream(int8_t index, const std::string& world) {
    auto stream = multiplexor_->elementalStreamWithIndex(index);
    const std::string where = "stream " + std::to_string(index);
    auto follower = std::make_shared<StreamLog>(weak_from_this(), world + " world's " + where);
    stream->addConnectivityDelegate(follower);
    // Keeps the follower alive for as long as the hub, so readiness after a reconnect is logged
    // too.
    streamLogs_.push_back(std::move(follower));
    log(world + " world made on " + where);
    return stream;
}

void ChatUniverse::shutDown() {
    // Set before anything stops, so that the disconnect that follows is logged as the app stopping
    // and not as a lost connection. The world stops first, while the multiplexor it runs on is
    // still there.
    stopping_ = true;
    if (world_) world_->stop();
    if (multiplexor_) multiplexor_->stop();
}

void ChatUniverse::restartConnection() {
    // The flag is up only while restart() runs. The observer of the connected state reads it to
    // log the disconnect as intended.
    restarting_ = true;
    multiplexor_->restart();
    restarting_ = false;
}

void ChatUniverse::resetAccount() {
    // The order counts: the id is reset before newAccount reads the client id for the new address.
    parts_.state.resetVormelianId();
    auto account = newAccount();
    // The running stream switches to the new account, and only then is the account saved and put
    // in place of the old one. Before bigBang there is no world, and those last two steps are all
    // that happens.
    if (world_ && world_->stream()) world_->stream()->updateAccount(account);
    account->save();
    account_ = std::move(account);
}

// --- Endpoints ---

std::shared_ptr<ZREndpointProtocol> ChatUniverse::findExistingEndpointForString(
    const std::optional<std::string>& text) const {
    // Absent text is looked up as an empty address.
    const std::string address = text.value_or(std::string());
    if (CUtilPhoneNumberFormatter::isPhoneNumberAddress(address)) {
        // The number is normalized first, so that different spellings of one number lead to the
        // same endpoint.
        return endpoints_.nmEndpointForPhoneString(endpoints_.formatter().normalizeNumber(address));
    }
    return endpoints_.guidForString(address);
}

std::shared_ptr<ZREndpointProtocol> ChatUniverse::findOrCreateEndpointForString(const std::optional<std::string>& text,
                                                                                std::shared_ptr<ZRContactFields> fields,
                                                                                bool isGroup) {
    if (auto existing = findExistingEndpointForString(text)) return existing;
    const std::string address = text.value_or(std::string());
    // Phone numbers are tested before isGroup, so a phone address gives a phone contact even when
    // a group was asked for. `fields` is used only for the last kind, a contact with a guid, and
    // is ignored for phones and groups.
    if (CUtilPhoneNumberFormatter::isPhoneNumberAddress(address)) {
        return endpoints_.tempContactEndpointForPhone(endpoints_.formatter().normalizeNumber(address));
    }
    if (isGroup) return groupChats_->tempContactEndpointFor(address);
    return endpoints_.tempContactEndpointForGuid(address, std::move(fields));
}

// --- Multiplexor delegate ---

std::string ChatUniverse::loginAttributes() {
    // Facts that may be missing, such as the vendor identifier or the analytics instance id, go
    // out as empty text, so their absence does not stop the login.
    auto& device = parts_.device;
    CommKitLoginDeviceAttributes attributes;
    attributes.machineName = device.machineName();
    attributes.osVersion = device.osVersion();
    attributes.appVersion = CUtilAppInfo::appVersion();
    attributes.fullClientID = parts_.state.fullClientID();
    attributes.identifierForVendor = device.cachedIdentifierForVendor().value_or("");
    attributes.advertisingIdentifier = device.advertisingIdentifier();
    attributes.appInstanceId = GAAdapter::appInstanceId(analytics_).value_or("");
    attributes.advertisingTrackingEnabled = device.isAdvertisingTrackingEnabled();
    attributes.timeZoneOffset = device.timeZoneOffset();
    attributes.localeIdentifier = device.localeIdentifier();
    attributes.screenScale = device.screenScale();
    attributes.carrierName = device.carrierName();
    attributes.paidSubActive = parts_.state.paidSubActive();
    // Consent data comes from the profile. Until there is an account with one, these two
    // attributes keep the defaults of the attributes type.
    if (auto profile = account_ ? account_->vCardInfo() : nullptr) {
        attributes.eeaStatus = static_cast<int>(profile->eeaStatus());
        attributes.gdprConsentString = profile->gdprConsentString().value_or("");
    }
    return attributes.text();
}

std::string ChatUniverse::pushAttributes() {
    auto& state = parts_.state;
    std::string out = "<push kind=\"iOS\" duration=\"5184000\"><token>";
    // Tokens and sound names are escaped because they are free text inside XML; an ampersand in a
    // ringtone's name would otherwise break the document. A missing token leaves its element empty
    // instead of leaving it out.
    appendXmlEscaped(out, state.regularPushToken().value_or(""));
    out += "</token><token-voip>";
    appendXmlEscaped(out, state.pushToken().value_or(""));
    out += "</token-voip><remind>1</remind><env>vormelian_mixed_prod</env><tones><ring>";
    appendXmlEscaped(out, state.ringtone());
    out += "</ring><text>";
    appendXmlEscaped(out, state.incomingTextSound());
    out += "</text><summary-only>";
    out += state.showOnlyNotificationMessageSummary() ? "true" : "false";
    out += "</summary-only></tones></push>";
    return out;
}

void ChatUniverse::didReceiveConfigForModule(const std::string& module, const std::string& tag, const Bytes& body) {
    log("configuration module \"" + module + "\" received");
    parts_.serverSettings.handleConfigModule(module, tag, body);
}

// --- Streams ---

void ChatUniverse::onStreamReady(CommKitElementalStream& stream) {
    log("main stream ready as " + (stream.jid() ? stream.jid()->description() : std::string("(no address)")));
    // Later calls come from reconnects and are only logged; the watchdog measures the first
    // connection alone.
    if (firstStreamReadySeen_) return;
    firstStreamReadySeen_ = true;
    timers_.watchEnd(kWatchdogTimerName);
}

void ChatUniverse::handleStanza(const std::shared_ptr<ZRStanza>& stanza) {
    // Only a "failure" whose first child is "not-authorized" counts as a refused login; other
    // failures leave the counter as it is.
    if (!stanza || stanza->name() != "failure") return;
    auto reason = stanza->firstChild();
    if (!reason || reason->name() != "not-authorized") return;
    // Counts down from the start value. With a start of 3, the first two refusals leave 2 and 1
    // and log in again, and the third reaches 0 and goes on to ask the user.
    --notAuthorizedCounter_;
    if (notAuthorizedCounter_ != 0) {
        log("the service refused the login (not authorized); logging in again");
        trackEvent("not_authorized");
        restartConnection();
        return;
    }
    if (notAuthorizedAlertShown_) return;
    notAuthorizedAlertShown_ = true;
    log("the service refused the login " + std::to_string(kNotAuthorizedCounterStart) +
        " times (not authorized); asking the user to log in again");
    trackEvent("not_authorized_exit");
    showNotAuthorizedAlert();
}

void ChatUniverse::showNotAuthorizedAlert() {
    if (!parts_.shell) return;
    const auto& strings = endpoints_.strings();
    std::weak_ptr<ChatUniverse> weak = weak_from_this();
    parts_.shell->showErrorDialog(strings.localizedString("Login Failed"),
                                  strings.localizedString("Your account is not authorized. Please log in again."), true,
                                  [weak](bool) {
                                      // The dialog can stay open for long, so the hub is looked up
                                      // again when it closes. The connection is stopped before the
                                      // app is asked to suspend, so no further login is tried in
                                      // between.
                                      auto self = weak.lock();
                                      if (!self) return;
                                      self->multiplexor_->stop();
                                      if (self->parts_.shell) self->parts_.shell->suspendAndExit();
                                  });
}

// --- What the hub follows ---

bool ChatUniverse::isInBackground() const { return parts_.applicationState.isBackgrounded(); }

void ChatUniverse::processOnAppBecomeActive() {
    log("the app came to the foreground");
    auto stored = APNStoredPayload::stored(parts_.container.appUserDefaults());
    std::optional<std::string> host;
    // The stored push names a host only while it is still active by the runtime's clock. An
    // expired push, or a host code that gives no name, falls back to the ordinary start below.
    if (stored && stored->isActive(parts_.runtime.clock)) host = proxyHost(stored->hostString(), settings_.serviceDomain);
    if (host) {
        log("connecting to the host of the last push, " + *host);
        multiplexor_->connectToHostString(*host);
    } else {
        multiplexor_->start();
    }
    multiplexor_->setAppState(0);
}

void ChatUniverse::onKeepAliveIntervalUpdated() {
    multiplexor_->setKeepAliveInterval(static_cast<uint64_t>(parts_.state.keepAliveInterval()));
}

void ChatUniverse::onPushTokenUpdated() {
    const std::string token = parts_.state.pushToken().value_or("");
    // This handler also runs when the keep-alive interval is set. Without the comparison, such a
    // change would restart the connection for nothing.
    if (token == multiplexor_->pushToken()) return;
    multiplexor_->setPushToken(token);
    // In the background the multiplexor has the new token but the connection is left alone; the
    // token goes out with the next login.
    if (isInBackground()) return;
    log("the VoIP push token changed; logging in again with it");
    restartConnection();
}

void ChatUniverse::updateRegularPushToken(const Bytes& token) {
    std::string text = platform::Crypto::base64Encode(token);
    // The token is kept and compared as base64 text, so a system that registers the same token
    // again at launch causes no new login.
    if (parts_.state.regularPushToken() == text) return;
    // Stored before the background check, so pushAttributes sends the new token at the next login
    // even when no restart follows now.
    parts_.state.setRegularPushToken(std::move(text));
    if (isInBackground()) return;
    log("the push token changed; logging in again with it");
    restartConnection();
}

void ChatUniverse::processFirstLiveEvent() {
    // The check also records the running version, so it is not a plain question and should be made
    // once per report.
    if (!checkInstallOrUpgradeState()) return;
    const auto& previous = parts_.state.previousVersion();
    log(previous ? "upgraded from " + *previous + ": reporting it" : std::string("first launch: reporting the install"));
    supplementalWorld()->handler()->sendInstallOrUpgradeForVersion(CUtilAppInfo::appVersion(), previous);
}

bool ChatUniverse::checkInstallOrUpgradeState() {
    const auto& previous = parts_.state.previousVersion();
    // Any difference counts, a step back to an older version included. A missing previous version
    // means a first launch.
    if (previous && *previous == CUtilAppInfo::appVersion()) return false;
    // A value of 1 is left as it is; everything else becomes 2.
    if (parts_.state.onboardingSpecialDeck() != 1) parts_.state.setOnboardingSpecialDeck(2);
    parts_.state.updatePreviousVersion();
    return true;
}

void ChatUniverse::processServerMessage(const std::string& text) {
    log("server message: " + text);
    // Texts that contain "purchase" anywhere are logged but not shown to the user, and the same
    // goes for empty ones or when there is no shell.
    if (text.empty() || text.find("purchase") != std::string::npos || !parts_.shell) return;
    parts_.shell->showErrorDialog(endpoints_.strings().localizedString("Server Error"), text, true, nullptr);
}

// --- Diagnostics ---

void ChatUniverse::log(const std::string& line) const {
    if (parts_.log) parts_.log(line);
}

void ChatUniverse::trackEvent(std::string_view name) const {
    // The hub passes its own analytics object as the sink, so events reach the one given in Parts
    // when there is one.
    EventLogger::trackEvent(name, std::nullopt, EventLogger::kToAnalytics, EventLogger::Sinks{analytics_, {}});
}

}  // namespace qv
