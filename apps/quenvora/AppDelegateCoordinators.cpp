// Where the app delegate makes the coordinators of its areas: each gets the app's objects it
// needs and, as functions, what it reaches of the rest of the app (the detail column, the log,
// the permission requests, the ads, the tracking consent, the passcode lock); and the flow
// manager's navigation parts.
#include "apps/quenvora/AppDelegate.h"

#include "apps/quenvora/AdsCoordinator.h"
#include "apps/quenvora/AttachmentPickers.h"
#include "apps/quenvora/BlockListCoordinator.h"
#include "apps/quenvora/CallScreensCoordinator.h"
#include "apps/quenvora/ContactsCoordinator.h"
#include "apps/quenvora/HeadlessCalls.h"
#include "apps/quenvora/KeypadCoordinator.h"
#include "apps/quenvora/LinksCoordinator.h"
#include "apps/quenvora/MainScreenCoordinator.h"
#include "apps/quenvora/MessagesCoordinator.h"
#include "apps/quenvora/OnboardingCoordinator.h"
#include "apps/quenvora/PasscodeCoordinator.h"
#include "apps/quenvora/PermissionsCoordinator.h"
#include "apps/quenvora/RecentsCoordinator.h"
#include "apps/quenvora/RegistrationCoordinator.h"
#include "apps/quenvora/SettingsCoordinator.h"
#include "apps/quenvora/TrackingCoordinator.h"
#include "account/PermissionOperations.h"
#include "account/screens/PYXOnboardingPager.h"
#include "calls/CallManager.h"
#include "contacts/NMContact.h"
#include "contacts/screens/SelectContactsViewController.h"
#include "foundation/CUtilAppInfo.h"
#include "messaging/screens/ContextMenuEndpointViewController.h"
#include "platform/AppStore.h"
#include "session/CommKitMultiplexor.h"
#include "session/ServerSettings.h"
#include "session/XmppVCardInfo.h"
#include "settings/PinCodeHelper.h"
#include "shell/App.h"
#include "shell/LocationHelper.h"
#include "shell/PermissionHelper.h"
#include "shell/SplitViewControllerDelegate.h"
#include "shell/VCPresentationManager.h"

namespace qv {

namespace ui = platform::ui;

namespace {

// The lists' "Add to contact" (conversations, recents, voicemails), one way for all: the
// single-contact picker, blocked contacts listed too; the chosen contact takes the number
// labelled "mobile" and is saved through the contacts back end. A picker closed without a
// choice, or an endpoint that is not a phone number, changes nothing.
std::function<void(std::shared_ptr<ZREndpointProtocol>)> addToExistingContactLink(HeadlessApp& app, std::shared_ptr<VCPresentationManager> presentation,
                                                                                  std::weak_ptr<bool> alive) {
    // The returned function holds the app by reference and the presentation manager by shared
    // pointer, so the alive token must be tested before the app is touched. The test and the cast
    // come first, ahead of asking for the contact model.
    return [&app, presentation = std::move(presentation), alive = std::move(alive)](std::shared_ptr<ZREndpointProtocol> endpoint) {
        // A null endpoint ends here as well, since casting a null pointer gives null.
        auto number = std::dynamic_pointer_cast<NMEndpoint>(endpoint);
        if (alive.expired() || !number) return;
        // The answer arrives later, when the picker closes, so the callback holds the endpoint
        // itself and nothing of the app; it needs no second look at the alive token.
        SelectSingleContactViewController::selectContactWithTitle(presentation, app.contactModel(),
                                                                  StringTable::main().localizedString("Add to existing contact"),
                                                                  [number](std::shared_ptr<NMContact> chosen) {
            if (!chosen) return;
            // The cast shares the object, so this labels the very endpoint the list handed in, not
            // a copy. Doing it inside the answer keeps a cancelled pick from relabelling the
            // number, and doing it before addEndpoint means the contact receives it already
            // labelled.
            number->setLabelType(NMEndpointLabelType::NMEndpointLabelTypeMobile);
            chosen->addEndpoint(number);
            chosen->updateFrom(std::nullopt);
        });
    };
}

// The card previewing a context menu opened on a person (recents, voicemails).
std::function<std::shared_ptr<ui::ViewController>(std::shared_ptr<ZREndpointProtocol>)> endpointPreviewLink() {
    return [](std::shared_ptr<ZREndpointProtocol> endpoint) -> std::shared_ptr<ui::ViewController> {
        return std::make_shared<ContextMenuEndpointViewController>(std::move(endpoint));
    };
}

}  // namespace

// The function holds the hub weakly, so keeping it around does not keep the session alive. The hub
// is chosen when the function is made, while its connection is looked up at each call. A hub that
// is gone, or one without a multiplexor, counts as not logged in.
std::function<bool()> AppDelegate::loggedCheck() const {
    // The session hub as it is when asked: whether its connection is logged in now.
    std::weak_ptr<ChatUniverse> hub = headless_->hub();
    return [hub] {
        auto universe = hub.lock();
        return universe && universe->multiplexor() && universe->multiplexor()->logged();
    };
}

// Answers null when the hub is gone or has no account, so callers test the card before reading it.
// The account is read at each call, so a card that arrives after the function was made is still
// found through the same hub.
std::function<std::shared_ptr<const XmppVCardInfo>()> AppDelegate::profileLookup() const {
    // The session hub as it is now (the screens that ask are made anew on each selection).
    std::weak_ptr<ChatUniverse> hub = headless_->hub();
    return [hub]() -> std::shared_ptr<const XmppVCardInfo> {
        auto universe = hub.lock();
        return universe && universe->account() ? universe->account()->vCardInfo() : nullptr;
    };
}

std::function<std::string()> AppDelegate::myPhoneNumber() const {
    // Holds a profile lookup rather than a card, so the number is formatted afresh from the
    // current card at each call. Without a card the answer is an empty string, not a placeholder.
    return [profile = profileLookup()] {
        auto vcard = profile();
        return vcard ? CUtilPhoneNumberFormatter::sharedFormatter().formatNumber(vcard->phoneNumber(), true) : std::string();
    };
}

std::function<ui::PictureRef(const std::string& first, const std::string& last)> AppDelegate::initialsPicture() const {
    // The user's initials drawn as a contact without a photo shows theirs.
    return [model = headless_->contactModel()](const std::string& first, const std::string& last) -> ui::PictureRef {
        // The drawing function is looked up when a picture is wanted, not when this function is
        // made; while none is set the answer is null and the caller has no picture to show.
        const auto& draw = model->tables()->initialsPicture;
        if (!draw) return nullptr;
        // The names go into a loose set of fields made for this one drawing, so no contact is
        // created or saved for the user.
        ZRContactFields fields;
        fields.setObject(first, ZRContactFieldIndex::ZRContactFieldFirstName);
        fields.setObject(last, ZRContactFieldIndex::ZRContactFieldLastName);
        return draw(fields, true, false);
    };
}

void AppDelegate::performActionForShortcutItem(const std::string& type, std::function<void(bool)> completion) {
    // The completion is answered with false here when there is no links coordinator, so the caller
    // is not left waiting; otherwise the coordinator takes over the duty to answer.
    if (!links_) return completion(false);
    links_->performActionForShortcutItem(type, std::move(completion));
}

bool AppDelegate::continueUserActivity(const platform::UserActivity& activity) {
    // False, meaning not handled, until buildLinks has run.
    return links_ && links_->continueUserActivity(activity);
}

void AppDelegate::buildLinks() {
    std::weak_ptr<bool> alive = alive_;
    LinksCoordinator::Parts parts{parts_.app, *headless_, options_.app, *hud_, presentation_, flow_, alive_};
    parts.profile = profileLookup();
    parts.myPhoneNumber = myPhoneNumber();
    // The main screen is looked up when the rates are asked for, so the links can be built before
    // it; until it exists the request does nothing. The alive token is tested first because
    // reading any member through a dead delegate would be invalid.
    parts.presentCallingRates = [this, alive] {
        if (!alive.expired() && mainScreen_) mainScreen_->presentCallingRates();
    };
    links_ = std::make_unique<LinksCoordinator>(std::move(parts));
}

// Fills one set of parts and gives it to all four tab coordinators. What may be built later, such
// as the main screen or the block list, goes in as a function that looks it up when called, so the
// tabs do not depend on it being there yet.
void AppDelegate::buildTabs() {
    std::weak_ptr<bool> alive = alive_;
    TabParts parts{parts_.app, *headless_, parts_.application, linkAudit_, *hud_, presentation_, flow_, tabNavigation_, dates_, alive_};
    parts.isLogged = loggedCheck();
    parts.profile = profileLookup();
    parts.blockList = [this] { return blockList(); };
    parts.badge = [this] { return badge_; };
    parts.addToExistingContact = addToExistingContactLink(*headless_, presentation_, alive_);
    parts.endpointPreview = endpointPreviewLink();
    // The lists' onboarding header: the pager's view, or none.
    parts.onboardingView = [this, alive]() -> std::shared_ptr<ui::View> {
        if (alive.expired()) return nullptr;
        // Asking for the header is also what makes the onboarding coordinator the first time,
        // through onboarding(); later calls reuse it.
        auto pager = onboarding();
        return pager ? pager->onboardingView() : nullptr;
    };
    parts.detailNavigation = [this, alive] { return alive.expired() || !mainScreen_ ? nullptr : mainScreen_->detailNavigation(); };
    // Only the alive token needs a test before splitView(), which itself answers null while there
    // is no main screen.
    parts.displayEmptyScreen = [this, alive] {
        auto delegate = alive.expired() ? nullptr : splitView();
        if (delegate) delegate->displayEmptyScreen();
    };
    parts.installEmptyDetail = [this, alive] {
        if (!alive.expired() && mainScreen_) mainScreen_->installEmptyDetail();
    };
    recents_ = std::make_unique<RecentsCoordinator>(parts);
    messages_ = std::make_unique<MessagesCoordinator>(parts, MessagesCoordinator::ChatParts{options_.app, attachmentPickerMaker(), initialsPicture()});
    contacts_ = std::make_unique<ContactsCoordinator>(parts);
    // The parts are moved into the last coordinator; a coordinator added after this line would get
    // emptied functions, so new ones belong above it.
    keypad_ = std::make_unique<KeypadCoordinator>(std::move(parts));
}

// Hands the main screen functions that make its tabs on demand. They use the tab coordinators and
// the ads directly, without a null test, so buildTabs and prepareAds must have run before the main
// screen calls them.
void AppDelegate::buildMainScreen() {
    MainScreenCoordinator::Parts parts{parts_.app, *headless_, parts_.application, mainTabs_, linkAudit_, presentation_, flow_, alive_};
    parts.profile = profileLookup();
    parts.badge = [this] { return badge_; };
    parts.notifications = [this] { return notifications_; };
    parts.mainWindow = [this]() -> std::shared_ptr<ui::View> { return app_ ? app_->mainWindow() : nullptr; };
    parts.makeCallsTab = [this] { return recents_->makeCallsTab(); };
    parts.makeMessagesTab = [this] { return messages_->makeMessagesTab(); };
    parts.makeContactsTab = [this] { return contacts_->makeContactsTab(); };
    parts.makeKeypadTab = [this] { return keypad_->makeKeypadTab(); };
    // The settings coordinator is made on the first call and kept, so later calls return screens
    // of the same one. Making it runs settingsParts, which reads tracking_ at once and so needs
    // prepareTracking to have run.
    parts.settingsScreens = [this] {
        if (!settings_) settings_ = std::make_unique<SettingsCoordinator>(settingsParts());
        return settings_->screens();
    };
    // Relies on settingsScreens having been called first, as that is where settings_ is made.
    parts.makeSettingsTab = [this] { return settings_->makeSettingsTab(); };
    parts.nativeAdMaker = [this] { return ads_->nativeAdMaker(); };
    parts.makeVoicemails = [this] { return recents_->makeVoicemails(); };
    parts.log = [this](const std::string& line) { say(line); };
    mainScreen_ = std::make_unique<MainScreenCoordinator>(std::move(parts));
}

// Null until buildMainScreen has run; callers in this class test for it.
std::shared_ptr<SplitViewControllerDelegate> AppDelegate::splitView() const { return mainScreen_ ? mainScreen_->splitView() : nullptr; }

// Returns a reference, so there is no way to answer "none": call it after buildMainScreen.
ToasterHelper& AppDelegate::toaster() { return mainScreen_->toaster(); }

void AppDelegate::showDetail(const std::shared_ptr<ui::ViewController>& screen) {
    // Without a main screen the screen is dropped, not kept to be shown later.
    if (mainScreen_) mainScreen_->showDetail(screen);
}

void AppDelegate::followBlockList() {
    blockList_ = std::make_unique<BlockListCoordinator>(BlockListCoordinator::Parts{parts_.app, *headless_, alive_});
}

// Null until followBlockList has run. The coordinators are given functions that call this each
// time, so they see the list even when they were built before it.
std::shared_ptr<Blacklist> AppDelegate::blockList() const { return blockList_ ? blockList_->list() : nullptr; }

std::shared_ptr<PYXOnboardingPager> AppDelegate::onboarding() {
    // Built on first use. If the headless app is not there yet nothing is stored and the caller
    // gets null, so a later call tries again; once made, the same coordinator serves every call.
    if (!onboarding_ && headless_) {
        OnboardingCoordinator::Parts parts{parts_.app, *headless_, alive_, options_.app.sharedHub};
        parts.profile = profileLookup();
        // A card's link takes the app's own way.
        parts.openURL = [this](const std::string& url) {
            if (app_) app_->openURL(url, {});
        };
        onboarding_ = std::make_unique<OnboardingCoordinator>(std::move(parts));
    }
    return onboarding_ ? onboarding_->pager() : nullptr;
}

// The photo library is taken from the headless app now, so that app must exist, while the flow
// manager may still be missing.
std::function<std::shared_ptr<AttachmentPicker>(bool withClear)> AppDelegate::attachmentPickerMaker() {
    AttachmentPickerParts parts{parts_.app.runtime.mainQueue, headless_->photoLibrary(), imagePickerSources_, presentation_};
    // The flow manager is read at each pick: the contact screens are given this before it exists.
    parts.flow = [this] { return std::weak_ptr<FlowManager>(flow_); };
    parts.alive = alive_;
    parts.trackActions = options_.app.sharedHub;
    return attachmentPickers(std::move(parts));
}

void AppDelegate::buildRegistration() {
    std::weak_ptr<bool> alive = alive_;
    RegistrationCoordinator::Parts parts{parts_.app, *headless_, parts_.application, mainTabs_, *hud_, presentation_, flow_, alive_,
                                         options_.googleClientID, options_.facebookAppID, options_.app.sharedHub};
    // True needs the delegate, the app and its window all present; any one missing reads as no
    // window.
    parts.hasMainWindow = [this, alive] { return !alive.expired() && app_ && app_->mainWindow() != nullptr; };
    parts.requestLocationPermission = [this, alive](std::function<void()> done) {
        // With nobody to ask, done is called straight away, so the step waiting on the answer goes
        // on instead of hanging. Otherwise the permissions coordinator receives it and this
        // function does not call it as well.
        if (alive.expired() || !permissions_) return done();
        permissions_->requestLocationPermissionWithCompletion(std::move(done));
    };
    parts.requestStartupPermissions = [this, alive] {
        if (!alive.expired() && permissions_) permissions_->requestStartupPermissions();
    };
    parts.showDetail = [this](const std::shared_ptr<ui::ViewController>& screen) { showDetail(screen); };
    parts.log = [this](const std::string& line) { say(line); };
    parts.logRoot = [this](const std::string& what) {
        // Lines about the root are dropped while there is no main screen to log them.
        if (mainScreen_) mainScreen_->logRoot(what);
    };
    registration_ = std::make_unique<RegistrationCoordinator>(std::move(parts));
}

// Needs buildRegistration to have run, as does facebookLogin below; the objects belong to the
// registration coordinator and go with it.
HeadlessGoogleSignIn& AppDelegate::googleSignIn() { return registration_->googleSignIn(); }

HeadlessFacebookLogin& AppDelegate::facebookLogin() { return registration_->facebookLogin(); }

// Two callbacks, Facebook's first and then Google's. Each looks up the registration when a URL
// arrives, so the list can be taken before buildRegistration; until then the answer is nullopt,
// which is kept distinct from true and false.
std::vector<std::function<std::optional<bool>(const std::string& url)>> AppDelegate::signInURLCallbacks() {
    // Asked when a URL comes in, after the registration's parts are made.
    std::weak_ptr<bool> alive = alive_;
    return {
        [this, alive](const std::string& url) -> std::optional<bool> {
            if (alive.expired() || !registration_) return std::nullopt;
            return registration_->openFacebookURL(url);
        },
        [this, alive](const std::string& url) -> std::optional<bool> {
            if (alive.expired() || !registration_) return std::nullopt;
            return registration_->openGoogleURL(url);
        },
    };
}

// Collects what the settings screens need. The headless app and tracking_ are read while this
// runs, so both must exist by now; ads_, permissions_ and passcode_ are read later, inside the
// functions.
SettingsParts AppDelegate::settingsParts() {
    std::weak_ptr<bool> alive = alive_;
    SettingsParts parts{parts_.app, *headless_, options_.app, mainTabs_, linkAudit_, *hud_, presentation_, flow_, purchases_, notifications_, alive_};
    parts.isLogged = loggedCheck();
    // Watches the connection the hub has at the moment of the call. With no connection there is
    // nothing to watch and the result is null; a connection made afterwards is not picked up by
    // that call.
    parts.observeLogged = [hub = std::weak_ptr<ChatUniverse>(headless_->hub())](std::function<void(bool)> handler) -> std::shared_ptr<void> {
        auto universe = hub.lock();
        auto multiplexor = universe ? universe->multiplexor() : nullptr;
        if (!multiplexor) return nullptr;
        // The observer is handed to the multiplexor, so holding that multiplexor strongly inside
        // it could make the two keep each other alive.
        std::weak_ptr<CommKitMultiplexor> weak = multiplexor;
        return multiplexor->addPropertyObserver(std::string(CommKitMultiplexor::kLoggedKey), false, [weak, handler = std::move(handler)](const auto&) {
            // Reads the logged state anew instead of using the change it is passed, so the handler
            // gets the value as it stands when it is told.
            if (auto connection = weak.lock()) handler(connection->logged());
        });
    };
    parts.profile = profileLookup();
    parts.myPhoneNumber = myPhoneNumber();
    parts.initialsPicture = initialsPicture();
    parts.showDetail = [this](std::shared_ptr<ui::ViewController> screen) { showDetail(screen); };
    parts.setEmptyDetail = [this](std::shared_ptr<ui::ViewController> screen) {
        if (auto delegate = splitView()) delegate->setEmptyDetailViewController(screen);
    };
    // The ad partner test screen is a sandbox install's only.
    if (options_.sandboxed) {
        parts.showAdConfigurator = [this, alive] {
            if (!alive.expired() && ads_) ads_->showAdConfigurator();
        };
    }
    // These two functions are fetched from the tracking coordinator right here, unlike the lookups
    // around them, so prepareAds, which makes it, has to come before.
    parts.isPrivacyEnabled = tracking_->privacyEnabledCheck();
    parts.showPrivacyOptionsForm = tracking_->privacyOptionsShower();
    parts.passcodeBiometry = [this] {
        // Without a passcode coordinator the answer is the pair of false and an empty name, so the
        // caller needs no null test.
        return passcode_ ? passcode_->passcodeBiometry() : std::pair<bool, std::string>(false, std::string());
    };
    parts.blockList = [this] { return blockList(); };
    parts.linkInterstitials = [this](SettingsBurnNumberViewController::Links& links) { ads_->linkInterstitials(links); };
    parts.requestStartupPermissions = [this, alive] {
        if (!alive.expired() && permissions_) permissions_->requestStartupPermissions();
    };
    return parts;
}

// Comes early in the order of building: the settings, the permissions, the main screen's ads and
// the call screens all draw on tracking_ or ads_ made here. Tracking is made first. Permissions
// come later still, so the location is passed as a function that gives null until they exist.
void AppDelegate::prepareAds(HeadlessApp::Parts& appParts) {
    prepareTracking();
    std::weak_ptr<bool> alive = alive_;
    AdsCoordinator::Parts parts{parts_.app.runtime, options_.pubmaticPublisherID, options_.pubmaticProfileID,
                                options_.criteoStoreID, parts_.nativeNetworks};
    parts.location = [this, alive]() -> std::shared_ptr<LocationHelper> {
        return alive.expired() || !permissions_ ? nullptr : permissions_->location();
    };
    parts.trackingAuthorized = [this, alive] { return !alive.expired() && tracking_ && tracking_->trackingAuthorized(); };
    parts.presentation = [this, alive]() -> std::shared_ptr<VCPresentationManager> {
        return alive.expired() ? nullptr : presentation_;
    };
    parts.hasRootViewController = [this, alive] { return !alive.expired() && app_ && app_->rootViewController() != nullptr; };
    parts.mainWindow = [this, alive]() -> std::shared_ptr<ui::View> {
        if (alive.expired() || !app_) return nullptr;
        return app_->mainWindow();
    };
    ads_ = std::make_unique<AdsCoordinator>(std::move(parts));
    // The app's parts are passed by reference so that prepare can work on the caller's own object;
    // the networks are taken from the coordinator after that step.
    ads_->prepare(appParts);
    adNetworks_ = ads_->networks();
}

void AppDelegate::prepareTracking() {
    std::weak_ptr<bool> alive = alive_;
    TrackingCoordinator::Parts parts{parts_.app.runtime, options_.app, options_.trackingStatus, options_.consentRegion,
                                     options_.trackingAnswerTime};
    // Tracking can be prepared before the headless app exists, so the state is looked up at each
    // call and may be null. The pointer does not own the state and should not be kept beyond the
    // call that asked for it.
    parts.state = [this]() -> VormelianState* { return headless_ ? &headless_->state() : nullptr; };
    parts.rootViewController = [this, alive]() -> std::shared_ptr<ui::ViewController> {
        return !alive.expired() && app_ ? app_->rootViewController() : nullptr;
    };
    tracking_ = std::make_unique<TrackingCoordinator>(std::move(parts));
}

// This and consentSdk below return references and need prepareTracking to have run;
// trackingManager answers null instead when it has not.
platform::TrackingAuthorizationCenter& AppDelegate::trackingAuthorization() { return tracking_->trackingAuthorization(); }

ui::ConsentSdk& AppDelegate::consentSdk() { return tracking_->consentSdk(); }

std::shared_ptr<AppTrackingManager> AppDelegate::trackingManager() { return tracking_ ? tracking_->trackingManager() : nullptr; }

std::shared_ptr<NativeAdCoordinator> AppDelegate::nativeAdCoordinator() const {
    return ads_ ? ads_->nativeAdCoordinator() : nullptr;
}

// The plain pointer does not pass ownership: the feed stays with the ads side, and the result is
// null before prepareAds.
TaboolaManager* AppDelegate::postCallFeed() { return ads_ ? ads_->postCallFeed() : nullptr; }

const platform::adsdk::ContentFeedSdk* AppDelegate::postCallFeedNetwork() const {
    return ads_ ? ads_->postCallFeedNetwork() : nullptr;
}

// Fills in the flow manager's functions, then builds the permissions coordinator. Since that step
// reads tracking_ at once, prepareAds must have run, and the headless app must exist.
void AppDelegate::wireNavigation(FlowManager::Parts& flow) {
    std::weak_ptr<bool> alive = alive_;
    std::weak_ptr<ChatUniverse> hub = headless_->hub();
    flow.setCallState = [this, alive](int state) {
        // The flow manager passes the state as a plain int, so its numbers must match the values
        // of CallManager::State; reordering that enum would change what they mean here.
        if (!alive.expired()) headless_->calls().manager().setState(static_cast<CallManager::State>(state));
    };
    // Depends on the hub alone, not on the delegate, so the weak hub is the one guard it needs;
    // with no hub or connection the request does nothing.
    flow.restartConnection = [hub] {
        auto universe = hub.lock();
        if (universe && universe->multiplexor()) universe->multiplexor()->restart();
    };
    // The address is taken once, here. Later changes to that settings object are seen, but another
    // object put in its place would not be.
    flow.serverSettings = [settings = &headless_->serverSettings()]() -> const ServerSettings* { return settings; };
    // The store's review prompt is the platform's, asked for in the active scene.
    flow.requestReview = [this, alive] {
        // False tells the caller that nothing was asked, for instance while the app is in the
        // background. True says the request was made, not that the platform showed a prompt.
        if (alive.expired() || !store_ || parts_.application.applicationState() != ui::Application::State::Active) return false;
        store_->requestReview();
        return true;
    };
    flow.supportFormFacts = [this, alive, hub] {
        // The request starts out empty and each part is filled in only if its source is there, so
        // a form can be made without a profile or a permission helper. A delegate that is gone
        // gives the empty request.
        SupportForm::Request request;
        if (alive.expired()) return request;
        // The first call makes a lookup on the hub of this moment, the second runs it.
        if (auto vcard = profileLookup()()) {
            SupportForm::Profile profile{vcard->email(), vcard->firstName(), vcard->lastName(), std::nullopt};
            // The location stays nullopt when the card has no geo information, which keeps
            // "unknown" apart from an empty description.
            if (vcard->geoInfo()) profile.location = vcard->geoInfo()->description();
            request.profile = profile;
        }
        auto& device = parts_.app.device;
        // A device without a cached identifier gives an empty id, not a missing one.
        request.deviceId = device.cachedIdentifierForVendor().value_or("");
        request.appVersion = CUtilAppInfo::appVersion();
        request.osVersion = device.osVersion();
        request.deviceModel = device.machineName();
        // Without a helper the permission fields keep their defaults, so they then say nothing
        // about what the user granted.
        if (auto* permissions = permissions_ ? permissions_->permissionHelper() : nullptr) {
            request.contactsPermission = permissions->isContactsPermissionGranted();
            request.locationPermission = permissions->isLocatioPermisionGranted();
            request.pushPermission = permissions->isPushPermissionGranted();
            request.micPermission = permissions->isMicPermissionGranted();
            request.idfaPermission = permissions->isIdfaPermissionGranted();
        }
        auto universe = hub.lock();
        // Asks whether the connection is up, which is a different question from the logged-in
        // state that loggedCheck answers.
        request.connected = universe && universe->multiplexor() && universe->multiplexor()->connected();
        return request;
    };
    buildPermissions();
}

void AppDelegate::buildPermissions() {
    std::weak_ptr<bool> alive = alive_;
    PermissionsCoordinator::Parts parts{parts_.app, *headless_, parts_.application, center_, presentation_, alive_};
    parts.notifications = [this, alive]() -> std::shared_ptr<LocalNotificationManager> {
        return alive.expired() ? nullptr : notifications_;
    };
    parts.profile = profileLookup();
    // passcode_ is tested before pinCodeHelper(), which dereferences it; the order of the three
    // conditions matters.
    parts.isPasscodeActive = [this, alive] { return !alive.expired() && passcode_ && pinCodeHelper().isActive(); };
    parts.onPasscodeDismissed = [this, alive](std::function<void()> then) {
        // With no passcode coordinator there is no dismissal to wait for, so the next step runs at
        // once; otherwise it is left with the helper as its dismissal handler.
        if (alive.expired() || !passcode_) return then();
        pinCodeHelper().setOnPasscodeDidDismissHandler(std::move(then));
    };
    parts.trackingAuthorized = [this, alive] { return !alive.expired() && tracking_ && tracking_->trackingAuthorized(); };
    // Taken from the tracking coordinator now, while trackingAuthorized above looks it up at each
    // call.
    parts.askTracking = tracking_->trackingAsk();
    permissions_ = std::make_unique<PermissionsCoordinator>(std::move(parts));
}

platform::LocationManager& AppDelegate::locationManager() { return permissions_->locationManager(); }

// Needs buildPermissions to have run and the coordinator to have a location helper, as both
// pointers are dereferenced. The ads' location function tests for the coordinator instead, since
// it can be asked earlier.
LocationHelper& AppDelegate::location() { return *permissions_->location(); }

void AppDelegate::buildPinLock() {
    std::weak_ptr<bool> alive = alive_;
    PasscodeCoordinator::Parts parts{parts_.app, *headless_, parts_.application, linkAudit_, presentation_, options_.biometry};
    // The root is looked up when the lock needs it, so the lock can be built before the app has
    // one; the caller must be ready for null.
    parts.rootViewController = [this, alive]() -> std::shared_ptr<ui::ViewController> {
        return !alive.expired() && app_ ? app_->rootViewController() : nullptr;
    };
    passcode_ = std::make_unique<PasscodeCoordinator>(std::move(parts));
}

// Needs buildPinLock to have run, as does biometrics below. Code that can run earlier tests
// passcode_ first, as the permission functions do.
PinCodeHelper& AppDelegate::pinCodeHelper() { return passcode_->pinCodeHelper(); }

platform::BiometricAuthentication& AppDelegate::biometrics() { return passcode_->biometrics(); }

void AppDelegate::buildCallScreens() {
    std::weak_ptr<bool> alive = alive_;
    CallScreensCoordinator::Parts parts{parts_.app, *headless_, parts_.application, linkAudit_, presentation_, flow_, alive_};
    parts.blockList = [this, alive]() -> std::shared_ptr<Blacklist> { return alive.expired() ? nullptr : blockList(); };
    parts.log = [this, alive](const std::string& line) {
        if (!alive.expired()) say(line);
    };
    // The loader is fetched from the ads coordinator while the call screens are being built, so
    // prepareAds must come first.
    parts.loadRecommendation = ads_->postCallFeedLoader();
    callScreens_ = std::make_unique<CallScreensCoordinator>(std::move(parts));
}

}  // namespace qv
