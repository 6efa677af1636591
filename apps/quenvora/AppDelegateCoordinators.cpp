// Where the app delegate makes the coordinators of its areas: each gets the app's objects it
// needs and, as functions, what it reaches of the rest of the app (the detail column, the log,
// the permission requests, the ads, the tracking consent, the passcode lock).
#include "apps/quenvora/AppDelegate.h"

#include "apps/quenvora/AdsCoordinator.h"
#include "apps/quenvora/AttachmentPickers.h"
#include "apps/quenvora/CallScreensCoordinator.h"
#include "apps/quenvora/ContactsCoordinator.h"
#include "apps/quenvora/KeypadCoordinator.h"
#include "apps/quenvora/LinksCoordinator.h"
#include "apps/quenvora/MessagesCoordinator.h"
#include "apps/quenvora/RecentsCoordinator.h"
#include "apps/quenvora/RegistrationCoordinator.h"
#include "apps/quenvora/SettingsCoordinator.h"
#include "account/PermissionOperations.h"
#include "session/CommKitMultiplexor.h"
#include "shell/App.h"
#include "shell/LocationHelper.h"
#include "shell/SplitViewControllerDelegate.h"

namespace qv {

namespace ui = platform::ui;

void AppDelegate::performActionForShortcutItem(const std::string& type, std::function<void(bool)> completion) {
    if (!links_) return completion(false);
    links_->performActionForShortcutItem(type, std::move(completion));
}

void AppDelegate::buildLinks() {
    std::weak_ptr<bool> alive = alive_;
    LinksCoordinator::Parts parts{parts_.app, *headless_, options_.app, *hud_, presentation_, flow_, alive_};
    parts.profile = profileLookup();
    parts.myPhoneNumber = myPhoneNumber();
    parts.presentCallingRates = [this, alive] {
        if (!alive.expired()) presentCallingRates();
    };
    links_ = std::make_unique<LinksCoordinator>(std::move(parts));
}

void AppDelegate::buildTabs() {
    std::weak_ptr<bool> alive = alive_;
    TabParts parts{parts_.app, *headless_, parts_.application, linkAudit_, *hud_, presentation_, flow_, tabNavigation_, dates_, alive_};
    parts.isLogged = loggedCheck();
    parts.profile = profileLookup();
    parts.blockList = [this] { return blacklist_; };
    parts.badge = [this] { return badge_; };
    parts.addToExistingContact = addToExistingContactLink();
    parts.endpointPreview = endpointPreviewLink();
    parts.onboardingView = onboardingViewLink();
    parts.detailNavigation = [this, alive] { return alive.expired() ? nullptr : detailNavigation(); };
    parts.displayEmptyScreen = [this, alive] {
        auto delegate = alive.expired() ? nullptr : splitView_.lock();
        if (delegate) delegate->displayEmptyScreen();
    };
    parts.installEmptyDetail = [this, alive] {
        if (!alive.expired()) installEmptyDetail();
    };
    recents_ = std::make_unique<RecentsCoordinator>(parts);
    messages_ = std::make_unique<MessagesCoordinator>(parts, MessagesCoordinator::ChatParts{options_.app, attachmentPickerMaker(), initialsPicture()});
    contacts_ = std::make_unique<ContactsCoordinator>(parts);
    keypad_ = std::make_unique<KeypadCoordinator>(std::move(parts));
}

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
    parts.hasMainWindow = [this, alive] { return !alive.expired() && app_ && app_->mainWindow() != nullptr; };
    parts.requestLocationPermission = [this, alive](std::function<void()> done) {
        if (alive.expired() || !permissions_) return done();
        permissions_->requestLocationPermissionWithCompletion(std::move(done));
    };
    parts.requestStartupPermissions = [this, alive] {
        if (!alive.expired() && permissions_) permissions_->requestStartupPermissions();
    };
    parts.showDetail = [this](const std::shared_ptr<ui::ViewController>& screen) { showDetail(screen); };
    parts.log = [this](const std::string& line) { say(line); };
    parts.logRoot = [this](const std::string& what) { logRoot(what); };
    registration_ = std::make_unique<RegistrationCoordinator>(std::move(parts));
}

HeadlessGoogleSignIn& AppDelegate::googleSignIn() { return registration_->googleSignIn(); }

HeadlessFacebookLogin& AppDelegate::facebookLogin() { return registration_->facebookLogin(); }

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

SettingsParts AppDelegate::settingsParts() {
    std::weak_ptr<bool> alive = alive_;
    SettingsParts parts{parts_.app, *headless_, options_.app, mainTabs_, linkAudit_, *hud_, presentation_, flow_, purchases_, notifications_, alive_};
    parts.isLogged = loggedCheck();
    parts.observeLogged = [hub = std::weak_ptr<ChatUniverse>(headless_->hub())](std::function<void(bool)> handler) -> std::shared_ptr<void> {
        auto universe = hub.lock();
        auto multiplexor = universe ? universe->multiplexor() : nullptr;
        if (!multiplexor) return nullptr;
        std::weak_ptr<CommKitMultiplexor> weak = multiplexor;
        return multiplexor->addPropertyObserver(std::string(CommKitMultiplexor::kLoggedKey), false, [weak, handler = std::move(handler)](const auto&) {
            if (auto connection = weak.lock()) handler(connection->logged());
        });
    };
    parts.profile = profileLookup();
    parts.myPhoneNumber = myPhoneNumber();
    parts.initialsPicture = initialsPicture();
    parts.showDetail = [this](std::shared_ptr<ui::ViewController> screen) { showDetail(screen); };
    parts.setEmptyDetail = [this](std::shared_ptr<ui::ViewController> screen) {
        if (auto delegate = splitView_.lock()) delegate->setEmptyDetailViewController(screen);
    };
    // The ad partner test screen is a sandbox install's only.
    if (options_.sandboxed) {
        parts.showAdConfigurator = [this, alive] {
            if (!alive.expired() && ads_) ads_->showAdConfigurator();
        };
    }
    parts.isPrivacyEnabled = privacyEnabledCheck();
    parts.showPrivacyOptionsForm = privacyOptionsShower();
    parts.passcodeBiometry = [this] { return passcodeBiometry(); };
    parts.blockList = [this] { return blacklist_; };
    parts.linkInterstitials = [this](SettingsBurnNumberViewController::Links& links) { ads_->linkInterstitials(links); };
    parts.requestStartupPermissions = [this, alive] {
        if (!alive.expired() && permissions_) permissions_->requestStartupPermissions();
    };
    return parts;
}

void AppDelegate::prepareAds(HeadlessApp::Parts& appParts) {
    prepareTracking();
    std::weak_ptr<bool> alive = alive_;
    AdsCoordinator::Parts parts{parts_.app.runtime, options_.pubmaticPublisherID, options_.pubmaticProfileID,
                                options_.criteoStoreID, parts_.nativeNetworks};
    parts.location = [this, alive]() -> std::shared_ptr<LocationHelper> { return alive.expired() ? nullptr : location_; };
    parts.trackingAuthorized = [this, alive] { return !alive.expired() && trackingAuthorized(); };
    parts.presentation = [this, alive]() -> std::shared_ptr<VCPresentationManager> {
        return alive.expired() ? nullptr : presentation_;
    };
    parts.hasRootViewController = [this, alive] { return !alive.expired() && app_ && app_->rootViewController() != nullptr; };
    parts.mainWindow = [this, alive]() -> std::shared_ptr<ui::View> {
        if (alive.expired() || !app_) return nullptr;
        return app_->mainWindow();
    };
    ads_ = std::make_unique<AdsCoordinator>(std::move(parts));
    ads_->prepare(appParts);
    adNetworks_ = ads_->networks();
}

std::shared_ptr<NativeAdCoordinator> AppDelegate::nativeAdCoordinator() const {
    return ads_ ? ads_->nativeAdCoordinator() : nullptr;
}

TaboolaManager* AppDelegate::postCallFeed() { return ads_ ? ads_->postCallFeed() : nullptr; }

const platform::adsdk::ContentFeedSdk* AppDelegate::postCallFeedNetwork() const {
    return ads_ ? ads_->postCallFeedNetwork() : nullptr;
}

void AppDelegate::buildCallScreens() {
    std::weak_ptr<bool> alive = alive_;
    CallScreensCoordinator::Parts parts{parts_.app, *headless_, parts_.application, linkAudit_, presentation_, flow_, alive_};
    parts.blockList = [this, alive]() -> std::shared_ptr<Blacklist> { return alive.expired() ? nullptr : blacklist_; };
    parts.log = [this, alive](const std::string& line) {
        if (!alive.expired()) say(line);
    };
    parts.loadRecommendation = ads_->postCallFeedLoader();
    callScreens_ = std::make_unique<CallScreensCoordinator>(std::move(parts));
}

}  // namespace qv
