#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "ads/native/NativeAdCoordinator.h"
#include "apps/quenvora/HeadlessApp.h"
#include "apps/quenvora/LinkAudit.h"
#include "apps/quenvora/SettingsParts.h"
#include "platform/BiometricAuthentication.h"
#include "platform/TrackingAuthorization.h"
#include "platform/UserNotificationCenter.h"
#include "platform/ui/Application.h"
#include "platform/ui/Bundle.h"
#include "platform/ui/ImagePickerController.h"
#include "platform/UserActivity.h"
#include "shell/FlowManager.h"

namespace qv {

namespace platform {
class AppStore;
class LocationManager;
}  // namespace platform
namespace platform::adsdk {
struct ContentFeedSdk;
}
namespace platform::ui {
class ConsentSdk;
}
class AdsCoordinator;
class App;
class AppBadgeHelper;
class AppTrackingManager;
class AttachmentPicker;
class Blacklist;
class BlockListCoordinator;
class CUtilSimpleDateFormatter;
class CallScreensCoordinator;
class ContactScreens;
class ContactsCoordinator;
class HeadlessFacebookLogin;
class HeadlessGoogleSignIn;
class KeypadCoordinator;
class LimitedContactsAccess;
class LinksCoordinator;
class LocalNotificationManager;
class LocationHelper;
class MainScreenCoordinator;
class MessagesCoordinator;
class NotificationSideChannel;
class NotificationsCoordinator;
class OnboardingCoordinator;
class PYXOnboardingPager;
class PasscodeCoordinator;
class PermissionsCoordinator;
class PinCodeHelper;
class ProgressHUD;
class PurchaseHelper;
class RecentsCoordinator;
class RegistrationCoordinator;
class ScreenRecorder;
class SettingsCoordinator;
class SplitViewControllerDelegate;
class TabNavigation;
class TaboolaManager;
class ToasterHelper;
class TrackingCoordinator;
class VCPresentationManager;
class XmppVCardInfo;

// The application delegate of the headless program: at launch it makes the main window, brings up
// the long-lived objects of every subsystem in the app's start-up order (the subsystems'
// objects of `HeadlessApp` first, then the badge, the notifications and last the session hub's
// start-up, through `App::didFinishLaunching`), and lets the flow manager put up the
// registration screens, the number choice or the normal root, which it writes to the log as the
// UI kit's text tree. It owns the notification centre the local service reaches over the
// loopback side channel (remote pushes and the user's taps), the objects every area shares, and
// one coordinator per area, which makes and links that area's screens (AppDelegateCoordinators.cpp
// fills their parts). Main queue only.
class AppDelegate {
public:
    struct Options {
        HeadlessApp::Options app{};
        // The loopback port remote pushes and taps arrive on (0: one the system picks); none:
        // no side channel.
        std::optional<uint16_t> notificationPort;
        // What the user answers when asked to allow notifications.
        bool allowNotifications = true;
        // The notification extension's program, run on each remote push it may rewrite; none
        // delivers pushes as they come.
        std::optional<std::filesystem::path> extension;
        // The folder each screen is written to as it appears (a picture and its text tree, see
        // `ScreenRecorder`); none writes no screens.
        std::optional<std::filesystem::path> screens;
        // A sandbox (test) install: the ad partner test screen can be opened.
        bool sandboxed = false;
        // The app's accounts with the ad networks that need one of their own (deployment
        // settings): PubMatic's publisher and profile ids, the app's own account unless the
        // launch names another (without a publisher id PubMatic is not set up), and Criteo's
        // store id. Banners, interstitials and the native slot all use the same account.
        std::string pubmaticPublisherID = "160361";
        std::optional<int64_t> pubmaticProfileID = 1165;
        std::string criteoStoreID;
        // The device as the tracking consent finds it at its first launch: the system's
        // advertising-tracking permission (an answer kept from an earlier launch replaces it),
        // and whether it lies where the consent platform asks for consent.
        platform::TrackingAuthorizationStatus trackingStatus = platform::TrackingAuthorizationStatus::notDetermined;
        bool consentRegion = false;
        // How long the user takes to answer the tracking prompt, on the app's clock (tests).
        platform::Clock::Duration trackingAnswerTime{};
        // The sign-in providers' app identifiers (deployment settings): the Google OAuth client id
        // and the Facebook app id. A URL handed in whose scheme holds one goes to that sign-in;
        // empty: none does.
        std::string googleClientID;
        std::string facebookAppID;
        // The device's biometry, which the passcode lock may unlock with.
        platform::BiometryType biometry = platform::BiometryType::none;
    };

    struct Parts {
        HeadlessApp::Parts app;
        platform::ui::Application& application;
        // The ad networks' native adapters; empty: the house native ad alone.
        NativeAdCoordinator::NetworkAdapterFactory nativeNetworks{};
    };

    struct Made {
        std::unique_ptr<AppDelegate> delegate;
        std::string error;  // why the launch failed
    };
    // Launches the app; fails as `HeadlessApp::create` does, or when the notification port
    // cannot be opened or the screens folder cannot be made.
    static Made launch(Parts parts, Options options);

    struct ConstructionKey {
        explicit ConstructionKey() = default;
    };
    AppDelegate(ConstructionKey, Parts parts, Options options);
    ~AppDelegate();

    // The block list the settings keep; none before the first signed-in profile.
    std::shared_ptr<Blacklist> blockList() const;
    // The purchase coordinator over the platform's store.
    PurchaseHelper& purchases() { return *purchases_; }
    // The platform store the purchases go through (tests script it).
    platform::AppStore& appStore() { return *store_; }
    // Closes the session.
    void stop();
    // A home-screen quick action of `type`; `completion` gets whether the app knew it.
    void performActionForShortcutItem(const std::string& type, std::function<void(bool)> completion);
    // A request of the voice assistant; true when the app handles it.
    bool continueUserActivity(const platform::UserActivity& activity);
    // The location manager stand-in (tests and the headless program play the device with it).
    platform::LocationManager& locationManager();
    LocationHelper& location();
    // The advertising-tracking permission and consent platform stand-ins (tests play the user
    // with them), and the one tracking manager over them, made on first use (none before the
    // app's objects exist).
    platform::TrackingAuthorizationCenter& trackingAuthorization();
    // The biometric check stand-in (tests play the user's finger or face with it).
    platform::BiometricAuthentication& biometrics();
    platform::ui::ConsentSdk& consentSdk();
    std::shared_ptr<AppTrackingManager> trackingManager();

    // The device's camera and photo library as the system's image picker offers them (tests and
    // the headless program play the device with them).
    platform::ui::ImagePickerSources& imagePickerSources() { return *imagePickerSources_; }

    // "Screen.link" for each link the app left empty on a screen it made (see `LinkAudit`).
    const std::vector<std::string>& unsetLinks() const { return linkAudit_.unset(); }

    HeadlessApp& app() { return *headless_; }
    App& shell() { return *app_; }
    FlowManager& flowManager() { return *flow_; }
    platform::UserNotificationCenter& notificationCenter() { return center_; }
    AppBadgeHelper& badge() { return *badge_; }
    LocalNotificationManager& notifications() { return *notifications_; }
    ToasterHelper& toaster();
    // The normal root's split view delegate; none outside the normal mode.
    std::shared_ptr<SplitViewControllerDelegate> splitView() const;
    // The side channel's port; 0 without one.
    uint16_t notificationPort() const;
    // The main screen's native slot, while there is one; the post-call feed, made on first use.
    std::shared_ptr<NativeAdCoordinator> nativeAdCoordinator() const;
    TaboolaManager* postCallFeed();
    // The feed's network, once the feed is set up (banners set it up when they first start).
    const platform::adsdk::ContentFeedSdk* postCallFeedNetwork() const;
    // The passcode lock's controller, made during start-up.
    PinCodeHelper& pinCodeHelper();
    // The Google and Facebook sign-in stand-ins (tests and the headless program script what the
    // next sign-in answers).
    HeadlessGoogleSignIn& googleSignIn();
    HeadlessFacebookLogin& facebookLogin();
    // The onboarding pager the main lists put at their top, with its manager; made on first use
    // (none before the app's objects exist).
    std::shared_ptr<PYXOnboardingPager> onboarding();

private:
    std::optional<std::string> didFinishLaunching();
    void buildFlow();
    // The registration screens' coordinator, once the flow manager and the permission requests exist.
    void buildRegistration();
    // The sign-in callbacks a URL handed in is offered first: Facebook's, then Google's.
    std::vector<std::function<std::optional<bool>(const std::string& url)>> signInURLCallbacks();
    // The flow manager's parts for calls, pages, reviews and the support form.
    void wireNavigation(FlowManager::Parts& flow);
    // The permissions' coordinator, and with it the location manager, before the flow manager.
    void buildPermissions();
    // Whether the session is logged in, asked anew each time.
    std::function<bool()> loggedCheck() const;
    // The signed-in account's profile as it is when asked; none before there is one.
    std::function<std::shared_ptr<const XmppVCardInfo>()> profileLookup() const;
    // The account's own number in display form as it is when asked; empty without a profile.
    std::function<std::string()> myPhoneNumber() const;
    // The user's initials picture from a first and last name, drawn as the contacts draw theirs.
    std::function<platform::ui::PictureRef(const std::string& first, const std::string& last)> initialsPicture() const;
    // The coordinators of the Calls, Messages, Contacts and Keypad tabs, once the tabs' navigation exists.
    void buildTabs();
    // What the Settings tab and its screens are made with.
    SettingsParts settingsParts();
    // The URLs the app opens or is handed, the quick actions and the invitations.
    void buildLinks();
    // Puts `screen` into the normal root's detail column.
    void showDetail(const std::shared_ptr<platform::ui::ViewController>& screen);
    // The normal root and its detail column, and the toasts, once the tabs and the links exist.
    void buildMainScreen();
    // One picture picker per pick, for the conversation screen and the contact editor alike.
    std::function<std::shared_ptr<AttachmentPicker>(bool withClear)> attachmentPickerMaker();
    void buildCallScreens();
    // The passcode lock's coordinator, during start-up.
    void buildPinLock();
    // The block list's owner, once the app has finished launching.
    void followBlockList();
    void say(const std::string& line) const;
    // The ads and the native slot, before the app's objects are made.
    void prepareAds(HeadlessApp::Parts& appParts);
    // The tracking consent's coordinator, first of all the ads.
    void prepareTracking();

    Parts parts_;
    Options options_;
    LinkAudit linkAudit_;
    platform::UserNotificationCenter center_;
    std::shared_ptr<void> adNetworks_;  // outlives the adapters the app's mediation makes on it
    std::unique_ptr<HeadlessApp> headless_;
    // What the registration screens are made with; outlives them, and lives within the app's objects.
    std::unique_ptr<RegistrationCoordinator> registration_;
    // The progress overlay the screens show; outlives the flow manager and the screens it makes.
    std::unique_ptr<ProgressHUD> hud_;
    std::shared_ptr<VCPresentationManager> presentation_;
    // What the own-number row asks of the contacts while access is limited.
    std::shared_ptr<LimitedContactsAccess> limitedContactsAccess_;
    std::shared_ptr<FlowManager> flow_;
    std::unique_ptr<App> app_;
    // Keeps the app's own schemes coming back to it (see `Application::openOwnURLsWith`).
    std::shared_ptr<void> ownURLs_;
    // The start-up permission requests, the location helper and the permission queries.
    std::unique_ptr<PermissionsCoordinator> permissions_;
    std::shared_ptr<AppBadgeHelper> badge_;
    // The normal root, its detail column and the toasts over it.
    std::unique_ptr<MainScreenCoordinator> mainScreen_;
    std::unique_ptr<CallScreensCoordinator> callScreens_;
    // The interface files of the main screen's tabs, this app's own.
    platform::ui::Bundle mainTabs_;
    std::shared_ptr<LocalNotificationManager> notifications_;
    std::unique_ptr<NotificationSideChannel> sideChannel_;
    // The pushes and taps the centre and the side channel bring, and the notification extension.
    std::unique_ptr<NotificationsCoordinator> pushes_;
    // The block list the settings keep, once the app has finished launching.
    std::unique_ptr<BlockListCoordinator> blockList_;
    std::unique_ptr<platform::AppStore> store_;
    std::unique_ptr<ScreenRecorder> screens_;
    std::shared_ptr<PurchaseHelper> purchases_;
    // What the tab contents navigate through, and the contact screens the flow manager opens.
    std::shared_ptr<TabNavigation> tabNavigation_;
    std::shared_ptr<ContactScreens> contactScreens_;
    std::vector<platform::ObserverToken> observers_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    // The onboarding pager and its manager, made on first use.
    std::unique_ptr<OnboardingCoordinator> onboarding_;
    // The lists' dates, on the app's own clock (a test's virtual clock, not the process's) and
    // the phone's calendar.
    std::shared_ptr<const CUtilSimpleDateFormatter> dates_;
    std::shared_ptr<platform::ui::ImagePickerSources> imagePickerSources_ = std::make_shared<platform::ui::ImagePickerSources>();
    // The ads, the native slot and the post-call feed; released before the app's ad context.
    std::unique_ptr<AdsCoordinator> ads_;
    // The passcode lock: its controller, the entry screen and the cover over the root.
    std::unique_ptr<PasscodeCoordinator> passcode_;
    // The tracking consent's stand-ins and manager; go before the app's objects the manager reads.
    std::unique_ptr<TrackingCoordinator> tracking_;
    // The coordinators of the app's areas, made with the normal screens; they go first.
    std::unique_ptr<LinksCoordinator> links_;
    std::unique_ptr<RecentsCoordinator> recents_;
    std::unique_ptr<MessagesCoordinator> messages_;
    std::unique_ptr<ContactsCoordinator> contacts_;
    std::unique_ptr<KeypadCoordinator> keypad_;
    std::unique_ptr<SettingsCoordinator> settings_;
};

}  // namespace qv
