#include "apps/quenvora/AppDelegate.h"

#include <algorithm>
#include <iterator>
#include <set>
#include <sstream>
#include <tuple>
#include <variant>

#include "account/screens/SharingInfoPresenter.h"
#include "apps/quenvora/AdsCoordinator.h"
#include "apps/quenvora/AppSounds.h"
#include "apps/quenvora/BlockListCoordinator.h"
#include "apps/quenvora/CallScreensCoordinator.h"
#include "apps/quenvora/ContactsCoordinator.h"
#include "apps/quenvora/KeypadCoordinator.h"
#include "apps/quenvora/LinksCoordinator.h"
#include "apps/quenvora/MainScreenCoordinator.h"
#include "apps/quenvora/MainTabContents.h"
#include "apps/quenvora/MessagesCoordinator.h"
#include "apps/quenvora/NotificationsCoordinator.h"
#include "apps/quenvora/OnboardingCoordinator.h"
#include "apps/quenvora/PasscodeCoordinator.h"
#include "apps/quenvora/PermissionsCoordinator.h"
#include "apps/quenvora/RecentsCoordinator.h"
#include "apps/quenvora/RegistrationCoordinator.h"
#include "apps/quenvora/SettingsCoordinator.h"
#include "apps/quenvora/TrackingCoordinator.h"
#include "calls/activity/DynamicIslandHelper.h"
#include "calls/screens/PostCallActionsViewController.h"
#include "calls/screens/PostCallRatingViewController.h"
#include "contacts/screens/ContactScreens.h"
#include "contacts/screens/LimitedContactAccessPickerButton.h"
#include "foundation/CUtilSimpleDateFormatter.h"
#include "foundation/QVRNStrings.h"
#include "foundation/views/ScreenRecorder.h"
#include "foundation/views/SignedInProfile.h"
#include "messaging/model/Message.h"
#include "platform/ui/Storyboard.h"
#include "session/SKReachability.h"
#include "settings/Blacklist.h"
#include "shell/App.h"
#include "shell/AppBadgeHelper.h"
#include "shell/NotificationSideChannel.h"
#include "shell/ToasterHelper.h"
#include "shell/VCPresentationManager.h"

namespace qv {

namespace {

namespace ui = platform::ui;

std::string nameOf(const std::shared_ptr<ZREndpointProtocol>& endpoint) {
    return endpoint ? endpoint->normalizedString() : std::string("(nobody)");
}

}  // namespace

AppDelegate::Made AppDelegate::launch(Parts parts, Options options) {
    auto delegate = std::make_unique<AppDelegate>(ConstructionKey(), std::move(parts), std::move(options));
    if (auto error = delegate->didFinishLaunching()) return {nullptr, *error};
    return {std::move(delegate), {}};
}

AppDelegate::AppDelegate(ConstructionKey, Parts parts, Options options)
    : parts_(std::move(parts)), options_(std::move(options)), center_(parts_.app.runtime.mainQueue) {
    center_.setAuthorizationAnswer(options_.allowNotifications);
}

AppDelegate::~AppDelegate() {
    *alive_ = false;
    // The screens end with the app, first: they hold parts of it (the contacts' back end, the
    // store) that go below.
    if (app_) app_->closeWindow();
    // The app's queues may outlive it (the flow manager is shared, the operation queue may be the
    // process's): what waits on them, or an answer still on its way, must not reach the app.
    if (flow_) flow_->permissionQueue().cancelAllOperations();
    if (headless_) headless_->operations().cancelAllOperations();
    sideChannel_.reset();
    notifications_.reset();
    // The calls outlive their screens, which reach back into them.
    if (headless_) headless_->calls().setScreens(nullptr);
    if (options_.app.sharedHub && VCPresentationManager::instance() == presentation_) VCPresentationManager::setInstance(nullptr);
}

void AppDelegate::stop() {
    // As the platform tells an app that is about to end.
    if (headless_) parts_.app.runtime.notificationCenter.post(DynamicIslandHelper::kWillTerminateNotification);
    if (headless_) headless_->stop();
}

uint16_t AppDelegate::notificationPort() const { return sideChannel_ ? sideChannel_->port() : 0; }

void AppDelegate::say(const std::string& line) const {
    if (parts_.app.log) parts_.app.log(line);
}

std::optional<std::string> AppDelegate::didFinishLaunching() {
    auto& runtime = parts_.app.runtime;
    std::weak_ptr<bool> alive = alive_;
    // The notification hooks of the subsystems reach the objects made later in the start-up.
    HeadlessApp::Parts appParts = parts_.app;
    appParts.incomingMessage = [this, alive](const std::shared_ptr<Message>& message) {
        if (alive.expired() || !notifications_ || !headless_) return;
        auto& context = headless_->messaging();
        LocalNotificationManager::IncomingMessage incoming{message->endpoint(context), nullptr, message->bodyText(), {}};
        incoming.message = message;
        if (auto hub = headless_->hub()) incoming.fromToEndpoint = hub->findOrCreateEndpointForString(message->fromto());
        // The picture lands in the message's own file once downloaded, while the message is kept.
        incoming.attachmentAddress = message->attachmentRemoteURL();
        if (auto attachments = context.attachments(); attachments && incoming.attachmentAddress) {
            if (auto file = attachments->localURLForFile(message->guid())) incoming.attachmentFile = *file;
        }
        incoming.messageExists = [messaging = std::weak_ptr<MessagingContext>(headless_->messaging().shared_from_this()),
                                  guid = message->guid()] {
            auto current = messaging.lock();
            return current && Message::messageForGUID(*current, guid) != nullptr;
        };
        notifications_->handleIncomingMessageFor(incoming);
        if (pushes_) pushes_->reportNotification(LocalNotificationManager::kMessageRequest);
    };
    appParts.notificationsAuthorized = [this, alive] {
        return !alive.expired() && notifications_ && notifications_->authStatus() == LocalNotificationAuthStatus::authorized;
    };
    appParts.missedCallToast = [this, alive](const ForwardedSipEvent& event) {
        if (alive.expired() || !mainScreen_) return;
        mainScreen_->toaster().showMissedCallToast(event.phone);
    };
    appParts.missedCallNotification = [this, alive](const ForwardedSipEvent& event) {
        if (alive.expired() || !notifications_) return;
        notifications_->showMissedCallNotification(event.phone, event.callerLocation);
        if (pushes_) pushes_->reportNotification(LocalNotificationManager::kMissedCallRequest);
    };
    // The service's consent request goes through the permission queue: at once in the normal
    // screens, else once the sign-up's start-up requests run.
    appParts.isNormalScreenMode = [this, alive] {
        return !alive.expired() && flow_ && flow_->screenMode() == FlowManager::ScreenMode::normal;
    };
    appParts.setGdprScreenRequested = [this, alive](bool requested) {
        if (!alive.expired() && permissions_) permissions_->setGdprScreenRequested(requested);
    };
    appParts.requestGdprConsent = [this, alive] {
        if (!alive.expired() && permissions_) permissions_->requestGdprConsent();
    };
    // The session's dialogs and alerts are the flow manager's and the presentation queue's; its
    // exit is the application's.
    appParts.showErrorDialog = [this, alive](const std::string& title, const std::string& message, bool showContact,
                                             std::function<void(bool)> completion) {
        if (alive.expired() || !flow_) return completion ? completion(false) : void();
        // The session does not tell the answers apart: it hears once the dialog is done.
        flow_->showErrorDialogWithTitle(title, message, showContact, std::nullopt, {}, std::nullopt, [completion] {
            if (completion) completion(false);
        });
    };
    appParts.showAlert = [this, alive](const std::string& title, const std::string& message, std::function<void()> dismissed) {
        if (alive.expired() || !presentation_) return dismissed ? dismissed() : void();
        presentation_->showAlertWithTitle(title, message, std::move(dismissed));
    };
    appParts.suspendAndExit = [this, alive] {
        if (!alive.expired() && flow_) flow_->suspendAndExit();
    };
    appParts.openHouseAdOffer = [this, alive](HouseAdOffer offer) {
        if (alive.expired() || !flow_) return;
        switch (offer) {
            case HouseAdOffer::noAds: return flow_->changeDetailToScreenWithIdentifier("SettingsNoAdsViewController");
            case HouseAdOffer::burner: return flow_->changeDetailToScreenWithIdentifier("SettingsBurnNumberViewController");
            case HouseAdOffer::vormelianPlus: return flow_->changeDetailToVormelianPlus();
            case HouseAdOffer::unlimitedCalls: return flow_->changeDetailToScreenWithIdentifier("SettingsUnlimitedCallsViewController");
        }
    };
    // The analytics adapter first, then the objects of the subsystems up to the session hub,
    // which is not started yet.
    if (options_.screens) {
        // Before any screen shows, so the first one is written too; two pixels a point keep the
        // pictures sharp and small.
        std::string error;
        screens_ = ScreenRecorder::make(parts_.application, {*options_.screens, 2, [this](const std::string& line) { say(line); }}, error);
        if (!screens_) return error;
    }
    prepareAds(appParts);
    auto made = HeadlessApp::create(std::move(appParts), options_.app);
    if (!made.app) return made.error;
    headless_ = std::move(made.app);
    dates_ = std::make_shared<const CUtilSimpleDateFormatter>(parts_.app.runtime.clock, StringTable::main(),
                                                              headless_->calendar());
    ads_->wire(*headless_);
    {
        NotificationsCoordinator::Parts notes{parts_.app, *headless_, options_.app, parts_.application, center_, alive_};
        notes.log = [this](const std::string& line) { say(line); };
        pushes_ = std::make_unique<NotificationsCoordinator>(std::move(notes));
    }
    if (options_.extension) pushes_->runServiceExtension(*options_.extension);
    buildFlow();

    std::optional<std::string> failure;
    const std::vector<std::pair<std::string_view, std::function<void()>>> helpers{
        {"SKReachability",
         [this] {
             if (!parts_.app.isReachable) SKReachability::shared();
         }},
        {"PinCodeHelper", [this] { buildPinLock(); }},
        {"AppBadgeHelper",
         [this, &runtime] {
             badge_ = AppBadgeHelper::create({runtime, headless_->container().appUserDefaults(), parts_.application,
                                              [state = &headless_->state()] { return state->currentTab(); }});
         }},
        {"LocalNotificationManager",
         [this, &runtime, &failure] {
             std::weak_ptr<ChatUniverse> hub = headless_->hub();
             EndpointLookup lookup{[hub](const std::string& address) -> std::shared_ptr<ZREndpointProtocol> {
                                       auto universe = hub.lock();
                                       return universe ? universe->findOrCreateEndpointForString(address) : nullptr;
                                   },
                                   [hub](const std::string& group) -> std::shared_ptr<ZREndpointProtocol> {
                                       auto universe = hub.lock();
                                       return universe ? universe->findOrCreateEndpointForString(group, nullptr, true) : nullptr;
                                   }};
             std::weak_ptr<VCPresentationManager> presentation = presentation_;
             RegularPushHelper::Parts push{
                 runtime,
                 lookup,
                 flow_,
                 [presentation](std::function<void()> task) {
                     if (auto manager = presentation.lock()) return manager->dismissUnknownOrPostCallTopViewControllerIfPresented(std::move(task));
                     task();
                 },
                 [hub](const std::string& host) {
                     auto universe = hub.lock();
                     if (universe && universe->multiplexor()) universe->multiplexor()->connectToHostString(host);
                 },
                 options_.app.hub.serviceDomain,
                 [&analytics = parts_.app.analytics](std::string_view name, platform::Value::Map info) {
                     analytics.logEvent(std::string(name), std::move(info));
                 }};
             LocalNotificationManager::Toasts toasts{
                 [this](const LocalNotificationManager::IncomingMessage& message) {
                     say("the message toast for " + nameOf(message.endpoint));
                     mainScreen_->toaster().showMessageToast(message);
                 },
                 [this](const std::string& voicemailId, const std::string& number) {
                     say("the voicemail toast for " + number);
                     mainScreen_->toaster().showVoicemailToast(voicemailId, number);
                 }};
             LocalNotificationManager::Parts notificationParts{
                 runtime, center_, headless_->container().appUserDefaults(), headless_->state(),
                 [&application = parts_.application] { return application.applicationState() == ui::Application::State::Active; },
                 [this] { center_.registerForRemoteNotifications(); }, std::move(push), std::move(toasts)};
             notificationParts.unknownPersonPicture = [model = headless_->contactModel()]() -> ui::PictureRef {
                 auto& draw = model->tables()->initialsPicture;
                 return draw ? draw(ZRContactFields(), true, false) : nullptr;
             };
             if (options_.app.sharedHub) notificationParts.trackPushOn = [] { QBTracker::trackAppEvent(QBAppEventType::pushStatus); };
             notifications_ = LocalNotificationManager::create(std::move(notificationParts));
             notifications_->refreshAuthStatus();
             if (options_.notificationPort) {
                 sideChannel_ = NotificationSideChannel::open(
                     runtime.mainQueue, *options_.notificationPort,
                     [this](NotificationDatagram::Message message) { pushes_->received(std::move(message)); },
                     [this](const std::string& reason) { pushes_->refused(reason); });
                 if (!sideChannel_) failure = "cannot open the notification port " + std::to_string(*options_.notificationPort);
             }
         }},
        {"PurchaseHelper",
         [this, &runtime] {
             // The store's receipt lies beside the app's own files; its folder must exist for the
             // store to write a purchase into it, or no purchase could ever be verified.
             const auto storeKit = *headless_->container().containerURL() / "StoreKit";
             std::error_code madeError;
             std::filesystem::create_directories(storeKit, madeError);
             store_ = std::make_unique<platform::AppStore>(storeKit / "receipt");
             std::weak_ptr<ChatUniverse> hub = headless_->hub();
             PurchaseHelper::Parts purchases{runtime, *store_,
                                             [settings = &headless_->serverSettings()] {
                                                 return PurchaseGroups{settings->creditsGroupID(), settings->burnGroupID(),
                                                                       settings->noAdsGroupID(), settings->unlimitedCallsGroupID(),
                                                                       settings->vormelianPlusGroupID()};
                                             },
                                             [hub]() -> std::shared_ptr<PYXPurchaseStanzaHandler> {
                                                 auto universe = hub.lock();
                                                 return universe && universe->world() ? universe->world()->purchaseHandler() : nullptr;
                                             },
                                             headless_->operations(),
                                             [hub] {
                                                 auto universe = hub.lock();
                                                 auto profile = universe && universe->account() ? universe->account()->vCardInfo() : nullptr;
                                                 return profile && profile->isMainActive();
                                             }};
             purchases.analyticsEvent = [&analytics = parts_.app.analytics](const std::string& name, const platform::Value::Map& info) {
                 analytics.logEvent(name, info);
             };
             purchases.showPaymentsDisabled = [presentation = std::weak_ptr<VCPresentationManager>(presentation_)] {
                 if (auto queue = presentation.lock()) {
                     queue->showAlertWithTitle("", QVRNStrings::shared().notAllowedToPurchase(), std::function<void()>{});
                 }
             };
             purchases_ = PurchaseHelper::make(std::move(purchases));
         }},
        {"ChatUniverse", [this] { headless_->start(); }},
    };
    app_->didFinishLaunching(helpers, flow_);
    if (failure) return failure;

    followBlockList();
    // The life-cycle callbacks as the service's tracker's app events (the program's tracker only).
    if (options_.app.sharedHub) {
        const std::pair<const char*, QBAppEventType> events[] = {
            {ui::Application::willResignActiveNotification, QBAppEventType::deactivate},
            {ui::Application::didEnterBackgroundNotification, QBAppEventType::background},
            {ui::Application::willEnterForegroundNotification, QBAppEventType::foreground},
            {ui::Application::didBecomeActiveNotification, QBAppEventType::activate}};
        for (const auto& [name, type] : events) {
            observers_.push_back(runtime.notificationCenter.addObserver(
                name, nullptr, [type = type](const platform::Notification&) { QBTracker::trackAppEvent(type); }));
        }
    }

    // What the user sees of the notifications: each one the app posts, and the badge.
    std::weak_ptr<bool> watching = alive_;
    auto lastBadge = std::make_shared<int>(parts_.application.applicationIconBadgeNumber());
    for (const char* name : {AppBadgeHelper::kNewVoicemailCountNotification, AppBadgeHelper::kMissedCallsCountNotification,
                             AppBadgeHelper::kUnreadMessageCountNotification}) {
        observers_.push_back(runtime.notificationCenter.addObserver(
            name, nullptr, &runtime.mainQueue, [this, watching, lastBadge](const platform::Notification&) {
                if (watching.expired() || parts_.application.applicationIconBadgeNumber() == *lastBadge) return;
                *lastBadge = parts_.application.applicationIconBadgeNumber();
                say("the badge shows " + std::to_string(*lastBadge));
            }));
    }
    // As the platform announces a finished launch (the live activities a killed run left go).
    runtime.notificationCenter.post(DynamicIslandHelper::kDidFinishLaunchingNotification);
    return std::nullopt;
}

void AppDelegate::buildFlow() {
    auto& runtime = parts_.app.runtime;
    VCPresentationManager::Parts presentationParts{runtime, [this]() -> std::shared_ptr<ui::ViewController> {
                                                       return app_ ? app_->rootViewController() : nullptr;
                                                   }};
    // The screens after a call are cleared before navigation from outside the app.
    presentationParts.isTransientScreen = [](const ui::ViewController& screen) {
        return dynamic_cast<const PostCallRatingViewController*>(&screen) || dynamic_cast<const PostCallActionsViewController*>(&screen);
    };
    presentation_ = VCPresentationManager::initInternal(std::move(presentationParts));
    if (options_.app.sharedHub) VCPresentationManager::setInstance(presentation_);
    App::Parts appParts{parts_.application, presentation_};
    appParts.routeURL = [this](const std::string& url) { return links_ && links_->openURL(url); };
    appParts.signInCallbacks = signInURLCallbacks();
    app_ = std::make_unique<App>(std::move(appParts));
    // The schemes the app declares: a link of one of them, opened by anything in the app (an ad,
    // a link in a text or a page, a notification), comes back through the delegate's open-URL entry
    // to the app's own routes, as the system hands it back.
    ownURLs_ = parts_.application.openOwnURLsWith(
        {"qvrn", std::string(QVRNStrings::shareURLScheme())}, [this, alive = std::weak_ptr<bool>(alive_)](const std::string& url) {
            if (!alive.expired() && app_) app_->applicationOpenURL(url);
        });

    FlowManager::Parts flow{runtime, headless_->state(), [this] { return app_->mainWindow(); },
                            [this]() -> std::shared_ptr<const XmppVCardInfo> {
                                auto hub = headless_->hub();
                                return hub && hub->account() ? hub->account()->vCardInfo() : nullptr;
                            },
                            presentation_,
                            [this](const std::optional<std::string>& initialScreen) { return registration_ ? registration_->makeRoot(initialScreen) : nullptr; },
                            [this]() -> std::shared_ptr<ui::ViewController> { return mainScreen_ ? mainScreen_->makeNormalRoot() : nullptr; }};
    if (options_.app.sharedHub) {
        flow.trackAppMode = [](const std::string& action) {
            QBTracker::sharedTracker()->trackActionWithSubCategory("AppMode", action, std::nullopt);
        };
    }
    flow.trackEvent = [&analytics = parts_.app.analytics](std::string_view name, platform::Value::Map info) {
        analytics.logEvent(std::string(name), std::move(info));
    };
    // A store that cannot keep holds the connection down until it keeps again (the session's
    // cut-off and its acknowledgements wait for the store, so the service keeps what it sent).
    flow.stopConnection = [this] {
        auto hub = headless_ ? headless_->hub() : nullptr;
        if (hub && hub->multiplexor()) hub->multiplexor()->hold();
    };
    flow.resumeConnection = [this] {
        auto hub = headless_ ? headless_->hub() : nullptr;
        if (hub && hub->multiplexor()) hub->multiplexor()->release();
    };
    flow.isOutOfSpace = [this](const platform::store::StoreError& error) {
        return headless_ ? headless_->store().isOutOfSpace(error) : CoreDataHelper::isNoSpaceError(error);
    };
    flow.standingStorageError = [this] {
        return headless_ ? headless_->store().standingFailure() : std::nullopt;
    };
    flow.suspendAndExit = [this, &runtime] {
        say("exiting");
        runtime.mainQueue.stop();
    };
    flow.requestStartupPermissions = [this] {
        if (permissions_) permissions_->requestStartupPermissions();
    };
    flow.changeDetailToScreenWithIdentifier = [this](const std::string& identifier) {
        // The settings screens the app has come from their storyboard; others stay placeholders.
        auto storyboard = ui::Storyboard::named("Settings", mainTabs_);
        auto screen = storyboard ? storyboard->instantiateViewController(identifier) : nullptr;
        showDetail(screen ? screen : MainScreenCoordinator::placeholder(identifier, "Opened as " + identifier));
    };
    // The flow manager asks for the call once the session is logged in.
    flow.startCall = [this](const std::shared_ptr<ZREndpointProtocol>& endpoint) {
        if (!endpoint) return;
        say("calling " + nameOf(endpoint) + " back");
        headless_->calls().manager().makeCall(endpoint);
    };
    flow.makeChatScreen = [this, alive = std::weak_ptr<bool>(alive_)]() -> std::shared_ptr<ChatViewController> {
        return alive.expired() || !messages_ ? nullptr : messages_->makeChatScreen();
    };
    // Every URL the app opens passes the application object, which hands the system what the
    // app does not route itself.
    flow.openURL = [this, alive = std::weak_ptr<bool>(alive_)](const std::string& url) {
        if (!alive.expired() && app_) app_->openURL(url, {});
    };
    flow.log = [this](const std::string& line) { say(line); };
    flow.showInviteFriends = [this, alive = std::weak_ptr<bool>(alive_)](int shareType, const std::shared_ptr<ui::View>& view, ui::Rect rect,
                                                                        const std::shared_ptr<ZREndpointProtocol>& endpoint,
                                                                        const std::string& originSource) {
        if (alive.expired() || !links_) return;
        auto window = app_ ? app_->mainWindow() : nullptr;
        auto root = window ? window->rootViewController() : nullptr;
        auto anchor = view ? view : root ? root->view() : nullptr;
        links_->sharing().showInviteFriendsDialog(shareType == 1 ? ShareType::phoneNumber : ShareType::invite, anchor,
                                          endpoint ? std::optional<std::string>(endpoint->normalizedString()) : std::nullopt,
                                          originSource, rect);
    };
    flow.openVoicemails = [this, alive = std::weak_ptr<bool>(alive_)](const std::shared_ptr<ZREndpointProtocol>& caller,
                                                                     const std::optional<std::string>& voicemailId) {
        if (!alive.expired() && mainScreen_) mainScreen_->openVoicemails(caller, voicemailId);
    };
    flow.makeStickerPicker = [this, alive = std::weak_ptr<bool>(alive_)](StickerPickerDelegate::ResultClosure done) {
        return alive.expired() || !messages_ ? nullptr : messages_->makeStickerPicker(std::move(done));
    };
    // The waits for the login the screens ask for.
    std::weak_ptr<ChatUniverse> hub = headless_->hub();
    flow.isReachable = parts_.app.isReachable;
    flow.isLogged = loggedCheck();
    flow.isReady = [hub] {
        auto universe = hub.lock();
        return universe && universe->multiplexor() && universe->multiplexor()->ready();
    };
    hud_ = std::make_unique<ProgressHUD>(parts_.application, parts_.app.timers ? *parts_.app.timers : NamedTimers::shared());
    hud_->setPresentation(presentation_);
    flow.showHUD = [hud = hud_.get()](bool shown) {
        if (shown) return hud->showForRootView();
        hud->hideForRootView();
    };
    // The contact routes open the contact screens. Their block list is one of its own: every
    // instance follows the others' commits, and its requests reach the main world when made.
    ContactScreens::Parts contactParts;
    contactParts.helper = headless_->contacts();
    contactParts.model = headless_->contactModel();
    contactParts.blacklist = BlockListCoordinator::makeList(runtime, *headless_);
    contactParts.hud = hud_.get();
    contactParts.presentation = presentation_;
    contactParts.registry = headless_->didRegistry();
    contactParts.documentsFolder = headless_->privateFolder();
    contactParts.background = &runtime.mainQueue;
    contactParts.appRingTone = [state = &headless_->state()] { return state->tone(VormelianState::Tone::ringtone); };
    contactParts.appTextTone = [state = &headless_->state()] { return state->tone(VormelianState::Tone::incomingTextSound); };
    // A chosen tone plays once, replacing the one before; none stops it. Through the calls' audio
    // manager, the one owner of the app's audio session.
    contactParts.preview = [env = soundEnvironment(parts_.app, headless_->calls()),
                            playing = std::make_shared<std::shared_ptr<SoundPlayer>>()](const std::optional<std::string>& file) {
        if (*playing) (*playing)->stop();
        playing->reset();
        if (file) *playing = SoundPlayer::play(env, *file, true, false, false, true);
    };
    contactParts.makeAttachmentPicker = attachmentPickerMaker();
    contactParts.trackEvent = [&analytics = parts_.app.analytics](const std::string& name) { analytics.logEvent(name, {}); };
    contactScreens_ = std::make_shared<ContactScreens>(std::move(contactParts));
    flow.contactScreens = contactScreens_;
    // The own-number row's limited-access button works on the app's contacts (held weakly by
    // the process: it goes with the app).
    limitedContactsAccess_ = std::make_shared<ContactsLimitedAccess>(headless_->contacts());
    LimitedContactsAccess::setInstance(limitedContactsAccess_);
    // The shared views (the own-number row among them) read the signed-in account's profile.
    SignedInProfile::setSource([weakHub = std::weak_ptr<ChatUniverse>(headless_->hub())]() -> std::shared_ptr<const XmppVCardInfo> {
        auto universe = weakHub.lock();
        return universe && universe->account() ? universe->account()->vCardInfo() : nullptr;
    });
    wireNavigation(flow);
    flow_ = FlowManager::init(std::move(flow));
    tabNavigation_ = std::make_shared<TabNavigation>(flow_);
    buildTabs();
    buildLinks();
    buildMainScreen();
    buildCallScreens();

    // The start-up permission requests, one at a time on the flow manager's queue.
    permissions_->buildRequests(flow_);
    permissions_->buildLocation();
    buildRegistration();
}

}  // namespace qv
