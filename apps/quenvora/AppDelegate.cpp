#include "apps/quenvora/AppDelegate.h"

#include <algorithm>
#include <iterator>
#include <set>
#include <sstream>
#include <tuple>
#include <variant>

#include "account/PermissionOperations.h"
#include "account/screens/CloseAccountViewController.h"
#include "account/screens/PYXGDPRConsentRequestViewController.h"
#include "account/screens/SettingsBurnNumberViewController.h"
#include "account/screens/SharingInfoPresenter.h"
#include "account/AccountHelper.h"
#include "apps/quenvora/MainTabContents.h"
#include "apps/quenvora/MainTabs.h"
#include "apps/quenvora/HeadlessCallScreens.h"
#include "calls/activity/DynamicIslandHelper.h"
#include "calls/screens/CallInfoViewController.h"
#include "calls/screens/PostCallActionsViewController.h"
#include "calls/screens/PostCallRatingViewController.h"
#include "calls/CallManager.h"
#include "contacts/AddressBookFolder.h"
#include "contacts/ContactModel.h"
#include "contacts/ZRContactFields.h"
#include "contacts/NMContact.h"
#include "contacts/NMEndpoint.h"
#include "contacts/screens/BlankContactViewController.h"
#include "contacts/screens/ContactScreens.h"
#include "contacts/screens/LimitedContactAccessPickerButton.h"
#include "foundation/views/SignedInProfile.h"
#include "contacts/screens/SelectContactsViewController.h"
#include "foundation/CUtilSimpleDateFormatter.h"
#include "foundation/NamedTimers.h"
#include "foundation/views/ProgressHUD.h"
#include "history/XmppCallLogBlock.h"
#include "history/screens/VoicemailsViewController.h"
#include "history/screens/AudioPlaybackViewController.h"
#include "media/audio/AudioManager.h"
#include "session/ElementalWorlds.h"
#include "extension/NotificationJson.h"
#include "foundation/views/ScreenRecorder.h"
#include "foundation/views/TitleView.h"
#include "history/VoicemailStanzaHandler.h"
#include "messaging/model/ChatDrafts.h"
#include "messaging/model/Message.h"
#include "platform/AppStore.h"
#include "platform/NotificationServiceProcess.h"
#include "platform/ui/Driver.h"
#include "platform/ui/Storyboard.h"
#include "purchases/PurchaseHelper.h"
#include "purchases/screens/CallingRatesViewController.h"
#include "purchases/screens/SettingsCreditsViewController.h"
#include "purchases/screens/SettingsVormelianPlusLearnMoreViewController.h"
#include "purchases/screens/SettingsVormelianPlusViewController.h"
#include "foundation/views/ProgressHUD.h"
#include "media/audio/SoundPlayer.h"
#include "settings/Blacklist.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/SplitViewController.h"
#include "session/AppWorld.h"
#include "session/CommKitMultiplexor.h"
#include "session/QBTracker.h"
#include "session/QvrnSipXmppBlockReferrals.h"
#include "session/SKReachability.h"
#include "session/XmppVCardInfo.h"
#include "session/ZREndpointProtocol.h"
#include "shell/App.h"
#include "shell/AppBadgeHelper.h"
#include "history/XmppCallLogBlock.h"
#include "session/XmppBlockSipMessaging.h"
#include "shell/FlowManager.h"
#include "shell/LocationHelper.h"
#include "shell/PermissionHelper.h"
#include "shell/ShortcutActionsHelper.h"
#include "shell/SupportForm.h"
#include "shell/URLHelper.h"
#include "foundation/CUtilAppInfo.h"
#include "foundation/QVRNStrings.h"
#include "foundation/views/DismissibleNavController.h"
#include "messaging/screens/ChatViewController.h"
#include "messaging/screens/ContextMenuEndpointViewController.h"
#include "foundation/CUtilPhoneNumberFormatter.h"
#include "platform/Gif.h"
#include "platform/Image.h"
#include "platform/ui/Storyboard.h"
#include "foundation/views/Navigation.h"
#include "shell/LocalNotificationManager.h"
#include "shell/MasterViewController.h"
#include "settings/screens/SettingsAboutViewController.h"
#include "settings/screens/SettingsBlacklistViewController.h"
#include "settings/screens/SettingsCallForwardingViewController.h"
#include "settings/screens/SettingsForwardToViewController.h"
#include "settings/screens/SettingsForwardToNumberViewController.h"
#include "settings/screens/SettingsHistoryViewController.h"
#include "settings/screens/SettingsPasscodeViewController.h"
#include "settings/screens/SettingsSoundNotifViewController.h"
#include "settings/screens/SettingsTextingViewController.h"
#include "settings/screens/SettingsVoicemailViewController.h"
#include "settings/screens/AudioRecorderViewController.h"
#include "media/audio/SoundRecorder.h"
#include "settings/screens/SettingsViewController.h"
#include "shell/PYXAlertManager.h"
#include "shell/NotificationSideChannel.h"
#include "shell/SplitViewControllerDelegate.h"
#include "shell/ToasterHelper.h"
#include "shell/VCPresentationManager.h"

namespace qv {

namespace {

namespace ui = platform::ui;

// A screen that stands where one of the app's screens will be: its title and one line.
std::shared_ptr<ui::ViewController> placeholder(const std::string& title, const std::string& text) {
    auto screen = std::make_shared<ui::ViewController>();
    screen->setTitle(title);
    auto label = std::make_shared<ui::Label>();
    label->setText(text);
    label->setFrame({16, 120, 358, 24});
    screen->view()->addSubview(label);
    return screen;
}

// Sounds the app's own screens play: on its runtime, through the calls' audio manager, the one
// owner of the app's audio session.
SoundPlayer::Environment soundEnvironment(const HeadlessApp::Parts& app, HeadlessCalls& calls) {
    return SoundPlayer::environmentWith(app.runtime, calls.audioManager(), app.applicationState, app.timers ? *app.timers : NamedTimers::shared());
}

std::string nameOf(const std::shared_ptr<ZREndpointProtocol>& endpoint) {
    return endpoint ? endpoint->normalizedString() : std::string("(nobody)");
}

// The forwarding request through the hub's handler; without a session it answers with no result.
std::function<void(const CallForwardingWrapper&, XmppBlockCallForwardingHandler::Completion)> forwardingRequest(
    std::weak_ptr<ChatUniverse> hub) {
    return [hub = std::move(hub)](const CallForwardingWrapper& wrapper, XmppBlockCallForwardingHandler::Completion done) {
        auto universe = hub.lock();
        auto world = universe ? universe->world() : nullptr;
        if (!world || !world->callForwardingHandler()) return done(std::nullopt);
        world->callForwardingHandler()->setCallForwarding(wrapper, std::move(done));
    };
}

// What every screen that sells takes from the store: a group's items, whether payments are
// possible, and the purchase of one item.
template <typename Links>
void fillStoreLinks(Links& links, const std::weak_ptr<PurchaseHelper>& purchases) {
    links.itemsInGroup = [purchases](const std::string& group, PurchaseHelper::ItemsCompletion done) {
        if (auto helper = purchases.lock()) helper->itemsInGroupWithCompletion(group, std::move(done));
    };
    links.canMakePayments = [purchases] {
        auto helper = purchases.lock();
        return helper && helper->canMakePayments();
    };
    links.purchaseItem = [purchases](const IAPItem& item, PurchaseCompletion done) {
        if (auto helper = purchases.lock()) helper->purchaseItem(item, std::move(done));
    };
}

// What the credits screen and the number burn both take to buy: the store's links, the retry of
// a pending purchase, and the alerts that point to support after a failed one.
template <typename Links>
void fillPurchaseLinks(Links& links, const std::weak_ptr<PurchaseHelper>& purchases, std::weak_ptr<VCPresentationManager> presentation) {
    fillStoreLinks(links, purchases);
    links.hasPendingConsumablePurchases = [purchases] {
        auto helper = purchases.lock();
        return helper && helper->hasPendingConsumablePurchases();
    };
    links.retryPurchaseForConsumable = [purchases](PurchaseCompletion done) {
        if (auto helper = purchases.lock()) helper->retryPurchaseForConsumableWithCompletionBlock(std::move(done));
    };
    links.showContactSupport = [presentation](const std::optional<std::string>& message) {
        auto queue = presentation.lock();
        if (!queue) return;
        queue->showAlertWithTitle(
            "", message.value_or("There was an issue making this purchase. Please try again later or contact Vormelian support."),
            {"Contact Support"}, std::string("OK"), 1, [](int64_t, bool) {});
    };
    links.showContactSupportWithRetry = [presentation](std::function<void(bool)> done) {
        auto queue = presentation.lock();
        if (!queue) return done(false);
        queue->showAlertWithTitle("", "There was an issue making this purchase. Please retry again or contact Vormelian support.",
                                  {"Retry"}, std::string("Cancel"), 1, [done](int64_t index, bool cancelled) { done(!cancelled && index == 0); });
    };
}

// What the call-forwarding screen and the forward-to-a-number screen both take: the profile and
// whether its paid plan is active, the forwarding request, the root view's overlay, the paid-plan
// screen and a number's display form.
template <typename Links>
void fillForwardingLinks(Links& links, const std::weak_ptr<ChatUniverse>& hub, const ServerSettings& settings,
                         std::function<void()> showPlanScreen, std::weak_ptr<VCPresentationManager> presentation) {
    links.profile = [hub]() -> std::shared_ptr<const XmppVCardInfo> {
        auto universe = hub.lock();
        return universe && universe->account() ? universe->account()->vCardInfo() : nullptr;
    };
    links.isPlanActive = [hub, settings = &settings] {
        auto universe = hub.lock();
        auto vcard = universe && universe->account() ? universe->account()->vCardInfo() : nullptr;
        return vcard && vcard->isVormelianPlusActive(*settings);
    };
    links.setCallForwarding = forwardingRequest(hub);
    links.showHUD = [] { ProgressHUD::shared().showForRootView(); };
    links.hideHUD = [] { ProgressHUD::shared().hideForRootView(); };
    links.changeDetailToVormelianPlus = std::move(showPlanScreen);
    links.formatNumber = [](const std::string& number) { return CUtilPhoneNumberFormatter::sharedFormatter().formatNumber(number, false); };
    links.presentation = std::move(presentation);
}

}  // namespace

// The notification extension's program as the centre runs it, counting the pushes handed to it
// and telling the delegate, on the main queue, once the centre delivered what it handed back.
class AppDelegate::ReportingExtension : public platform::NotificationServiceExtension {
public:
    ReportingExtension(AppDelegate& owner, std::shared_ptr<platform::NotificationServiceExtension> program)
        : owner_(owner), program_(std::move(program)) {}

    void didReceiveNotificationRequest(const platform::NotificationRequest& request, ContentHandler contentHandler) override {
        ++requests_;
        // The centre delivers on the main queue; the report is queued after it.
        program_->didReceiveNotificationRequest(
            request, [owner = &owner_, &queue = owner_.parts_.app.runtime.mainQueue, alive = std::weak_ptr<bool>(owner_.alive_),
                      handler = std::move(contentHandler), identifier = request.identifier](platform::NotificationContent content) {
                handler(std::move(content));
                queue.async([owner, alive, identifier] {
                    if (!alive.expired()) owner->reportPush(identifier);
                });
            });
    }
    // Main queue only.
    int requests() const { return requests_; }

private:
    AppDelegate& owner_;
    std::shared_ptr<platform::NotificationServiceExtension> program_;
    int requests_ = 0;
};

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
        reportNotification(LocalNotificationManager::kMessageRequest);
    };
    appParts.notificationsAuthorized = [this, alive] {
        return !alive.expired() && notifications_ && notifications_->authStatus() == LocalNotificationAuthStatus::authorized;
    };
    appParts.missedCallToast = [this, alive](const ForwardedSipEvent& event) {
        if (alive.expired() || !toaster_) return;
        toaster_->showMissedCallToast(event.phone);
    };
    appParts.missedCallNotification = [this, alive](const ForwardedSipEvent& event) {
        if (alive.expired() || !notifications_) return;
        notifications_->showMissedCallNotification(event.phone, event.callerLocation);
        reportNotification(LocalNotificationManager::kMissedCallRequest);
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
    prepareAdNetworks(appParts);
    auto made = HeadlessApp::create(std::move(appParts), options_.app);
    if (!made.app) return made.error;
    headless_ = std::move(made.app);
    dates_ = std::make_shared<const CUtilSimpleDateFormatter>(parts_.app.runtime.clock, StringTable::main(),
                                                              headless_->calendar());
    wireAds();
    if (options_.extension) runServiceExtension();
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
                     toaster_->showMessageToast(message);
                 },
                 [this](const std::string& voicemailId, const std::string& number) {
                     say("the voicemail toast for " + number);
                     toaster_->showVoicemailToast(voicemailId, number);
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
                 sideChannel_ = NotificationSideChannel::open(runtime.mainQueue, *options_.notificationPort,
                                                              [this](NotificationDatagram::Message message) { received(std::move(message)); });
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
    appParts.routeURL = [this](const std::string& url) { return urlHelper_ && urlHelper_->openURL(url); };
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
                            [this](const std::optional<std::string>& initialScreen) { return makeRegistrationRoot(initialScreen); },
                            [this]() -> std::shared_ptr<ui::ViewController> { return makeNormalRoot(); }};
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
        showDetail(screen ? screen : placeholder(identifier, "Opened as " + identifier));
    };
    // The flow manager asks for the call once the session is logged in.
    flow.startCall = [this](const std::shared_ptr<ZREndpointProtocol>& endpoint) {
        if (!endpoint) return;
        say("calling " + nameOf(endpoint) + " back");
        headless_->calls().manager().makeCall(endpoint);
    };
    flow.makeChatScreen = [this, alive = std::weak_ptr<bool>(alive_)]() -> std::shared_ptr<ChatViewController> {
        return alive.expired() ? nullptr : makeChatScreen();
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
        if (alive.expired() || !sharing_) return;
        auto window = app_ ? app_->mainWindow() : nullptr;
        auto root = window ? window->rootViewController() : nullptr;
        auto anchor = view ? view : root ? root->view() : nullptr;
        sharing_->showInviteFriendsDialog(shareType == 1 ? ShareType::phoneNumber : ShareType::invite, anchor,
                                          endpoint ? std::optional<std::string>(endpoint->normalizedString()) : std::nullopt,
                                          originSource, rect);
    };
    flow.openVoicemails = [this, alive = std::weak_ptr<bool>(alive_)](const std::shared_ptr<ZREndpointProtocol>& caller,
                                                                     const std::optional<std::string>& voicemailId) {
        if (!alive.expired()) openVoicemails(caller, voicemailId);
    };
    flow.makeStickerPicker = [this, alive = std::weak_ptr<bool>(alive_)](StickerPickerDelegate::ResultClosure done) {
        return alive.expired() ? nullptr : makeStickerPicker(std::move(done));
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
    contactParts.blacklist = Blacklist::make({runtime, headless_->container().appUserDefaults(),
                                              [hub]() -> std::shared_ptr<BlacklistStanzaHandler> {
                                                  auto universe = hub.lock();
                                                  return universe && universe->world() ? universe->world()->blacklistHandler() : nullptr;
                                              },
                                              [settings = &headless_->serverSettings()] { return settings->blacklistMaxCount(); }});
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
    buildSharing();
    buildURLHelper();
    buildToaster();
    buildCallScreens();

    // The start-up permission requests, one at a time on the flow manager's queue.
    std::weak_ptr<bool> alive = alive_;
    PermissionOperations::Parts asks{runtime, headless_->container().standardUserDefaults(),
                                     [](const std::string&, const platform::Value::Map&) {},
                                     [this, alive](PermissionTrackedOperation::Answer answer) {
                                         center_.requestAuthorization([this, alive, answer](bool granted) {
                                             if (alive.expired() || !notifications_) return answer(granted);
                                             notifications_->handleAuthorizationResult(granted, answer);
                                         });
                                     },
                                     [book = headless_->addressBook()](PermissionTrackedOperation::Answer answer) {
                                         book->requestAccess(std::move(answer));
                                     },
                                     // The microphone is the audio session's to ask for.
                                     [this, alive](PermissionTrackedOperation::Answer answer) {
                                         if (alive.expired()) return answer(false);
                                         headless_->calls().audioSession().requestRecordPermission(answer);
                                     },
                                     {},
                                     {}};
    asks.showConsentDialog = [this, alive](std::function<void(bool, std::optional<std::string>)> completion) {
        if (alive.expired()) return completion(false, std::nullopt);
        std::weak_ptr<ChatUniverse> hub = headless_->hub();
        PYXGDPRConsentRequestViewController::Parts dialog{presentation_, [hub]() -> std::shared_ptr<GDPRStanzaHandler> {
                                                              auto universe = hub.lock();
                                                              return universe && universe->world() ? universe->world()->gdprHandler() : nullptr;
                                                          }};
        dialog.showTermsOfUse = [flow = std::weak_ptr<FlowManager>(flow_)] {
            if (auto manager = flow.lock()) manager->changeDetailToTermsOfUse();
        };
        dialog.privacyPolicyURL = [settings = &headless_->serverSettings()]() -> std::optional<std::string> {
            if (settings->privacyPolicyURL().empty()) return std::nullopt;
            return settings->privacyPolicyURL();
        };
        dialog.showModalBrowser = [flow = std::weak_ptr<FlowManager>(flow_)](const std::optional<std::string>& url) {
            if (auto manager = flow.lock()) manager->showModalBrowserFor(url, nullptr);
        };
        PYXGDPRConsentRequestViewController::show(std::move(dialog), std::move(completion));
    };
    asks.askLocation = locationAsk();
    asks.askTracking = trackingAsk();
    permissions_ = std::make_unique<PermissionRequests>(
        std::move(asks), std::shared_ptr<platform::OperationQueue>(flow_, &flow_->permissionQueue()));
    buildLocation();
    buildRegistration();
}

void AppDelegate::buildSharing() {
    std::weak_ptr<ChatUniverse> hub = headless_->hub();
    std::weak_ptr<FlowManager> flow = flow_;
    std::weak_ptr<VCPresentationManager> presentation = presentation_;
    SharingInfoPresenter::Parts sharing;
    sharing.waitTillLogged = [flow](double timeout, double interval, std::function<void(RegistrationFlow::WaitLoginState)> answer) {
        auto manager = flow.lock();
        if (!manager) return answer(RegistrationFlow::WaitLoginState::timedOut);
        manager->waitTillLoggedWithTimeout(timeout, interval, true, false,
                                           [answer](FlowManager::WaitLoginState state) { answer(registrationLoginState(state)); });
    };
    sharing.showNoConnectionAlert = [presentation](std::function<void()> done) {
        if (auto queue = presentation.lock()) return queue->showNoConnectionAlertWithCompletion(std::move(done));
        if (done) done();
    };
    sharing.showConnectingAlert = [presentation](std::function<void()> done) {
        if (auto queue = presentation.lock()) return queue->showConnectingAlertWithCompletion(std::move(done));
        if (done) done();
    };
    sharing.showRootProgress = [hud = hud_.get()] { hud->showWithDefaultTimeout(); };
    sharing.hideRootProgress = [hud = hud_.get()] { hud->hide(); };
    sharing.requestBranchLink = [hub](const std::string& campaign, std::function<void(bool, const std::string&)> done) {
        auto universe = hub.lock();
        auto world = universe ? universe->world() : nullptr;
        auto referrals = world ? world->referralHandler() : nullptr;
        if (!referrals) return done(false, "");
        referrals->requestBranchLinkForCampaign(campaign, std::move(done));
    };
    sharing.showMessage = [presentation](const std::string& message) {
        if (auto queue = presentation.lock()) queue->showAlertWithTitle("", message, nullptr);
    };
    sharing.showPopover = [presentation](const std::shared_ptr<ui::ViewController>& sheet, const std::shared_ptr<ui::View>& source, ui::Rect rect) {
        // Any arrow direction.
        if (auto queue = presentation.lock()) queue->showPopoverViewController(sheet, 15, source, rect);
    };
    sharing.notifyAboutDismissal = [presentation](const std::shared_ptr<ui::ViewController>& sheet) {
        if (auto queue = presentation.lock()) queue->notifyAboutDismissal(sheet);
    };
    // The service's tracker is the program's alone.
    sharing.trackReferral = [shared = options_.app.sharedHub](const std::string& name, const platform::Value::Map& parameters) {
        if (!shared) return;
        QBTrackerEvent::Parameters texts;
        for (const auto& [key, value] : parameters) {
            if (auto text = value.asText()) texts[key] = *text;
        }
        QBTracker::sharedTracker()->trackReferral(name, std::move(texts));
    };
    sharing.provider.templates = [settings = &headless_->serverSettings()] {
        InviteActivityProvider::Templates templates;
        if (!settings->vormelianGenericInviteTemplate().empty()) templates.generic = settings->vormelianGenericInviteTemplate();
        if (!settings->vormelianInviteNewTemplateChat().empty()) templates.chat = settings->vormelianInviteNewTemplateChat();
        if (!settings->vormelianInviteTemplateNumber().empty()) templates.number = settings->vormelianInviteTemplateNumber();
        if (!settings->vormelianInviteTemplateEmailSubject().empty()) templates.emailSubject = settings->vormelianInviteTemplateEmailSubject();
        return templates;
    };
    sharing.provider.profileNames = [profile = profileLookup()]() -> std::optional<std::pair<std::string, std::string>> {
        auto vcard = profile();
        if (!vcard) return std::nullopt;
        return std::make_pair(vcard->firstName(), vcard->lastName());
    };
    sharing.provider.myPhoneNumber = myPhoneNumber();
    // The invitee chosen for the app's own share extension, which reads it from the app group.
    sharing.provider.storeSharedInvitee = [this, alive = std::weak_ptr<bool>(alive_)](const std::string& normalized) {
        if (alive.expired()) return;
        auto& suite = headless_->container().appUserDefaults();
        suite.setObject(platform::Value(normalized), URLHelper::channelDataKey);
        suite.synchronize();
    };
    sharing.provider.hideMasterColumn = [flow] {
        if (auto manager = flow.lock()) manager->hideMasterViewControllerAfter(0);
    };
    sharing.serviceWebAddress = options_.app.hub.namespaces.webAddress;
    sharing_ = std::make_unique<SharingInfoPresenter>(std::move(sharing));
}

RegistrationFlow::WaitLoginState AppDelegate::registrationLoginState(FlowManager::WaitLoginState state) {
    switch (state) {
    case FlowManager::WaitLoginState::logged: return RegistrationFlow::WaitLoginState::logged;
    case FlowManager::WaitLoginState::notReachable: return RegistrationFlow::WaitLoginState::notReachable;
    case FlowManager::WaitLoginState::timedOut: break;
    }
    return RegistrationFlow::WaitLoginState::timedOut;
}

std::function<bool()> AppDelegate::loggedCheck() const {
    // The session hub as it is when asked: whether its connection is logged in now.
    std::weak_ptr<ChatUniverse> hub = headless_->hub();
    return [hub] {
        auto universe = hub.lock();
        return universe && universe->multiplexor() && universe->multiplexor()->logged();
    };
}

std::function<std::shared_ptr<const XmppVCardInfo>()> AppDelegate::profileLookup() const {
    // The session hub as it is now (the screens that ask are made anew on each selection).
    std::weak_ptr<ChatUniverse> hub = headless_->hub();
    return [hub]() -> std::shared_ptr<const XmppVCardInfo> {
        auto universe = hub.lock();
        return universe && universe->account() ? universe->account()->vCardInfo() : nullptr;
    };
}

std::function<std::string()> AppDelegate::myPhoneNumber() const {
    return [profile = profileLookup()] {
        auto vcard = profile();
        return vcard ? CUtilPhoneNumberFormatter::sharedFormatter().formatNumber(vcard->phoneNumber(), true) : std::string();
    };
}

std::function<ui::PictureRef(const std::string& first, const std::string& last)> AppDelegate::initialsPicture() const {
    // The user's initials drawn as a contact without a photo shows theirs.
    return [model = headless_->contactModel()](const std::string& first, const std::string& last) -> ui::PictureRef {
        const auto& draw = model->tables()->initialsPicture;
        if (!draw) return nullptr;
        ZRContactFields fields;
        fields.setObject(first, ZRContactFieldIndex::ZRContactFieldFirstName);
        fields.setObject(last, ZRContactFieldIndex::ZRContactFieldLastName);
        return draw(fields, true, false);
    };
}

std::shared_ptr<ui::NavigationController> AppDelegate::detailNavigation() const {
    auto delegate = splitView_.lock();
    auto svc = delegate ? delegate->svc() : nullptr;
    if (!svc || svc->viewControllers().empty()) return nullptr;
    return std::dynamic_pointer_cast<ui::NavigationController>(svc->viewControllers().back());
}

void AppDelegate::installEmptyDetail() {
    auto delegate = splitView_.lock();
    if (!delegate || !std::dynamic_pointer_cast<BlankContactViewController>(delegate->emptyDetailViewController())) return;
    delegate->setEmptyDetailViewController(placeholder("Vormelian", "Pick a conversation"));
}

std::shared_ptr<ui::ViewController> AppDelegate::makeCallsTab() {
    auto& runtime = parts_.app.runtime;
    std::weak_ptr<ChatUniverse> hub = headless_->hub();
    auto world = [hub] {
        auto universe = hub.lock();
        return universe ? universe->world() : nullptr;
    };
    CallsViewController::Links links;
    links.history = headless_->history();
    links.cell.findOrCreateEndpoint = [hub](const std::string& phone) -> std::shared_ptr<ZREndpointProtocol> {
        auto universe = hub.lock();
        return universe ? universe->findOrCreateEndpointForString(phone) : nullptr;
    };
    links.voicemailHandler = [world] {
        auto main = world();
        return main ? std::dynamic_pointer_cast<VoicemailStanzaHandler>(main->voicemailHandler()) : nullptr;
    };
    links.cell.lastFetchedVoicemails = [voicemails = links.voicemailHandler] {
        auto handler = voicemails();
        return handler ? handler->lastFetchedVoicemails() : std::map<std::string, int64_t>{};
    };
    links.cell.formatDate = [dates = dates_](platform::Value::Date date) { return dates->formatDate(date); };
    links.callLogHandler = [world] {
        auto main = world();
        return main ? std::dynamic_pointer_cast<XmppCallLogBlock>(main->callLogHandler()) : nullptr;
    };
    links.isLogged = loggedCheck();
    links.observeLogged = [hub](std::function<void(bool)> handler) -> platform::ObserverToken {
        auto universe = hub.lock();
        auto multiplexor = universe ? universe->multiplexor() : nullptr;
        if (!multiplexor) return {};
        std::weak_ptr<CommKitMultiplexor> weak = multiplexor;
        auto observation = multiplexor->addPropertyObserver(std::string(CommKitMultiplexor::kLoggedKey), false,
                                                            [weak, handler = std::move(handler)](const auto&) {
                                                                if (auto connection = weak.lock()) handler(connection->logged());
                                                            });
        // The screen keeps a token: it holds the observation, which ends with it.
        return std::make_shared<platform::ObserverRegistration>([observation](const platform::Notification&) {});
    };
    links.newVoicemails = [badges = std::weak_ptr<AppBadgeHelper>(badge_)]() -> int64_t {
        auto keeper = badges.lock();
        return keeper ? keeper->newVoicemails() : 0;
    };
    links.contactsReady = [contacts = std::weak_ptr<ContactsHelper>(headless_->contacts())] {
        auto helper = contacts.lock();
        return helper && helper->isReady();
    };
    links.isUnknownCaller = [](const ZREndpointProtocol& endpoint) {
        auto contact = endpoint.contact();
        return !contact || contact->type() != ZRContactType::ZRContactTypeUser;
    };
    std::weak_ptr<FlowManager> flow = flow_;
    links.newContact = [flow](const std::string& phone) {
        if (auto manager = flow.lock()) manager->changeDetailToNewContactWithPhoneString(phone, false);
    };
    links.makeCallInfo = [this, alive = std::weak_ptr<bool>(alive_), find = links.cell.findOrCreateEndpoint](
                             std::shared_ptr<const MergedHistoryEventCall> row) -> std::shared_ptr<ui::ViewController> {
        if (alive.expired()) return nullptr;
        CallInfoViewController::Parts parts;
        parts.history = headless_->history();
        parts.helper = headless_->contacts();
        parts.model = headless_->contactModel();
        parts.navigation = flow_;
        parts.blacklist = blacklist_;
        parts.hud = hud_.get();
        parts.presentation = presentation_;
        parts.findOrCreateEndpoint = find;
        auto screen = std::make_shared<CallInfoViewController>(std::move(parts));
        screen->setHistoryEventCall(std::move(row));
        return screen;
    };
    links.addToExistingContact = addToExistingContactLink();
    links.endpointPreview = endpointPreviewLink();
    links.onboardingView = onboardingViewLink();
    linkAudit_.check("CallsViewController", {QV_LINK(links, contactsReady), QV_LINK(links, isUnknownCaller), QV_LINK(links, addToExistingContact),
                                             QV_LINK(links, newContact), QV_LINK(links, endpointPreview), QV_LINK(links, onboardingView)});
    links.detailNavigation = [this, alive = std::weak_ptr<bool>(alive_)] { return alive.expired() ? nullptr : detailNavigation(); };
    links.displayEmptyScreen = [this, alive = std::weak_ptr<bool>(alive_)] {
        auto delegate = alive.expired() ? nullptr : splitView_.lock();
        if (delegate) delegate->displayEmptyScreen();
    };
    return std::make_shared<CallsTabContent>(runtime, tabNavigation_, std::move(links), [this, alive = std::weak_ptr<bool>(alive_)] {
        if (!alive.expired()) installEmptyDetail();
    });
}

void AppDelegate::openVoicemails(const std::shared_ptr<ZREndpointProtocol>& caller, const std::optional<std::string>& voicemailId) {
    std::optional<std::string> filter;
    if (caller) filter = caller->normalizedString();
    auto stack = detailNavigation();
    auto shown = std::dynamic_pointer_cast<VoicemailsViewController>(stack ? stack->visibleViewController() : nullptr);
    VoicemailsViewController::showVoicemails(
        shown, [this] { return makeVoicemails(); },
        [this, filter](const std::shared_ptr<VoicemailsViewController>& screen) {
            auto delegate = splitView_.lock();
            auto svc = delegate ? delegate->svc() : nullptr;
            if (!svc) return say("no split view to show \"" + screen->title() + "\" in");
            delegate->replaceDetailWith(screen, *svc);
            say("the detail shows the voicemails" + (filter ? " of " + *filter : std::string()));
        },
        filter, voicemailId);
}

std::shared_ptr<VoicemailsViewController> AppDelegate::makeVoicemails() {
    auto& runtime = parts_.app.runtime;
    std::weak_ptr<ChatUniverse> hub = headless_->hub();
    std::weak_ptr<FlowManager> flow = flow_;
    VoicemailsViewController::Links links;
    auto& rows = links.table.rows;
    rows.findOrCreateEndpoint = [hub](const std::string& phone) -> std::shared_ptr<ZREndpointProtocol> {
        auto universe = hub.lock();
        return universe ? universe->findOrCreateEndpointForString(phone) : nullptr;
    };
    rows.formatDate = [dates = dates_](platform::Clock::WallTime date) { return dates->formatDate(date); };
    rows.voicemailHandler = [hub]() -> std::shared_ptr<VoicemailStanzaHandler> {
        auto universe = hub.lock();
        auto world = universe ? universe->world() : nullptr;
        return world ? std::dynamic_pointer_cast<VoicemailStanzaHandler>(world->voicemailHandler()) : nullptr;
    };
    std::weak_ptr<VoicemailFileCache> files = headless_->voicemailFiles();
    rows.fetchCachedRemoteFile = [files](const std::optional<std::string>& url, VoicemailFileCache::Completion done) {
        if (auto cache = files.lock()) cache->fetchCachedRemoteFile(url, std::move(done));
    };
    rows.removeCachedFiles = [files](const Voicemail& voicemail) {
        if (auto cache = files.lock()) cache->removeCachedFiles(voicemail);
    };
    rows.removeCachedTranscript = [files](const VMTranscription& transcription) {
        if (auto cache = files.lock()) cache->removeCachedFile(transcription);
    };
    rows.isVormelianPlusActive = [profile = profileLookup(), settings = &headless_->serverSettings()] {
        auto vcard = profile();
        return vcard && vcard->isVormelianPlusActive(*settings);
    };
    rows.showVormelianPlus = [flow] {
        if (auto manager = flow.lock()) manager->changeDetailToVormelianPlus();
    };
    rows.showAlert = [presentation = std::weak_ptr<VCPresentationManager>(presentation_)](const std::string& title, const std::string& message) {
        if (auto queue = presentation.lock()) queue->showAlertWithTitle(title, message, std::function<void()>{});
    };
    links.table.addOperation = [&runtime](std::function<void()> step) { runtime.mainQueue.async(std::move(step)); };
    links.table.showProgress = [hud = hud_.get()] { hud->showWithDefaultTimeout(); };
    links.table.hideProgress = [hud = hud_.get()] { hud->hide(); };
    links.table.contactsReady = [contacts = std::weak_ptr<ContactsHelper>(headless_->contacts())] {
        auto helper = contacts.lock();
        return helper && helper->isReady();
    };
    links.table.isInContactBook = [](const ZREndpointProtocol& endpoint) {
        auto contact = endpoint.contact();
        return contact && contact->type() == ZRContactType::ZRContactTypeUser;
    };
    links.table.showContactDetails = [flow](std::shared_ptr<ZREndpointProtocol> endpoint) {
        auto manager = flow.lock();
        auto contact = endpoint ? std::dynamic_pointer_cast<NMContact>(endpoint->contact()) : nullptr;
        if (manager && contact) manager->changeDetailToContactDetailsForContact(contact, false);
    };
    links.table.call = [flow](std::shared_ptr<ZREndpointProtocol> endpoint) {
        if (auto manager = flow.lock()) manager->showCallScreenForEndpoint(endpoint);
    };
    links.table.sendMessage = [flow](std::shared_ptr<ZREndpointProtocol> endpoint) {
        if (auto manager = flow.lock()) manager->changeDetailToChatForEndpoint(endpoint, std::nullopt, false, false, false);
    };
    links.table.newContact = [flow](const std::string& phone) {
        if (auto manager = flow.lock()) manager->changeDetailToNewContactWithPhoneString(phone, false);
    };
    links.table.addToExistingContact = addToExistingContactLink();
    links.table.endpointPreview = endpointPreviewLink();
    linkAudit_.check("VoicemailsTableDelegate", {QV_LINK(links, table.contactsReady), QV_LINK(links, table.isInContactBook),
                                                 QV_LINK(links, table.showContactDetails), QV_LINK(links, table.addToExistingContact),
                                                 QV_LINK(links, table.newContact), QV_LINK(links, table.endpointPreview)});
    links.waitTillLogged = [flow](double timeout, double interval, std::function<void(VoicemailsViewController::LoginWait)> answer) {
        auto manager = flow.lock();
        if (!manager) return answer(VoicemailsViewController::LoginWait::timedOut);
        manager->waitTillLoggedWithTimeout(timeout, interval, false, false, [answer](FlowManager::WaitLoginState state) {
            answer(state == FlowManager::WaitLoginState::logged         ? VoicemailsViewController::LoginWait::logged
                   : state == FlowManager::WaitLoginState::notReachable ? VoicemailsViewController::LoginWait::noNetwork
                                                                        : VoicemailsViewController::LoginWait::timedOut);
        });
    };
    links.formatNumber = [](const std::string& number) { return CUtilPhoneNumberFormatter::sharedFormatter().formatNumber(number, true); };
    links.navigation = flow_;
    // The voicemail player shares the calls' audio manager: one owner of the app's audio session.
    rows.audio = AudioPlaybackSession::forAudioManager(headless_->calls().audioManager());
    return std::make_shared<VoicemailsViewController>(runtime, std::move(links));
}

std::function<void(std::shared_ptr<ZREndpointProtocol>)> AppDelegate::addToExistingContactLink() {
    return [this, alive = std::weak_ptr<bool>(alive_)](std::shared_ptr<ZREndpointProtocol> endpoint) {
        auto number = std::dynamic_pointer_cast<NMEndpoint>(endpoint);
        if (alive.expired() || !number) return;
        SelectSingleContactViewController::selectContactWithTitle(presentation_, headless_->contactModel(),
                                                                  StringTable::main().localizedString("Add to existing contact"),
                                                                  [number](std::shared_ptr<NMContact> chosen) {
            if (!chosen) return;
            number->setLabelType(NMEndpointLabelType::NMEndpointLabelTypeMobile);
            chosen->addEndpoint(number);
            chosen->updateFrom(std::nullopt);
        });
    };
}

std::function<std::shared_ptr<ui::ViewController>(std::shared_ptr<ZREndpointProtocol>)> AppDelegate::endpointPreviewLink() {
    return [](std::shared_ptr<ZREndpointProtocol> endpoint) -> std::shared_ptr<ui::ViewController> {
        return std::make_shared<ContextMenuEndpointViewController>(std::move(endpoint));
    };
}

std::shared_ptr<ui::ViewController> AppDelegate::makeMessagesTab() {
    std::weak_ptr<FlowManager> flow = flow_;
    std::weak_ptr<VCPresentationManager> presentation = presentation_;
    MessagesViewController::Links links;
    links.formatDate = [dates = dates_](platform::Value::Date date) { return dates->formatDate(date); };
    links.showAlert = [presentation](const std::string& title, const std::string& message, const std::vector<std::string>& buttons,
                                     const std::optional<std::string>& cancel, int priority,
                                     std::function<void(std::optional<std::size_t>)> completion) {
        auto queue = presentation.lock();
        if (!queue) return;
        queue->showAlertWithTitle(title, message, buttons, cancel, priority, [completion](int64_t index, bool cancelled) {
            if (!completion) return;
            completion(cancelled || index < 0 ? std::nullopt : std::optional<std::size_t>(static_cast<std::size_t>(index)));
        });
    };
    // A delete waits for the session behind the overlay; a wait that ends without one says so.
    links.showHUDTillLoggedAndExec = [flow](std::function<void()> block) {
        if (auto manager = flow.lock()) manager->showHUDTillLoggedAndExecWithCompletion(std::move(block));
    };
    links.contactsReady = [contacts = std::weak_ptr<ContactsHelper>(headless_->contacts())] {
        auto helper = contacts.lock();
        return helper && helper->isReady();
    };
    links.isInContactBook = [](const ZRContactProtocol& contact) { return contact.type() == ZRContactType::ZRContactTypeUser; };
    links.showContactDetails = [flow](const std::shared_ptr<ZRContactProtocol>& contact) {
        auto manager = flow.lock();
        if (auto stored = std::dynamic_pointer_cast<NMContact>(contact); manager && stored) {
            manager->changeDetailToContactDetailsForContact(stored, false);
        }
    };
    links.newContact = [flow](const std::string& phone) {
        if (auto manager = flow.lock()) manager->changeDetailToNewContactWithPhoneString(phone, false);
    };
    links.addToExistingContact = addToExistingContactLink();
    links.onboardingView = onboardingViewLink();
    linkAudit_.check("MessagesViewController", {QV_LINK(links, contactsReady), QV_LINK(links, isInContactBook), QV_LINK(links, showContactDetails),
                                                QV_LINK(links, addToExistingContact), QV_LINK(links, newContact), QV_LINK(links, onboardingView)});
    links.detailNavigation = [this, alive = std::weak_ptr<bool>(alive_)] { return alive.expired() ? nullptr : detailNavigation(); };
    links.displayEmptyScreen = [this, alive = std::weak_ptr<bool>(alive_)] {
        auto delegate = alive.expired() ? nullptr : splitView_.lock();
        if (delegate) delegate->displayEmptyScreen();
    };
    return std::make_shared<MessagesTabContent>(headless_->messaging().shared_from_this(), tabNavigation_, std::move(links),
                                                [this, alive = std::weak_ptr<bool>(alive_)] {
        if (!alive.expired()) installEmptyDetail();
    });
}

std::shared_ptr<ui::ViewController> AppDelegate::makeContactsTab() {
    std::weak_ptr<ChatUniverse> hub = headless_->hub();
    ContactsViewController::Parts parts;
    parts.helper = headless_->contacts();
    parts.model = headless_->contactModel();
    parts.navigation = flow_;
    parts.blacklist = blacklist_;
    parts.hud = hud_.get();
    parts.presentation = presentation_;
    parts.isLogged = loggedCheck();
    parts.hasAccount = [hub] {
        auto universe = hub.lock();
        return universe && universe->account() != nullptr;
    };
    parts.documentsFolder = headless_->privateFolder();
    parts.background = &parts_.app.runtime.mainQueue;
    parts.onboardingView = onboardingViewLink();
    linkAudit_.check("ContactsViewController", {QV_LINK(parts, onboardingView)});
    return std::make_shared<ContactsTabContent>(std::move(parts));
}

std::shared_ptr<ui::ViewController> AppDelegate::makeKeypadTab() {
    std::weak_ptr<ChatUniverse> hub = headless_->hub();
    std::weak_ptr<FlowManager> flow = flow_;
    KeypadViewController::Links links;
    links.format = [](const std::string& text, bool localized) { return CUtilPhoneNumberFormatter::sharedFormatter().formatNumber(text, localized); };
    links.normalize = [](const std::string& text) { return CUtilPhoneNumberFormatter::sharedFormatter().normalizeNumber(text); };
    links.storedContactName = [model = std::weak_ptr<ContactModel>(headless_->contactModel())](const std::string& text) -> std::optional<std::string> {
        auto contacts = model.lock();
        auto contact = contacts ? contacts->contactForString(text) : nullptr;
        if (!contact || contact->type() != ZRContactType::ZRContactTypeUser) return std::nullopt;
        return contact->name();
    };
    links.resolvePhone = [hub](const std::string& text, std::function<void(std::optional<std::string>)> done) {
        auto universe = hub.lock();
        auto supplemental = universe ? universe->supplementalWorld() : nullptr;
        auto handler = supplemental ? supplemental->handler() : nullptr;
        if (!handler) return done(std::nullopt);
        handler->resolvePhone(text, [done](const std::optional<std::string>& location) { done(location); },
                              [done](const std::shared_ptr<ZRStanza>&) { done(std::nullopt); });
    };
    links.isSignedIn = [hub] {
        auto universe = hub.lock();
        return universe && universe->account() != nullptr;
    };
    links.showConnectingAlert = [presentation = std::weak_ptr<VCPresentationManager>(presentation_)] {
        if (auto queue = presentation.lock()) queue->showConnectingAlertWithCompletion(nullptr);
    };
    links.findOrCreateEndpoint = [hub](const std::string& text) -> std::shared_ptr<ZREndpointProtocol> {
        auto universe = hub.lock();
        return universe ? universe->findOrCreateEndpointForString(text) : nullptr;
    };
    links.showCallScreen = [flow](const std::shared_ptr<ZREndpointProtocol>& endpoint) {
        if (auto manager = flow.lock()) manager->showCallScreenForEndpoint(endpoint);
    };
    links.openChat = [flow](const std::shared_ptr<ZREndpointProtocol>& endpoint) {
        if (auto manager = flow.lock()) manager->changeDetailToChatForEndpoint(endpoint, std::nullopt, true, false, false);
    };
    // The keypad keeps what was typed when it goes, which may be after the app.
    auto state = [this, alive = std::weak_ptr<bool>(alive_)]() -> VormelianState* { return alive.expired() ? nullptr : &headless_->state(); };
    links.previouslyDialedNumber = [state] {
        auto* preferences = state();
        return preferences ? preferences->previouslyDialedNumber().value_or(std::string()) : std::string();
    };
    links.setPreviouslyDialedNumber = [state](const std::string& number) {
        if (auto* preferences = state()) preferences->setPreviouslyDialedNumber(number);
    };
    links.previouslyEnteredNumber = [state]() -> std::optional<std::string> {
        auto* preferences = state();
        return preferences && preferences->usePreviouslyEnteredNumber() ? preferences->previouslyEnteredNumber() : std::nullopt;
    };
    links.setPreviouslyEnteredNumber = [state](const std::string& number) {
        if (auto* preferences = state()) preferences->setPreviouslyEnteredNumber(number);
    };
    links.logEvent = [&analytics = parts_.app.analytics](const std::string& event, const std::string& action) {
        analytics.logEvent(event, platform::Value::Map{{"action", platform::Value(action)}});
    };
    links.contactsReady = [contacts = std::weak_ptr<ContactsHelper>(headless_->contacts())] {
        auto helper = contacts.lock();
        return helper && helper->isReady();
    };
    links.showContactsAlert = [presentation = std::weak_ptr<VCPresentationManager>(presentation_)] {
        if (auto queue = presentation.lock()) queue->showContactsNotReadyAlert();
    };
    links.newContact = [flow](const std::string& text) {
        if (auto manager = flow.lock()) manager->changeDetailToNewContactWithPhoneString(text, false);
    };
    links.contactModel = headless_->contactModel();
    links.presentation = presentation_;
    // Each key's tone through the sound player.
    links.playKeyTone = [env = soundEnvironment(parts_.app, headless_->calls())](int tag) { SoundPlayer::playWithDtmfDigit(env, tag); };
    linkAudit_.check("KeypadViewController", {QV_LINK(links, format), QV_LINK(links, normalize), QV_LINK(links, storedContactName),
                                              QV_LINK(links, resolvePhone), QV_LINK(links, isSignedIn),
                                              QV_LINK(links, showConnectingAlert), QV_LINK(links, findOrCreateEndpoint),
                                              QV_LINK(links, showCallScreen), QV_LINK(links, openChat),
                                              QV_LINK(links, previouslyDialedNumber), QV_LINK(links, setPreviouslyDialedNumber),
                                              QV_LINK(links, previouslyEnteredNumber), QV_LINK(links, setPreviouslyEnteredNumber),
                                              QV_LINK(links, playKeyTone), QV_LINK(links, logEvent), QV_LINK(links, contactsReady),
                                              QV_LINK(links, showContactsAlert), QV_LINK(links, newContact)});
    const auto& device = parts_.application.device();
    KeypadTabContent::Screen screen{device.idiom == ui::InterfaceIdiom::Pad, parts_.application.screenBounds().height};
    return std::make_shared<KeypadTabContent>(std::move(links), screen, [this, alive = std::weak_ptr<bool>(alive_)] {
        if (!alive.expired()) installEmptyDetail();
    });
}

std::shared_ptr<ui::ViewController> AppDelegate::makeSettingsTab() {
    std::weak_ptr<ChatUniverse> hub = headless_->hub();
    auto profile = profileLookup();
    SettingsViewController::Links links;
    links.bundle = &mainTabs_;
    auto logged = loggedCheck();
    links.isLogged = logged;
    links.observeLogged = [hub](std::function<void(bool)> handler) -> std::shared_ptr<void> {
        auto universe = hub.lock();
        auto multiplexor = universe ? universe->multiplexor() : nullptr;
        if (!multiplexor) return nullptr;
        std::weak_ptr<CommKitMultiplexor> weak = multiplexor;
        return multiplexor->addPropertyObserver(std::string(CommKitMultiplexor::kLoggedKey), false, [weak, handler = std::move(handler)](const auto&) {
            if (auto connection = weak.lock()) handler(connection->logged());
        });
    };
    links.pushAlertUIEnabled = [notifications = std::weak_ptr<LocalNotificationManager>(notifications_)] {
        auto manager = notifications.lock();
        return manager && manager->isPushAlertUIEnabled();
    };
    links.hidePushAlert = [state = &headless_->state()] { state->setIsPushAlertHidden(true); };
    std::weak_ptr<PurchaseHelper> purchases = purchases_;
    links.requestCredits = [purchases] {
        if (auto helper = purchases.lock()) helper->requestCredits();
    };
    links.loadPriceList = [purchases](std::function<void()> done) {
        auto helper = purchases.lock();
        if (!helper) return;
        helper->itemsInGroupWithCompletion(std::nullopt, [done](std::vector<IAPItem>, std::optional<std::string>, std::optional<std::string>) { done(); });
    };
    links.itemsInGroup = [purchases](const std::string& group) {
        auto helper = purchases.lock();
        return helper ? helper->itemsInGroup(group) : std::vector<IAPItem>{};
    };
    links.isGroupPurchasable = [purchases](const std::string& group) {
        auto helper = purchases.lock();
        return helper && helper->isGroupPurchasable(group);
    };
    links.checkForPurchaseItems = [purchases](const std::vector<std::string>& identifiers, std::function<void(bool)> done) {
        auto helper = purchases.lock();
        if (!helper) return done(false);
        helper->checkForPurchaseItems(identifiers, std::move(done));
    };
    const auto& settings = headless_->serverSettings();
    links.plusGroupID = settings.vormelianPlusGroupID();
    links.noAdsGroupID = settings.noAdsGroupID();
    links.unlimitedCallsGroupID = settings.unlimitedCallsGroupID();
    links.profile = profile;
    links.myPhoneNumber = myPhoneNumber();
    links.initialsPicture = initialsPicture();
    links.trackEvent = [&analytics = parts_.app.analytics](const std::string& event) { analytics.logEvent(event, {}); };
    links.presentation = presentation_;
    std::weak_ptr<FlowManager> flow = flow_;
    links.openSettingsPage = [flow] {
        if (auto manager = flow.lock()) manager->openSettingsPage();
    };
    links.inviteFriends = [flow](int shareType, ui::View&, ui::Rect rect, const std::string& origin) {
        if (auto manager = flow.lock()) manager->showInviteFriendsDialogFor(shareType, rect, nullptr, origin);
    };
    // Once logged in, behind the overlay for at most 10 s; else the connecting or no-connection
    // alert tells the user and nothing is restored.
    links.whenLogged = [flow](std::function<void()> work) {
        if (auto manager = flow.lock()) manager->showHUDTillLoggedAndExecWithCompletion(std::move(work));
    };
    links.restartConnection = [hub] {
        auto universe = hub.lock();
        if (universe && universe->multiplexor()) universe->multiplexor()->restart();
    };
    links.showDetail = [this](std::shared_ptr<ui::ViewController> screen) { showDetail(screen); };
    links.handBalance = [](ui::ViewController& screen, const CreditsBalance& balance) {
        if (auto* credits = dynamic_cast<SettingsCreditsViewController*>(&screen)) credits->setCreditsBalance(balance);
    };
    links.setEmptyDetail = [this](std::shared_ptr<ui::ViewController> screen) {
        if (auto delegate = splitView_.lock()) delegate->setEmptyDetailViewController(screen);
    };
    if (options_.sandboxed) {
        links.showAdConfigurator = [this, alive = std::weak_ptr<bool>(alive_)] {
            if (!alive.expired()) showAdConfigurator();
        };
    }
    linkAudit_.check("SettingsViewController", {QV_LINK(links, isLogged), QV_LINK(links, observeLogged), QV_LINK(links, pushAlertUIEnabled), QV_LINK(links, hidePushAlert), QV_LINK(links, requestCredits), QV_LINK(links, loadPriceList), QV_LINK(links, itemsInGroup), QV_LINK(links, isGroupPurchasable), QV_LINK(links, checkForPurchaseItems), QV_LINK(links, profile), QV_LINK(links, myPhoneNumber), QV_LINK(links, initialsPicture), QV_LINK(links, trackEvent), QV_LINK(links, openSettingsPage), QV_LINK(links, inviteFriends), QV_LINK(links, whenLogged), QV_LINK(links, restartConnection), QV_LINK(links, showDetail), QV_LINK(links, setEmptyDetail), QV_LINK(links, handBalance)});
    // The ad partner test screen is a sandbox install's only.
    return std::make_shared<SettingsViewController>(parts_.app.runtime, std::move(links));
}

std::shared_ptr<ui::ViewController> AppDelegate::makeCreditsScreen() {
    std::weak_ptr<ChatUniverse> hub = headless_->hub();
    std::weak_ptr<PurchaseHelper> purchases = purchases_;
    SettingsCreditsViewController::Links links;
    links.bundle = &mainTabs_;
    links.isLogged = loggedCheck();
    links.requestCredits = [purchases] {
        if (auto helper = purchases.lock()) helper->requestCredits();
    };
    fillPurchaseLinks(links, purchases, presentation_);
    links.analyticsEvent = [&analytics = parts_.app.analytics](const std::string& event) { analytics.logEvent(event, {}); };
    links.changeDetailToTermsOfUse = [flow = std::weak_ptr<FlowManager>(flow_)] {
        if (auto manager = flow.lock()) manager->changeDetailToTermsOfUse();
    };
    links.presentation = presentation_;
    links.creditsGroupID = [&settings = headless_->serverSettings()]() -> std::optional<std::string> { return settings.creditsGroupID(); };
    linkAudit_.check("SettingsCreditsViewController", {QV_LINK(links, isLogged), QV_LINK(links, requestCredits), QV_LINK(links, itemsInGroup), QV_LINK(links, canMakePayments), QV_LINK(links, purchaseItem), QV_LINK(links, hasPendingConsumablePurchases), QV_LINK(links, retryPurchaseForConsumable), QV_LINK(links, showContactSupport), QV_LINK(links, showContactSupportWithRetry), QV_LINK(links, analyticsEvent), QV_LINK(links, changeDetailToTermsOfUse), QV_LINK(links, creditsGroupID)});
    return std::make_shared<SettingsCreditsViewController>(parts_.app.runtime, std::move(links));
}

void AppDelegate::performActionForShortcutItem(const std::string& type, std::function<void(bool)> completion) {
    std::weak_ptr<FlowManager> flow = flow_;
    ShortcutActionsHelper::Links links;
    links.performDeferred = [presentation = std::weak_ptr<VCPresentationManager>(presentation_)](std::function<void()> work) {
        auto manager = presentation.lock();
        if (!manager) return work();
        manager->dismissUnknownOrPostCallTopViewControllerIfPresented(std::move(work));
    };
    links.changeDetailToChatForEndpoint = [flow](const std::shared_ptr<ZREndpointProtocol>& endpoint, const std::optional<std::string>& body,
                                                 bool replace, bool image, bool send) {
        if (auto manager = flow.lock()) manager->changeDetailToChatForEndpoint(endpoint, body, replace, image, send);
    };
    links.changeDetailToVoicemails = [flow] {
        if (auto manager = flow.lock()) manager->changeDetailToVoicemailsFor(nullptr, std::nullopt);
    };
    links.changeMasterToCalls = [flow] {
        if (auto manager = flow.lock()) manager->changeMasterToCalls();
    };
    links.trackEvent = [&analytics = parts_.app.analytics](std::string_view name, platform::Value::Map info) {
        analytics.logEvent(std::string(name), std::move(info));
    };
    ShortcutActionsHelper::handeShortcutWith(parts_.app.runtime, links, type, std::move(completion));
}

void AppDelegate::buildURLHelper() {
    std::weak_ptr<ChatUniverse> hub = headless_->hub();
    std::weak_ptr<FlowManager> flow = flow_;
    URLHelper::Links links;
    links.findOrCreateEndpoint = [hub](const std::string& text) -> std::shared_ptr<ZREndpointProtocol> {
        auto universe = hub.lock();
        return universe ? universe->findOrCreateEndpointForString(text) : nullptr;
    };
    links.findExistingEndpoint = [hub](const std::string& text) -> std::shared_ptr<ZREndpointProtocol> {
        auto universe = hub.lock();
        return universe ? universe->findExistingEndpointForString(text) : nullptr;
    };
    links.sanitizePhone = [](const std::string& text) { return CUtilPhoneNumberFormatter::sharedFormatter().sanitizeURLPhoneString(text); };
    links.showCallScreenForEndpoint = [flow](const std::shared_ptr<ZREndpointProtocol>& endpoint) {
        if (auto manager = flow.lock()) manager->showCallScreenForEndpoint(endpoint);
    };
    // A shared picture is attached to the new message: an animated GIF as it is, else the still
    // image its bytes decode to.
    links.changeDetailToChatForEndpoint = [flow](const std::shared_ptr<ZREndpointProtocol>& endpoint, const std::optional<std::string>& body,
                                                 bool replace, const std::optional<Bytes>& image, bool send) {
        auto manager = flow.lock();
        if (!manager) return;
        std::optional<PickedPicture> picture;
        if (image && platform::Gif::hasSignature(*image) && platform::Gif::firstFrame(*image)) {
            picture = PickedPicture{std::nullopt, *image};
        } else if (image) {
            if (auto still = platform::Image::decode(*image)) picture = PickedPicture{std::move(*still), std::nullopt};
        }
        manager->changeDetailToChatForEndpoint(endpoint, body, replace, std::move(picture), send);
    };
    links.changeDetailToScreenWithIdentifier = [flow](const std::string& identifier) {
        if (auto manager = flow.lock()) manager->changeDetailToScreenWithIdentifier(identifier);
    };
    links.showSettingsTab = [flow] {
        if (auto manager = flow.lock()) manager->changeMasterToSettings();
    };
    links.changeDetailToVormelianPlus = [flow] {
        if (auto manager = flow.lock()) manager->changeDetailToVormelianPlus();
    };
    links.showInviteFriendsDialogFromVisibleScreen = [flow](const std::string& origin) {
        if (auto manager = flow.lock()) manager->showInviteFriendsDialogFromVisibleScreen(origin);
    };
    links.showCloseAccountAlert = [this](std::function<void(bool)> answer) {
        auto hub = headless_->hub();
        const bool logged = hub && hub->multiplexor() && hub->multiplexor()->logged();
        auto vcard = hub && hub->account() ? hub->account()->vCardInfo() : nullptr;
        SettingsViewController::showCloseAccountAlertWithCompletion(presentation_, logged, vcard ? vcard->phoneNumber() : std::string(),
                                                                    std::move(answer));
    };
    links.presentCallingRates = [this, alive = std::weak_ptr<bool>(alive_)] {
        if (!alive.expired()) presentCallingRates();
    };
    links.takeSharedItem = [this]() -> std::optional<std::pair<platform::Value, platform::Value>> {
        auto& suite = headless_->container().appUserDefaults();
        std::pair<platform::Value, platform::Value> item{suite.objectForKey(URLHelper::sharedDataKey).value_or(platform::Value()),
                                                        suite.objectForKey(URLHelper::channelDataKey).value_or(platform::Value())};
        suite.removeObjectForKey(URLHelper::sharedDataKey);
        suite.removeObjectForKey(URLHelper::channelDataKey);
        suite.synchronize();
        return item;
    };
    links.isImage = [](const Bytes& bytes) {
        return (platform::Gif::hasSignature(bytes) && platform::Gif::firstFrame(bytes).has_value()) || platform::Image::decode(bytes).has_value();
    };
    links.presentation = presentation_;
    links.addSecretFromURL = [state = &headless_->state()](const std::string& url) { state->addSecretFromURL(url); };
    urlHelper_ = std::make_shared<URLHelper>(parts_.app.runtime, std::move(links));
}

std::map<std::string, ScreenFactory> AppDelegate::settingsScreens() {
    auto& runtime = parts_.app.runtime;
    std::weak_ptr<ChatUniverse> hub = headless_->hub();
    std::map<std::string, ScreenFactory> screens;
    screens[SettingsHistoryViewController::kStoryboardIdentifier] = [this, &runtime, hub] {
        SettingsHistoryViewController::Links links;
        links.presentation = presentation_;
        links.deleteStoredCalls = [history = std::weak_ptr<HistoryEventHelper>(headless_->history())] {
            auto helper = history.lock();
            if (!helper) return;
            for (const auto& key : helper->groupKeys()) helper->deleteEvents(key, nullptr);
        };
        links.deleteAllCallLogs = [hub] {
            auto universe = hub.lock();
            auto world = universe ? universe->world() : nullptr;
            if (auto handler = world ? std::dynamic_pointer_cast<XmppCallLogBlock>(world->callLogHandler()) : nullptr) {
                handler->deleteAllCallLogs();
            }
        };
        links.deleteStoredMessages = [this] { Message::deleteAll(headless_->messaging()); };
        links.deleteAllMessages = [hub] {
            auto universe = hub.lock();
            auto world = universe ? universe->world() : nullptr;
            if (world && world->messagingHandler()) world->messagingHandler()->deleteAllMessages();
        };
        linkAudit_.check("SettingsHistoryViewController", {QV_LINK(links, deleteStoredCalls),
                                                           QV_LINK(links, deleteAllCallLogs),
                                                           QV_LINK(links, deleteStoredMessages),
                                                           QV_LINK(links, deleteAllMessages)});
        return std::make_shared<SettingsHistoryViewController>(runtime, std::move(links));
    };
    screens[SettingsHelpViewController::kStoryboardIdentifier] = [flow = std::weak_ptr<FlowManager>(flow_)] {
        // The knowledge base and the support form (with the device, the profile and the
        // permissions as they are now) in the in-app browser.
        return std::make_shared<SettingsHelpViewController>(SettingsHelpViewController::Links{
            [flow] {
                if (auto manager = flow.lock()) manager->showKnowledgeBase();
            },
            [flow] {
                if (auto manager = flow.lock()) manager->showSupportFormInBrowserWithError(std::nullopt, std::nullopt, std::nullopt, nullptr);
            }});
    };
    screens[SettingsAboutViewController::kStoryboardIdentifier] = [this, &runtime, hub] {
        SettingsAboutViewController::Links links;
        // No store receipt here: the install counts as a store install.
        links.header.currentProxy = [hub] {
            auto universe = hub.lock();
            return universe && universe->multiplexor() ? universe->multiplexor()->currentProxy() : std::string();
        };
        links.header.serverProxyString = [state = &headless_->state()] { return state->serverProxyString(); };
        links.header.copyrights = [settings = &headless_->serverSettings()]() -> std::optional<std::string> {
            if (settings->copyrights().empty()) return std::nullopt;
            return settings->copyrights();
        };
        links.observeServerProxyString = [state = &headless_->state()](std::function<void()> handler) -> std::shared_ptr<void> {
            return state->addPropertyObserver("serverProxyString", false, [handler = std::move(handler)](const auto&) { handler(); });
        };
        links.isPrivacyEnabled = privacyEnabledCheck();
        links.showPrivacyOptionsForm = privacyOptionsShower();
        std::weak_ptr<FlowManager> flow = flow_;
        links.openReviewPage = [flow] {
            if (auto manager = flow.lock()) manager->openVormelianReviewAppStorePage();
        };
        links.showAboutItemWithName = [flow](const std::string& title) {
            if (auto manager = flow.lock()) manager->showAboutItemWithName(title);
        };
        links.showFacebook = [flow] {
            if (auto manager = flow.lock()) manager->showFacebook();
        };
        links.showTwitter = [flow] {
            if (auto manager = flow.lock()) manager->showTwitter();
        };
        links.showInstagram = [flow] {
            if (auto manager = flow.lock()) manager->showInstagram();
        };
        linkAudit_.check("SettingsAboutViewController", {QV_LINK(links, header.currentProxy), QV_LINK(links, header.serverProxyString), QV_LINK(links, header.copyrights), QV_LINK(links, observeServerProxyString), QV_LINK(links, isPrivacyEnabled), QV_LINK(links, showPrivacyOptionsForm), QV_LINK(links, openReviewPage), QV_LINK(links, showAboutItemWithName), QV_LINK(links, showFacebook), QV_LINK(links, showTwitter), QV_LINK(links, showInstagram)});
        // The connection's proxy is read when the screen shows: the multiplexor tells no change of it.
        return std::make_shared<SettingsAboutViewController>(runtime, std::move(links));
    };
    // The subscription screens and the paid plan's learn-more page.
    auto subscriptionLinks = [this, hub] {
        std::weak_ptr<PurchaseHelper> purchases = purchases_;
        std::weak_ptr<FlowManager> flow = flow_;
        SettingsBaseSubscriptionViewController::Links links;
        links.isLogged = loggedCheck();
        links.observeLogged = [hub](std::function<void(bool)> handler) -> std::shared_ptr<void> {
            auto universe = hub.lock();
            auto multiplexor = universe ? universe->multiplexor() : nullptr;
            if (!multiplexor) return nullptr;
            std::weak_ptr<CommKitMultiplexor> weak = multiplexor;
            return multiplexor->addPropertyObserver(std::string(CommKitMultiplexor::kLoggedKey), false, [weak, handler = std::move(handler)](const auto&) {
                if (auto connection = weak.lock()) handler(connection->logged());
            });
        };
        fillStoreLinks(links, purchases);
        links.checkForPurchaseItems = [purchases](const std::vector<std::string>& identifiers, std::function<void(bool)> done) {
            auto helper = purchases.lock();
            if (!helper) return done(false);
            helper->checkForPurchaseItems(identifiers, std::move(done));
        };
        links.restorationStatus = [purchases](const std::string& productIdentifier) {
            auto helper = purchases.lock();
            const auto products = helper ? helper->products() : std::nullopt;
            for (const auto& item : products.value_or(std::vector<IAPItem>{})) {
                if (item.productIdentifier == productIdentifier && item.restorationResult) return item.restorationResult->status;
            }
            return IAPRestorationStatus::none;
        };
        links.manageSubscriptions = [flow] {
            if (auto manager = flow.lock()) manager->openManageSubscriptionsPage();
        };
        links.openManageSubscriptionsPage = links.manageSubscriptions;
        std::weak_ptr<VCPresentationManager> presentation = presentation_;
        links.showContactSupport = [presentation](const std::optional<std::string>& message) {
            if (auto queue = presentation.lock()) {
                queue->showAlertWithTitle(
                    "Purchase Error", message.value_or("There was an issue making this purchase. Please try again later or contact Vormelian support."),
                    {"Contact Support"}, std::string("OK"), 1, [](int64_t, bool) {});
            }
        };
        links.setPaidSubActive = [state = &headless_->state()] { state->setPaidSubActive(true); };
        // The connection restarts; a second later the wait behind the overlay (10 s) goes on only
        // once logged in, else the connecting or no-connection alert says why.
        links.restartAndShowHUDTillLogged = [flow](std::function<void()> done) {
            if (auto manager = flow.lock()) manager->restartAndShowHUDTillLoggedWithCompletion(std::move(done));
        };
        links.analyticsEvent = [&analytics = parts_.app.analytics](const std::string& event) { analytics.logEvent(event, {}); };
        links.analyticsEventWithInfo = [&analytics = parts_.app.analytics](const std::string& event, const platform::Value::Map& info) {
            analytics.logEvent(event, info);
        };
        links.changeDetailToTermsOfUse = [flow] {
            if (auto manager = flow.lock()) manager->changeDetailToTermsOfUse();
        };
        links.showCountriesList = [flow] {
            if (auto manager = flow.lock()) manager->showCountriesList();
        };
        links.profile = [hub]() -> std::shared_ptr<const XmppVCardInfo> {
            auto universe = hub.lock();
            return universe && universe->account() ? universe->account()->vCardInfo() : nullptr;
        };
        const auto& settings = headless_->serverSettings();
        links.groups.noAds = settings.noAdsGroupID();
        links.groups.unlimitedCalls = settings.unlimitedCallsGroupID();
        links.groups.vormelianPlus = settings.vormelianPlusGroupID();
        links.presentation = presentation_;
        // Clearing the postponement in the normal mode makes the start-up requests.
        links.postponePermissionsRequest = [flow] {
            auto manager = flow.lock();
            return manager && manager->postponePermissionsRequest();
        };
        links.setPostponePermissionsRequest = [flow](bool postpone) {
            if (auto manager = flow.lock()) manager->setPostponePermissionsRequest(postpone);
        };
        links.requestStartupPermissions = [this, alive = std::weak_ptr<bool>(alive_)] {
            if (!alive.expired() && permissions_) permissions_->requestStartupPermissions();
        };
        linkAudit_.check("SettingsBaseSubscriptionViewController", {QV_LINK(links, isLogged), QV_LINK(links, observeLogged), QV_LINK(links, itemsInGroup), QV_LINK(links, canMakePayments), QV_LINK(links, purchaseItem), QV_LINK(links, checkForPurchaseItems), QV_LINK(links, restorationStatus), QV_LINK(links, manageSubscriptions), QV_LINK(links, showContactSupport), QV_LINK(links, setPaidSubActive), QV_LINK(links, restartAndShowHUDTillLogged), QV_LINK(links, analyticsEvent), QV_LINK(links, analyticsEventWithInfo), QV_LINK(links, changeDetailToTermsOfUse), QV_LINK(links, showCountriesList), QV_LINK(links, profile), QV_LINK(links, postponePermissionsRequest), QV_LINK(links, setPostponePermissionsRequest), QV_LINK(links, requestStartupPermissions), QV_LINK(links, openManageSubscriptionsPage)});
        return links;
    };
    // The number burn; a free burn may show an interstitial first.
    screens["SettingsBurnNumberViewController"] = [this, &runtime, hub] {
        std::weak_ptr<PurchaseHelper> purchases = purchases_;
        std::weak_ptr<FlowManager> flow = flow_;
        std::weak_ptr<VCPresentationManager> presentation = presentation_;
        SettingsBurnNumberViewController::Links links;
        links.isLogged = loggedCheck();
        links.showConnectingAlert = [presentation] {
            if (auto queue = presentation.lock()) queue->showConnectingAlertWithCompletion(nullptr);
        };
        links.alerts = presentation_->alertPresenter();
        links.presentation = presentation;
        links.showMessage = [presentation](const std::string& message, std::function<void()> dismissed) {
            auto queue = presentation.lock();
            if (!queue) return;
            queue->showAlertWithTitle("", message, std::function<void()>([dismissed] {
                if (dismissed) dismissed();
            }));
        };
        links.burnGroupID = [settings = &headless_->serverSettings()] { return settings->burnGroupID(); };
        fillPurchaseLinks(links, purchases, presentation);
        links.profile = profileLookup();
        links.myPhoneNumber = myPhoneNumber();
        links.showBurnNumberFaqPage = [flow] {
            if (auto manager = flow.lock()) manager->showBurnNumberFaqPage();
        };
        // The burn waits for the session behind the overlay; a wait that ends without one says so.
        links.showHUDTillLoggedAndExec = [flow](std::function<void()> work) {
            if (auto manager = flow.lock()) manager->showHUDTillLoggedAndExecWithCompletion(std::move(work));
        };
        links.resetNumber = [hub, &runtime](XmppRegistrationStanzaHandler::RevokeCompletion done) {
            auto universe = hub.lock();
            AccountHelper::resetNumberWithCompletion(universe.get(), runtime.mainQueue, std::move(done));
        };
        links.setPhoneNumberPreviouslyBurned = [state = &headless_->state()](bool burned) { state->setPhoneNumberPreviouslyBurned(burned); };
        // The service's tracker is the program's alone.
        links.trackBurnStep = [shared = options_.app.sharedHub](const std::string& action) {
            if (shared) QBTracker::sharedTracker()->trackActionWithSubCategory("BurnNumber", action, std::nullopt);
        };
        links.analyticsEvent = [&analytics = parts_.app.analytics](const std::string& event, const platform::Value::Map& info) {
            analytics.logEvent(event, info);
        };
        links.showRootProgress = [hud = hud_.get()] { hud->showWithDefaultTimeout(); };
        links.hideRootProgress = [hud = hud_.get()] { hud->hide(); };
        links.freeBurnerShowInterstitialAd = [settings = &headless_->serverSettings()] { return settings->freeBurnerShowInterstitialAd(); };
        linkInterstitials(links);
        linkAudit_.check("SettingsBurnNumberViewController", {QV_LINK(links, isLogged), QV_LINK(links, showConnectingAlert), QV_LINK(links, showMessage), QV_LINK(links, burnGroupID), QV_LINK(links, itemsInGroup), QV_LINK(links, canMakePayments), QV_LINK(links, purchaseItem), QV_LINK(links, hasPendingConsumablePurchases), QV_LINK(links, retryPurchaseForConsumable), QV_LINK(links, showContactSupport), QV_LINK(links, showContactSupportWithRetry), QV_LINK(links, profile), QV_LINK(links, myPhoneNumber), QV_LINK(links, showBurnNumberFaqPage), QV_LINK(links, showHUDTillLoggedAndExec), QV_LINK(links, resetNumber), QV_LINK(links, setPhoneNumberPreviouslyBurned), QV_LINK(links, trackBurnStep), QV_LINK(links, analyticsEvent), QV_LINK(links, showRootProgress), QV_LINK(links, hideRootProgress), QV_LINK(links, freeBurnerShowInterstitialAd), QV_LINK(links, interstitialLoadPending), QV_LINK(links, loadInterstitial), QV_LINK(links, showInterstitial)});
        return std::make_shared<SettingsBurnNumberViewController>(runtime, std::move(links));
    };
    screens[SettingsNoAdsViewController::kStoryboardIdentifier] = [&runtime, subscriptionLinks] {
        return std::make_shared<SettingsNoAdsViewController>(runtime, subscriptionLinks());
    };
    screens[SettingsUnlimitedCallsViewController::kStoryboardIdentifier] = [&runtime, subscriptionLinks] {
        return std::make_shared<SettingsUnlimitedCallsViewController>(runtime, subscriptionLinks());
    };
    screens[SettingsVormelianPlusViewController::kStoryboardIdentifier] = [&runtime, subscriptionLinks] {
        return std::make_shared<SettingsVormelianPlusViewController>(runtime, subscriptionLinks());
    };
    screens["SettingsVormelianPlusLearnMoreViewController"] = [&runtime, subscriptionLinks] {
        auto base = subscriptionLinks();
        SettingsVormelianPlusLearnMoreViewController::Links links;
        links.profile = base.profile;
        links.planGroup = base.groups.vormelianPlus;
        links.openManageSubscriptionsPage = base.openManageSubscriptionsPage;
        links.changeDetailToTermsOfUse = base.changeDetailToTermsOfUse;
        return std::make_shared<SettingsVormelianPlusLearnMoreViewController>(runtime, std::move(links));
    };
    // The block list; its add button blocks every number of the contacts picked from the address book.
    screens[SettingsBlacklistViewController::kStoryboardIdentifier] = [this, &runtime, hub] {
        SettingsBlacklistViewController::Links links;
        links.blacklist = blacklist_;
        links.entryFor = [hub](const std::string& entry) {
            SettingsBlacklistViewController::Entry result;
            auto universe = hub.lock();
            result.endpoint = universe ? universe->findOrCreateEndpointForString(entry) : nullptr;
            if (result.endpoint && result.endpoint->contact()) result.contactName = result.endpoint->contactDisplayName();
            return result;
        };
        links.contactsReady = [contacts = std::weak_ptr<ContactsHelper>(headless_->contacts())] {
            auto helper = contacts.lock();
            return helper && helper->isReady();
        };
        links.showContactsAlert = [presentation = std::weak_ptr<VCPresentationManager>(presentation_)] {
            if (auto queue = presentation.lock()) queue->showContactsNotReadyAlert();
        };
        links.selectUnblockedContacts = [presentation = std::weak_ptr<VCPresentationManager>(presentation_),
                                         model = std::weak_ptr<ContactModel>(headless_->contactModel())](std::function<void(Blacklist::Endpoints)> done) {
            SelectContactsViewController::selectUnblockedContactsWithCompletion(
                presentation, model.lock(), [done = std::move(done)](std::set<std::shared_ptr<NMContact>> chosen) {
                    Blacklist::Endpoints endpoints;
                    for (const auto& contact : chosen) std::ranges::copy(contact->endpoints(), std::back_inserter(endpoints));
                    done(std::move(endpoints));
                });
        };
        links.showHUD = [] { ProgressHUD::shared().showWithDefaultTimeout(); };
        links.hideHUD = [] { ProgressHUD::shared().hide(); };
        links.isHUDShown = [] { return ProgressHUD::shared().shouldHide(); };
        links.presentation = presentation_;
        linkAudit_.check("SettingsBlacklistViewController", {QV_LINK(links, entryFor), QV_LINK(links, contactsReady),
                                                             QV_LINK(links, showContactsAlert),
                                                             QV_LINK(links, selectUnblockedContacts),
                                                             QV_LINK(links, showHUD), QV_LINK(links, hideHUD),
                                                             QV_LINK(links, isHUDShown)});
        return std::make_shared<SettingsBlacklistViewController>(runtime, std::move(links));
    };
    // Call forwarding, and forwarding to a number alone (its entry is the number entry above): both
    // open the paid-plan screen in the detail column.
    auto showPlanScreen = [this] {
        auto description = mainTabs_.storyboardNamed("Settings");
        auto screen = description ? ui::Storyboard(description).instantiateViewController(SettingsVormelianPlusViewController::kStoryboardIdentifier)
                                  : nullptr;
        if (screen) showDetail(screen);
    };
    screens[SettingsCallForwardingViewController::kStoryboardIdentifier] = [this, &runtime, hub, showPlanScreen] {
        SettingsCallForwardingViewController::Links links;
        fillForwardingLinks(links, hub, headless_->serverSettings(), showPlanScreen, presentation_);
        links.hideHUDAfterVCardUpdated = [](double timeout, std::function<void(bool)> done) {
            ProgressHUD::shared().hideForRootViewAfterVCardUpdatedWithTimeout(timeout, std::move(done));
        };
        linkAudit_.check("SettingsCallForwardingViewController", {QV_LINK(links, profile), QV_LINK(links, isPlanActive),
                                                                  QV_LINK(links, setCallForwarding),
                                                                  QV_LINK(links, showHUD), QV_LINK(links, hideHUD),
                                                                  QV_LINK(links, hideHUDAfterVCardUpdated),
                                                                  QV_LINK(links, changeDetailToVormelianPlus),
                                                                  QV_LINK(links, formatNumber)});
        return std::make_shared<SettingsCallForwardingViewController>(runtime, std::move(links));
    };
    screens[SettingsForwardToNumberViewController::kStoryboardIdentifier] = [this, &runtime, hub, showPlanScreen] {
        SettingsForwardToNumberViewController::Links links;
        fillForwardingLinks(links, hub, headless_->serverSettings(), showPlanScreen, presentation_);
        linkAudit_.check("SettingsForwardToNumberViewController", {QV_LINK(links, profile),
                                                                   QV_LINK(links, isPlanActive),
                                                                   QV_LINK(links, setCallForwarding),
                                                                   QV_LINK(links, showHUD), QV_LINK(links, hideHUD),
                                                                   QV_LINK(links, changeDetailToVormelianPlus),
                                                                   QV_LINK(links, formatNumber)});
        return std::make_shared<SettingsForwardToNumberViewController>(runtime, std::move(links));
    };
    // The forwarding number's entry; the address book's picker is not in the app yet.
    screens["SettingsForwardToViewController"] = [this, &runtime, hub] {
        SettingsForwardToViewController::Links links;
        links.cachedCallForwardingNumber = [state = &headless_->state()]() -> std::optional<std::string> {
            if (state->cachedCallForwardingNumber().empty()) return std::nullopt;
            return state->cachedCallForwardingNumber();
        };
        links.setCallForwarding = forwardingRequest(hub);
        links.showHUD = [] { ProgressHUD::shared().showForRootView(); };
        links.hideHUD = [] { ProgressHUD::shared().hideForRootView(); };
        links.hideHUDAfterVCardUpdated = [](double timeout, std::function<void(bool)> done) {
            ProgressHUD::shared().hideForRootViewAfterVCardUpdatedWithTimeout(timeout, std::move(done));
        };
        links.contactsReady = [] { return false; };
        links.showContactsAlert = [presentation = std::weak_ptr<VCPresentationManager>(presentation_)] {
            if (auto queue = presentation.lock()) queue->showContactsNotReadyAlert();
        };
        links.presentation = presentation_;
        linkAudit_.check("SettingsForwardToViewController", {QV_LINK(links, cachedCallForwardingNumber),
                                                             QV_LINK(links, setCallForwarding), QV_LINK(links, showHUD),
                                                             QV_LINK(links, hideHUD),
                                                             QV_LINK(links, hideHUDAfterVCardUpdated),
                                                             QV_LINK(links, contactsReady),
                                                             QV_LINK(links, showContactsAlert),
                                                             QV_LINK(links, selectContactEndpoint)});
        return std::make_shared<SettingsForwardToViewController>(runtime, CUtilPhoneNumberFormatter::sharedFormatter(), std::move(links));
    };
    // The calling rates, each screen with a download of its own (released with the screen).
    screens[CallingRatesViewController::kStoryboardIdentifier] = [this, &runtime] {
        CallingRatesViewController::Links links;
        const std::string url = headless_->serverSettings().creditCostJsonURL();
        if (!url.empty()) {
            links.loadRates = [this, &runtime, url](std::function<void(CallingRatesLoader::Result)> done) -> std::shared_ptr<void> {
                struct Download {
                    Download(platform::Runtime& runtime, platform::HttpSession::Options options)
                        : session(runtime.mainQueue, std::move(options)), loader(session, runtime.mainQueue) {}
                    platform::HttpSession session;
                    CallingRatesLoader loader;
                };
                platform::HttpSession::Options http;
                if (!options_.app.caFile.empty()) http.caFile = options_.app.caFile;
                auto download = std::make_shared<Download>(runtime, http);
                download->loader.load(url, std::move(done));
                return download;
            };
        }
        links.showRateList = [flow = std::weak_ptr<FlowManager>(flow_)] {
            if (auto manager = flow.lock()) manager->showRateList();
        };
        links.presentation = presentation_;
        linkAudit_.check("CallingRatesViewController", {QV_LINK(links, loadRates), QV_LINK(links, showRateList)});
        return std::make_shared<CallingRatesViewController>(runtime, std::move(links));
    };
    screens[SettingsPasscodeViewController::kStoryboardIdentifier] = [this, &runtime] {
        SettingsPasscodeViewController::Links links;
        links.presentation = presentation_;
        std::tie(links.canUseBiometrics, links.biometryName) = passcodeBiometry();
        links.isSheetPresentationAvailable = [] { return VCPresentationManager::isSheetPresentationAvailable(); };
        links.changeDetailToSoundAndNotifications = [flow = std::weak_ptr<FlowManager>(flow_)] {
            if (auto manager = flow.lock()) manager->changeDetailToSoundAndNotifications();
        };
        linkAudit_.check("SettingsPasscodeViewController", {QV_LINK(links, isSheetPresentationAvailable),
                                                            QV_LINK(links, changeDetailToSoundAndNotifications)});
        return std::make_shared<SettingsPasscodeViewController>(runtime, headless_->state(), std::move(links));
    };
    screens[SettingsTextingViewController::kStoryboardIdentifier] = [this] {
        using Access = SettingsTextingViewController::PhotoAccess;
        SettingsTextingViewController::Links links;
        links.photoLibraryStatus = [this] { return static_cast<Access>(headless_->photoLibrary().authorizationStatus()); };
        links.askForPhotoLibrary = [this](std::function<void(bool, bool)> reply) {
            auto& library = headless_->photoLibrary();
            const bool undetermined = library.authorizationStatus() == platform::PhotoLibrary::Authorization::notDetermined;
            const auto status = library.requestAuthorization();
            reply(status == platform::PhotoLibrary::Authorization::authorized || status == platform::PhotoLibrary::Authorization::limited,
                  undetermined);
        };
        links.showPhotosPermissionAlert = [presentation = std::weak_ptr<VCPresentationManager>(presentation_)] {
            if (auto queue = presentation.lock()) queue->showPhotosPermissionAlert();
        };
        linkAudit_.check("SettingsTextingViewController", {QV_LINK(links, photoLibraryStatus),
                                                           QV_LINK(links, askForPhotoLibrary),
                                                           QV_LINK(links, showPhotosPermissionAlert)});
        return std::make_shared<SettingsTextingViewController>(headless_->state(), headless_->container().standardUserDefaults(), std::move(links));
    };
    // Voicemail options over the world's voicemail-settings handler; the greeting is recorded into
    // the caches folder and played through the voice path.
    screens[SettingsVoicemailViewController::kStoryboardIdentifier] = [this, &runtime, hub] {
        auto handler = [hub]() -> std::shared_ptr<VoicemailSettingsStanzaHandler> {
            auto universe = hub.lock();
            auto world = universe ? universe->world() : nullptr;
            return world ? world->voicemailSettingsHandler() : nullptr;
        };
        SettingsVoicemailViewController::Links links;
        links.getVoicemailNotification = [handler](std::function<void(std::optional<std::string>)> done) {
            auto h = handler();
            if (!h) return done(std::nullopt);
            h->getVoicemailNotification([done](const std::shared_ptr<ZRStanza>& body) { done(body && body->text() ? *body->text() : ""); },
                                        [done](const std::shared_ptr<ZRStanza>&) { done(std::nullopt); });
        };
        links.setVoicemailNotification = [handler](bool on, std::function<void(bool)> done) {
            auto h = handler();
            if (!h) return done(false);
            h->setVoicemailNotification(on, [done](const std::shared_ptr<ZRStanza>&) { done(true); },
                                        [done](const std::shared_ptr<ZRStanza>&) { done(false); });
        };
        links.setCustomGreeting = [handler, &center = runtime.notificationCenter](const std::optional<Bytes>& audio) {
            auto h = handler();
            if (!h) return center.post(VoicemailSettingsStanzaHandler::kSetFailureNotification);
            h->setCustomGreeting(audio);
        };
        links.requestCustomGreeting = [handler] {
            if (auto h = handler()) h->getCustomGreeting();
        };
        links.isPlanActive = [hub, settings = &headless_->serverSettings()] {
            auto universe = hub.lock();
            auto vcard = universe && universe->account() ? universe->account()->vCardInfo() : nullptr;
            return vcard && vcard->isVormelianPlusActive(*settings);
        };
        links.changeDetailToVormelianPlus = [this] {
            auto description = mainTabs_.storyboardNamed("Settings");
            auto screen = description ? ui::Storyboard(description).instantiateViewController(SettingsVormelianPlusViewController::kStoryboardIdentifier)
                                      : nullptr;
            if (screen) showDetail(screen);
        };
        links.showErrorDialog = [presentation = std::weak_ptr<VCPresentationManager>(presentation_)](const std::string& title,
                                                                                                      const std::string& message) {
            if (auto queue = presentation.lock()) queue->showAlertWithTitle(title, message, nullptr);
        };
        // The greeting's player and recorder share the app's audio session with calls and the
        // voicemail list; the recorder hears the microphone the calls hear.
        auto& calls = headless_->calls();
        links.makePlayer = [&runtime, &calls] {
            return std::make_shared<AudioPlaybackViewController>(runtime, AudioPlaybackSession::forAudioManager(calls.audioManager()));
        };
        links.makeRecorder = [this, &runtime, &calls] {
            AudioRecorderViewController::Links recorder;
            recorder.cachesFolder = options_.app.cachesFolder.value_or(options_.app.appGroupFolder / "Caches");
            std::error_code ignored;
            std::filesystem::create_directories(*recorder.cachesFolder, ignored);
            recorder.requestRecordPermission = [&calls](std::function<void(bool)> answer) { calls.audioSession().requestRecordPermission(answer); };
            recorder.makeRecorder = [&runtime, &calls](const std::string& path, std::function<void()> completion) {
                std::string error;
                const auto rate = static_cast<uint32_t>(SoundRecorder::recordingSettings().sampleRate);
                return SoundRecorder::create(runtime, calls.audioManager(), path, std::move(completion), &error, calls.microphoneClipAt(rate));
            };
            recorder.makePlayer = [env = soundEnvironment(parts_.app, calls)](const std::string& path, std::function<void()> completion) {
                return std::make_shared<SoundPlayer>(env, path, SoundPlayer::kNoMix | SoundPlayer::kSpeaker, std::nullopt, std::move(completion));
            };
            recorder.openSettingsPage = [flow = std::weak_ptr<FlowManager>(flow_)] {
                if (auto manager = flow.lock()) manager->openSettingsPage();
            };
            recorder.presentation = presentation_;
            return std::make_shared<AudioRecorderViewController>(runtime, std::move(recorder));
        };
        links.presentation = presentation_;
        linkAudit_.check("SettingsVoicemailViewController", {QV_LINK(links, getVoicemailNotification),
                                                             QV_LINK(links, setVoicemailNotification),
                                                             QV_LINK(links, setCustomGreeting),
                                                             QV_LINK(links, requestCustomGreeting),
                                                             QV_LINK(links, isPlanActive),
                                                             QV_LINK(links, changeDetailToVormelianPlus),
                                                             QV_LINK(links, showErrorDialog),
                                                             QV_LINK(links, makeRecorder), QV_LINK(links, makePlayer)});
        return std::make_shared<SettingsVoicemailViewController>(runtime, headless_->state(), std::move(links));
    };
    screens[SettingsSoundNotifViewController::kStoryboardIdentifier] = [this] {
        // A preview plays once, without mixing or vibration, only while the app is active, through
        // the calls' audio manager: one owner of the app's audio session.
        TonePreview preview = [env = soundEnvironment(parts_.app, headless_->calls())](const std::string& file) -> std::function<void()> {
            auto player = SoundPlayer::play(env, file, true, false, false, true);
            return [player] {
                if (player) player->stop();
            };
        };
        return std::make_shared<SettingsSoundNotifViewController>(headless_->state(), std::move(preview));
    };
    return screens;
}

std::shared_ptr<ui::ViewController> AppDelegate::makeCloseAccountScreen() {
    std::weak_ptr<ChatUniverse> hub = headless_->hub();
    std::weak_ptr<bool> alive = alive_;
    CloseAccountViewController::Links links;
    links.manageSubscriptions = [flow = std::weak_ptr<FlowManager>(flow_)] {
        if (auto manager = flow.lock()) manager->openManageSubscriptionsPage();
    };
    auto& confirmation = links.confirmation;
    confirmation.isLogged = loggedCheck();
    confirmation.showConnectingAlert = [presentation = std::weak_ptr<VCPresentationManager>(presentation_)] {
        if (auto queue = presentation.lock()) queue->showConnectingAlertWithCompletion(nullptr);
    };
    confirmation.alerts = presentation_->alertPresenter();
    confirmation.presentation = presentation_;
    confirmation.showAlert = [presentation = std::weak_ptr<VCPresentationManager>(presentation_)](
                                 const std::string& title, const std::string& message, std::function<void()> dismissed) {
        auto queue = presentation.lock();
        if (!queue) return dismissed();
        queue->showAlertWithTitle(title, message, std::move(dismissed));
    };
    confirmation.analyticsEvent = [&analytics = parts_.app.analytics](const std::string& event) { analytics.logEvent(event, {}); };
    confirmation.closing = [this, alive, hub]() -> std::shared_ptr<AccountClosing::Parts> {
        auto parts = std::make_shared<AccountClosing::Parts>();
        if (alive.expired()) return parts;
        parts->handler = [hub]() -> std::shared_ptr<CloseAccountStanzaHandler> {
            auto universe = hub.lock();
            return universe && universe->world() ? universe->world()->closeAccountHandler() : nullptr;
        };
        parts->namespaces = options_.app.hub.namespaces;
        parts->reauthorizationCode = AccountClosing::appleReauthorization(headless_->appleSignIn());
        parts->stopConnection = [hub] {
            if (auto universe = hub.lock(); universe && universe->multiplexor()) universe->multiplexor()->stop();
        };
        parts->clearStoredData = [this, alive] {
            if (!alive.expired()) headless_->store().clearAllEntities();
        };
        if (const auto& voicemails = headless_->voicemailFiles()->voicemailsFolderURL()) parts->accountFileFolders.push_back(*voicemails);
        parts->accountFileFolders.push_back(options_.app.cachesFolder.value_or(options_.app.appGroupFolder / "Caches"));
        parts->clearCallHistory = [history = std::weak_ptr<HistoryEventHelper>(headless_->history())] {
            if (auto helper = history.lock()) helper->clear();
        };
        parts->resetAccount = [hub] {
            if (auto universe = hub.lock()) universe->resetAccount();
        };
        parts->startConnection = [hub] {
            if (auto universe = hub.lock(); universe && universe->multiplexor()) universe->multiplexor()->start();
        };
        // No profile any more: the flow manager puts the sign-up screens back.
        parts->postProfileUpdated = [&center = parts_.app.runtime.notificationCenter] { center.post(FlowManager::kVCardUpdatedNotification); };
        return parts;
    };
    linkAudit_.check("CloseAccountViewController", {QV_LINK(links, manageSubscriptions)});
    return std::make_shared<CloseAccountViewController>(std::move(links));
}

std::shared_ptr<ui::ViewController> AppDelegate::makeNormalRoot() {
    // The main tab screen is the master stack's root; the detail column starts on its placeholder.
    auto& runtime = parts_.app.runtime;
    std::weak_ptr<ChatUniverse> hub = headless_->hub();
    std::weak_ptr<AdMediation> ads = headless_->ads();
    auto profile = profileLookup();
    registerMainTabScreens(mainTabs_);
    registerMainTab(mainTabs_, "CallsView", [this] { return makeCallsTab(); });
    registerMainTab(mainTabs_, "MessagesView", [this] { return makeMessagesTab(); });
    registerMainTab(mainTabs_, "ContactsView", [this] { return makeContactsTab(); });
    registerMainTab(mainTabs_, "KeypadView", [this] { return makeKeypadTab(); });
    auto screens = settingsScreens();
    screens["SettingsCreditsViewController"] = [this] { return makeCreditsScreen(); };
    screens["SettingsCloseAccountViewController"] = [this] { return makeCloseAccountScreen(); };
    registerSettingsStoryboard(mainTabs_, screens);
    registerMainTab(mainTabs_, "SettingsView", [this] { return makeSettingsTab(); });
    MasterViewController::Parts screenParts{runtime, headless_->state(), &mainTabs_};
    screenParts.bannerManager = [ads]() -> std::shared_ptr<BannerAdViewManaging> {
        auto mediation = ads.lock();
        return mediation ? mediation->viewManager() : nullptr;
    };
    screenParts.regularAdsAllowed = [profile] {
        auto vcard = profile();
        return !vcard || vcard->hasRegularAds();
    };
    screenParts.nativeAdsAllowed = [profile] {
        auto vcard = profile();
        return !vcard || vcard->hasNativeAds();
    };
    screenParts.badges = [badges = std::weak_ptr<AppBadgeHelper>(badge_)] {
        auto keeper = badges.lock();
        return keeper ? MasterViewController::Badges{keeper->unreadMessages(), keeper->missedCalls(), keeper->newVoicemails()}
                      : MasterViewController::Badges{};
    };
    screenParts.notificationsDenied = [notifications = std::weak_ptr<LocalNotificationManager>(notifications_)] {
        auto manager = notifications.lock();
        return manager && manager->authStatus() == LocalNotificationAuthStatus::denied;
    };
    screenParts.contactsAccessGranted = [book = std::weak_ptr<AddressBook>(headless_->addressBook())] {
        auto addressBook = book.lock();
        const auto status = addressBook ? addressBook->authorizationStatus() : AddressBookAuthorization::notDetermined;
        return status == AddressBookAuthorization::authorized || status == AddressBookAuthorization::limited;
    };
    screenParts.makeAlertManager = [this, hub](std::function<void(const std::shared_ptr<PYXAlertViewController>&)> show) {
        auto universe = hub.lock();
        auto multiplexor = universe ? universe->multiplexor() : nullptr;
        std::weak_ptr<CommKitMultiplexor> weakMultiplexor = multiplexor;
        PYXAlertManager::Parts alerts{parts_.app.runtime,
                                      [&application = parts_.application] { return application.applicationState() == ui::Application::State::Active; }};
        if (multiplexor) {
            alerts.connection = {multiplexor,
                                 [weakMultiplexor] {
                                     auto connection = weakMultiplexor.lock();
                                     return connection && connection->logged();
                                 },
                                 [weakMultiplexor] {
                                     if (auto connection = weakMultiplexor.lock()) connection->restart();
                                 }};
        }
        alerts.presentation = presentation_;
        return PYXAlertManager::init(std::move(alerts), std::move(show));
    };
    screenParts.makeNativeAd = nativeAdMaker();
    auto mainScreen = std::make_shared<MasterViewController>(std::move(screenParts));
    auto emptyDetail = placeholder("Vormelian", "Pick a conversation");
    auto root = std::make_shared<ui::SplitViewController>();
    root->setViewControllers({std::make_shared<ui::NavigationController>(mainScreen), std::make_shared<ui::NavigationController>(emptyDetail)});
    auto delegate = SplitViewControllerDelegate::install(
        root, parts_.app.runtime,
        [main = std::weak_ptr<ui::ViewController>(mainScreen)](const ui::ViewController& screen) { return main.lock().get() == &screen; });
    delegate->setEmptyDetailViewController(emptyDetail);
    splitView_ = delegate;
    logRoot("the normal screens");
    return root;
}

void AppDelegate::presentCallingRates() {
    // A screen of its own, in a container the user closes, through the presentation queue.
    auto description = mainTabs_.storyboardNamed("Settings");
    auto screen = description ? ui::Storyboard(description).instantiateViewController(CallingRatesViewController::kStoryboardIdentifier)
                              : nullptr;
    if (!screen) return say("no calling rates screen to show");
    DismissibleNavController::presentWithRoot(presentation_, screen, std::dynamic_pointer_cast<NavDismissible>(screen));
}

void AppDelegate::showDetail(const std::shared_ptr<ui::ViewController>& screen) {
    auto delegate = splitView_.lock();
    auto svc = delegate ? delegate->svc() : nullptr;
    if (!svc) return say("no split view to show \"" + screen->title() + "\" in");
    delegate->pushDetail(screen, *svc);
    say("the detail shows \"" + screen->title() + "\"");
}

void AppDelegate::buildCallScreens() {
    auto& runtime = parts_.app.runtime;
    std::weak_ptr<bool> alive = alive_;
    std::weak_ptr<ChatUniverse> hub = headless_->hub();
    HeadlessCallScreens::Parts screens{runtime,
                                       parts_.application,
                                       headless_->calls(),
                                       headless_->state(),
                                       presentation_,
                                       hub,
                                       [this, alive]() -> std::shared_ptr<Blacklist> { return alive.expired() ? nullptr : blacklist_; }};
    screens.hasRegularAds = [hub] {
        auto universe = hub.lock();
        auto profile = universe && universe->account() ? universe->account()->vCardInfo() : nullptr;
        return profile && profile->hasRegularAds();
    };
    screens.log = [this, alive](const std::string& line) {
        if (!alive.expired()) say(line);
    };
    screens.flow = flow_;
    screens.contacts = headless_->contacts();
    screens.isReachable = parts_.app.isReachable;
    screens.logEvent = [&analytics = parts_.app.analytics](const std::string& event, const platform::Value::Map& parameters) {
        analytics.logEvent(event, parameters);
    };
    screens.loadRecommendation = postCallFeedLoader();
    screens.timeOfDay = [calendar = headless_->calendar()](platform::Clock::WallTime date) {
        return calendar->format(date, LocalizedCalendar::Style::none, LocalizedCalendar::Style::shortStyle);
    };
    screens.sounds.emplace(soundEnvironment(parts_.app, headless_->calls()));
    screens.showSRTPUI = [settings = &headless_->serverSettings()] { return settings->showSRTPUI(); };
    screens.auditLinks = [this, alive](std::string_view screen, std::initializer_list<LinkAudit::Link> links) {
        if (!alive.expired()) linkAudit_.check(screen, links);
    };
    callScreens_ = std::make_shared<HeadlessCallScreens>(std::move(screens));
    headless_->calls().setScreens(callScreens_);
}

void AppDelegate::buildToaster() {
    auto& runtime = parts_.app.runtime;
    std::weak_ptr<ChatUniverse> hub = headless_->hub();
    auto voicemails = [hub]() -> std::shared_ptr<VoicemailStanzaHandler> {
        auto universe = hub.lock();
        auto world = universe ? universe->world() : nullptr;
        return world ? std::dynamic_pointer_cast<VoicemailStanzaHandler>(world->voicemailHandler()) : nullptr;
    };
    ToasterHelper::Parts toasts{runtime,
                                headless_->state(),
                                [flow = std::weak_ptr<FlowManager>(flow_)] {
                                    auto manager = flow.lock();
                                    return manager && manager->screenMode() == FlowManager::ScreenMode::normal;
                                },
                                [this]() -> std::shared_ptr<ui::View> { return app_ ? app_->mainWindow() : nullptr; },
                                [hub](const std::string& address) -> std::shared_ptr<ZREndpointProtocol> {
                                    auto universe = hub.lock();
                                    return universe ? universe->findOrCreateEndpointForString(address) : nullptr;
                                },
                                flow_,
                                presentation_};
    toasts.transcriptToastsEnabled = [hub, settings = &headless_->serverSettings()] {
        auto universe = hub.lock();
        auto profile = universe && universe->account() ? universe->account()->vCardInfo() : nullptr;
        return settings->inAppNotificationTranscriptionEnabled() && profile && profile->isVormelianPlusActive(*settings);
    };
    toasts.fetchVMList = [voicemails](double timeout, std::function<void(std::vector<Voicemail>)> completion) {
        auto handler = voicemails();
        if (!handler) return completion({});
        handler->fetchVMList(timeout, std::move(completion));
    };
    toasts.downloadTranscription = [voicemails](const Voicemail& voicemail, double timeout,
                                                std::function<void(std::optional<std::string>)> completion) {
        auto handler = voicemails();
        if (!handler) return completion(std::nullopt);
        handler->downloadTranscription(voicemail, timeout, std::move(completion));
    };
    toasts.messaging = headless_->messaging().shared_from_this();
    toasts.detailScreenName = [flow = std::weak_ptr<FlowManager>(flow_)] {
        auto manager = flow.lock();
        auto shown = manager ? manager->detailViewController() : nullptr;
        return shown ? shown->typeName() : std::string();
    };
    toaster_ = std::make_unique<ToasterHelper>(std::move(toasts));
}

void AppDelegate::received(NotificationDatagram::Message message) {
    // A remote push is delivered as the system would deliver it; a tap goes to the delegate.
    if (auto* push = std::get_if<NotificationDatagram::RemotePush>(&message)) {
        const std::string kind(codeOf(pushContentTypeFromPayload(push->content.userInfo)));
        say("the service pushed \"" + push->identifier + "\" (\"" + kind + "\")" +
            (push->content.body.empty() ? "" : ": " + push->content.body));
        const int handedOver = extension_ ? extension_->requests() : 0;
        center_.receiveRemoteNotification(push->identifier, std::move(push->content));
        // What the extension rewrites is told once it comes back.
        if (!extension_ || extension_->requests() == handedOver) reportPush(push->identifier);
        return;
    }
    const auto& tap = std::get<NotificationDatagram::Tap>(message);
    const bool handled = center_.userRespond(tap.identifier, tap.action);
    say((handled ? "the user tapped " : "no notification to tap: ") + tap.action + " on \"" + tap.identifier + "\"");
}

void AppDelegate::runServiceExtension() {
    // The extension reads what the app writes: its container and its address book.
    const std::filesystem::path container = *headless_->container().containerURL();
    std::vector<std::string> arguments{"--container", container.string(), "--address-book",
                                       AddressBookFolder::location(container, options_.app.addressBookFolder).string(),
                                       "--time-limit", "30"};
    // Pictures come from where the app's own transfers go: the same trusted authority.
    if (!options_.app.caFile.empty()) arguments.insert(arguments.end(), {"--ca-file", options_.app.caFile});
    arguments.push_back("-");
    // The extension leaves pictures in the container; people's pictures are taken (and removed)
    // as its answers are read, and message pictures shown by the last run's notifications are
    // removed here, since those notifications did not outlive it.
    const auto pictures = extension::SharedPictureFolder(container).folder();
    std::error_code ignored;
    std::filesystem::remove_all(pictures, ignored);
    auto program = std::make_shared<platform::NotificationServiceProcess>(platform::NotificationServiceProcess::Options{
        .program = *options_.extension, .arguments = std::move(arguments), .pictureFolder = pictures});
    extension_ = std::make_shared<ReportingExtension>(*this, std::move(program));
    center_.setServiceExtension(extension_, parts_.app.runtime.mainQueue);
}

void AppDelegate::reportPush(const std::string& identifier) {
    const auto* request = center_.deliveredNotification(identifier);
    if (!request) return;
    const auto& content = request->content;
    std::string text = content.title.empty() || content.body.empty() ? content.title + content.body
                                                                       : content.title + " - " + content.body;
    say("notification \"" + identifier + "\": " + (text.empty() ? "(no text)" : text) +
        (content.badge ? ", badge " + std::to_string(*content.badge) : std::string()));
}

void AppDelegate::followBlockList() {
    auto& runtime = parts_.app.runtime;
    std::weak_ptr<bool> alive = alive_;
    // The block list is fetched once there is a signed-in profile, so a session to ask.
    observers_.push_back(runtime.notificationCenter.addObserver(
        FlowManager::kVCardUpdatedNotification, nullptr, [this, alive, &runtime](const platform::Notification& note) {
            if (alive.expired() || blacklist_ || !note.userInfo.find("vcardInfo")) return;
            std::weak_ptr<ChatUniverse> hub = headless_->hub();
            blacklist_ = Blacklist::make({runtime, headless_->container().appUserDefaults(),
                                          [hub]() -> std::shared_ptr<BlacklistStanzaHandler> {
                                              auto universe = hub.lock();
                                              return universe && universe->world() ? universe->world()->blacklistHandler() : nullptr;
                                          },
                                          [settings = &headless_->serverSettings()] { return settings->blacklistMaxCount(); }});
        }));
    // The contacts' copy follows every change of the list.
    observers_.push_back(runtime.notificationCenter.addObserver(
        Blacklist::kUpdateNotification, nullptr, [this, alive](const platform::Notification& note) {
            const platform::Value* list = note.userInfo.find(Blacklist::kListKey);
            if (alive.expired() || !list || !list->asArray()) return;
            std::set<std::string> entries;
            for (const auto& entry : *list->asArray()) {
                if (const std::string* text = entry.asText()) entries.insert(*text);
            }
            headless_->contacts()->blackList()->setBlacklistedStrings(std::move(entries));
        }));
}

void AppDelegate::reportNotification(const char* identifier) {
    // A message's notification may wait for its picture: it is told once delivered.
    std::weak_ptr<bool> alive = alive_;
    parts_.app.runtime.mainQueue.async([this, alive, identifier] {
        const auto* request = alive.expired() ? nullptr : center_.deliveredNotification(identifier);
        if (!request || parts_.application.applicationState() == ui::Application::State::Active) return;
        say("notification \"" + std::string(identifier) + "\": " + request->content.title + " - " + request->content.body);
    });
}

void AppDelegate::logRoot(const std::string& what) {
    // Once the flow manager has put the root in the window.
    std::weak_ptr<bool> alive = alive_;
    parts_.app.runtime.mainQueue.async([this, alive, what] {
        auto window = alive.expired() || !app_ ? nullptr : app_->mainWindow();
        if (!window) return;
        say("the window shows " + what + ":");
        std::istringstream tree(ui::Driver(parts_.application, {}).dump(*window));
        for (std::string line; std::getline(tree, line);) say("  " + line);
    });
}

}  // namespace qv
