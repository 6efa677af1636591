#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "contacts/screens/ContactsNavigation.h"
#include "foundation/views/Navigation.h"
#include "messaging/attachments/StickerPickerDelegate.h"
#include "platform/NotificationCenter.h"
#include "platform/OperationQueue.h"
#include "platform/Runtime.h"
#include "platform/Value.h"
#include "platform/store/StoreError.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/SplitViewController.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/Window.h"
#include "shell/SupportForm.h"

namespace qv {

class BrowserController;
class ChatViewController;
class ContactScreens;
class ServerSettings;
class VCPresentationManager;
class VormelianState;
class XmppVCardInfo;
class ZREndpointProtocol;

// The one navigation owner: chooses the window's root from the signed-in profile (the
// registration screens, the number choice, or the normal split-view root), follows the profile
// and fatal storage errors, runs the serial permission queue, and is the app's `Navigation`:
// screens, pushes, taps and toasts move between screens through it. The roots are made by the
// factories the app hands in, and a request for a screen the app has not registered is written
// to the log. Main queue only.
class FlowManager : public Navigation,
                    public ContactsNavigation,
                    public StickerPickerDelegate,
                    public std::enable_shared_from_this<FlowManager> {
public:
    enum class ScreenMode { unknown = 0, registration = 1, registrationChooseNumber = 2, registrationFinished = 3, normal = 4 };
    // The result of waiting for login.
    enum class WaitLoginState { logged = 0, timedOut = 1, notReachable = 2 };

    // What follows a call: nothing, the rating screen, the actions screen or the review request.
    enum class PostCallScreen { none = 0, rating = 1, actions = 2, reviewRequest = 3 };
    struct PostCallFacts {
        bool reachable = true;
        double duration = 0;  // seconds
        int64_t callCount = 0;
        int64_t callRatingInterval = 5;
        std::optional<platform::Value::Date> reviewDismissedDate;
        std::optional<platform::Value::Date> reviewDelayedDate;
        platform::Value::Date firstInstallDate;
        double timeIntervalForAppReviewRequests = 0;  // seconds; 0 or less: never
        platform::Value::Date now;
    };
    // The rating screen or the review request on every `callRatingInterval`-th call made with
    // the network up, the actions screen otherwise; nothing after a reachable call shorter than
    // 0.1 s. An interval of 0 or less selects no call: the actions screen.
    static PostCallScreen postCallScreenFor(const PostCallFacts& facts);

    static constexpr const char* kVCardUpdatedNotification = "vcard updated";
    static constexpr const char* kDbFatalErrorNotification = "db.fatal.error";
    static constexpr const char* kNoCreditsNotification = "No credits received";
    static constexpr const char* kShareItemHandledNotification = "didHandleShareItemFromExtension";
    static constexpr const char* kCreditsScreen = "SettingsCreditsViewController";
    static constexpr const char* kSoundSettingsScreen = "SettingsSoundNotifViewController";
    static constexpr const char* kNewNumberScreen = "newVormelianNumber";
    static constexpr double kStorageErrorDelay = 2.0;
    static constexpr const char* kDbRecoveredNotification = "db.recovered";
    static constexpr const char* kPlanScreen = "SettingsVormelianPlusViewController";
    // The store's own site; its subscription management page of the user's account.
    static constexpr const char* kStoreAddress = "https://apps.apple.com";
    static constexpr const char* kManageSubscriptionsPage = "https://apps.apple.com/account/subscriptions";
    static constexpr const char* kAppStorePage = "https://apps.apple.com/app/vormelian";
    // The product's pages on the social networks.
    static constexpr const char* kFacebookPage = "https://www.facebook.com/vormelian";
    static constexpr const char* kTwitterPage = "https://twitter.com/vormelian";
    static constexpr const char* kInstagramPage = "https://www.instagram.com/vormelian";
    // The delay of a conversation's immediate send after the screen is made.
    static constexpr double kImmediateSendDelay = 0.3;

    struct Parts {
        platform::Runtime& runtime;
        VormelianState& state;
        std::function<std::shared_ptr<platform::ui::Window>()> mainWindow;
        // The signed-in account's profile, or none.
        std::function<std::shared_ptr<const XmppVCardInfo>()> currentProfile;
        std::shared_ptr<VCPresentationManager> presentation;
        // The registration screens, opened on `initialScreen` when given; the normal root.
        std::function<std::shared_ptr<platform::ui::NavigationController>(const std::optional<std::string>& initialScreen)>
            makeRegistrationRoot;
        std::function<std::shared_ptr<platform::ui::ViewController>()> makeNormalRoot;
        // The tracker's "AppMode" action events ("open-root", "open-number", "close-reg").
        std::function<void(const std::string& action)> trackAppMode{};
        // Analytics (to the analytics SDK).
        std::function<void(std::string_view, platform::Value::Map)> trackEvent{};
        // Keeps the connection down, whoever asks for it, until `resumeConnection`: a store that
        // cannot keep must not take in what the service would count as delivered.
        std::function<void()> stopConnection{};
        std::function<void()> suspendAndExit{};
        // The normal root is up: the start-up permission requests may run.
        std::function<void()> requestStartupPermissions{};
        // Opens a settings screen by its storyboard identifier as the split view's detail.
        std::function<void(const std::string& identifier)> changeDetailToScreenWithIdentifier{};
        // Places a call to `endpoint` (the session may still be logging in).
        std::function<void(const std::shared_ptr<ZREndpointProtocol>& endpoint)> startCall{};
        // The navigation's log: what opened, and a request the app gave nothing to answer.
        std::function<void(const std::string& line)> log{};
        // The contact screens the contact routes open in the detail column; none: the routes open
        // nothing.
        std::shared_ptr<ContactScreens> contactScreens{};
        // A new conversation screen (its endpoint, text and picture are set by the flow manager);
        // none: no conversation can be opened.
        std::function<std::shared_ptr<ChatViewController>()> makeChatScreen{};
        // Every URL the app opens, handed to the application object (which passes to the system
        // what the app does not handle itself).
        std::function<void(const std::string& url)> openURL{};
        // The app's page in the store (its review page adds "action=write-review").
        std::string appStorePage = kAppStorePage;
        // Whether the network is reachable, the session logged in, the connection ready; the
        // progress overlay over the root view. Unset: reachable, not logged, not ready, no overlay.
        std::function<bool()> isReachable{};
        std::function<bool()> isLogged{};
        std::function<bool()> isReady{};
        std::function<void(bool shown)> showHUD{};
        // The sticker picker for one pick, answering its closure once a sticker is chosen; none:
        // a plain screen that offers no sticker.
        std::function<std::shared_ptr<platform::ui::ViewController>(ResultClosure)> makeStickerPicker{};
        // The app's invitation (share type 0) or sharing of the user's number (1), from the
        // screen named by `originSource`, anchored at `rect` of `view` (the root's view when none).
        std::function<void(int shareType, const std::shared_ptr<platform::ui::View>& view, platform::ui::Rect rect,
                           const std::shared_ptr<ZREndpointProtocol>& endpoint, const std::string& originSource)>
            showInviteFriends{};
        // The voicemail list in the detail column, of one caller (all without one), with one
        // voicemail opened when given.
        std::function<void(const std::shared_ptr<ZREndpointProtocol>& caller, const std::optional<std::string>& voicemailId)>
            openVoicemails{};
        // The call coordinator's state: 1 while a call is being placed, back to 0 when the start
        // failed before the call existed; unset: not told.
        std::function<void(int state)> setCallState{};
        // Restarts the service connection at once.
        std::function<void()> restartConnection{};
        // The service's settings: the page addresses, the rating and review intervals; none: the
        // built-in defaults and no pages.
        std::function<const ServerSettings*()> serverSettings{};
        // Asks the store's review controller for a review in the active window scene; false when
        // the app has no active scene (nothing is asked then).
        std::function<bool()> requestReview{};
        // What the contact-support form tells about the device, the profile and the permissions
        // (its error, status and extra texts are filled in here).
        std::function<SupportForm::Request()> supportFormFacts{};
        // Lets the connection up again once the store keeps again (after `stopConnection`).
        std::function<void()> resumeConnection{};
        // Whether a storage error means the disk is full (the store reads the room left too);
        // none: by the error alone (`CoreDataHelper::isNoSpaceError`).
        std::function<bool(const platform::store::StoreError&)> isOutOfSpace{};
        // A storage failure standing when the flow manager starts to observe the store (one
        // posted earlier in the launch), or none.
        std::function<std::optional<platform::store::StoreError>()> standingStorageError{};
    };

    static std::shared_ptr<FlowManager> init(Parts parts);
    explicit FlowManager(Parts parts);

    ScreenMode screenMode() const { return screenMode_; }
    void switchBetweenRegistrationAndNormalIfNeeded();
    void registrationFinished();
    void switchScreenMode(ScreenMode target);
    // The one-at-a-time queue of permission requests and the number-expired alert.
    platform::OperationQueue& permissionQueue() { return *permissionQueue_; }
    bool postponePermissionsRequest() const { return postponePermissionsRequest_; }
    // While set, reaching the normal mode asks for no permissions; clearing it in the normal mode
    // makes the start-up requests.
    void setPostponePermissionsRequest(bool postpone);

    // Leaves the program (the storage-error screen's "Exit", the session after a refused login).
    void suspendAndExit() {
        if (parts_.suspendAndExit) parts_.suspendAndExit();
    }

    // The screen shown in the split view's detail column (on its one stack when collapsed);
    // none without the split-view root.
    std::shared_ptr<platform::ui::ViewController> detailViewController() const;

    // Navigation.
    void showDetail(const std::shared_ptr<platform::ui::ViewController>& screen, platform::ui::ViewController& sender) override;
    void showCallScreenForEndpoint(const std::shared_ptr<ZREndpointProtocol>& endpoint) override;
    void changeDetailToChatForEndpoint(const std::shared_ptr<ZREndpointProtocol>& endpoint, const std::optional<std::string>& body,
                                       bool replaceNavStack, bool attachImage, bool sendImmidiate) override;
    void changeDetailToVoicemailsFor(const std::shared_ptr<ZREndpointProtocol>& contact,
                                     const std::optional<std::string>& voicemailId) override;
    void changeDetailToContactDetailsForContact(const std::shared_ptr<TitleContact>& contact, bool replaceNavStack) override;
    void changeDetailToSoundAndNotifications() override;
    // The main screen's tabs: the master stack back to the main screen, the tab selected (the
    // Calls tab also slides the main screen in over an upright tablet's detail).
    void changeMasterToMessages() override;
    void changeMasterToCalls() override;
    void changeMasterToContacts();
    void changeMasterToSettings();
    // `seconds` from now, an overlaid master column slides away.
    void hideMasterViewControllerAfter(double seconds) override;

    // The conversation with `endpoint` (a new message without one): an emergency number shows
    // the emergency alert instead; unless `replaceNavStack`, a conversation already in the detail
    // stack comes to the top (its composer takes `body`) and no second one is made; else a new
    // screen with `body` and `image` shows in the detail column, replacing its stack when asked.
    // `sendImmidiate` sends `body` at once on a conversation already open, 0.3 s later on a new one.
    void changeDetailToChatForEndpoint(const std::shared_ptr<ZREndpointProtocol>& endpoint, const std::optional<std::string>& body,
                                       bool replaceNavStack, std::optional<PickedPicture> image, bool sendImmidiate);
    // The settings screen of `identifier` in the detail column, unless it is already the one shown.
    void changeDetailToScreenWithIdentifier(const std::string& identifier);
    // The paid plan screen.
    void changeDetailToVormelianPlus();
    // The invitation over the screen on top (of the master stack without `rect`, at its centre;
    // else of the detail stack, at `rect`).
    void showInviteFriendsDialogFromVisibleScreen(const std::string& originSource, platform::ui::Rect rect = {});
    // Pages outside the app, opened through the application object: the store's subscription
    // management, the app's review page in the store, the product's social pages.
    void openManageSubscriptionsPage();
    void openVormelianReviewAppStorePage();
    void showFacebook();
    void showTwitter();
    void showInstagram();

    // Calls `handler` once: at once with `notReachable` when the network is down or `logged`
    // when the condition (the connection ready with `checkReadyStatus`, else logged in) holds;
    // otherwise tests the condition every `checkInterval` seconds, with the overlay when asked,
    // and answers `timedOut` once the ticks add up to more than `timeout`.
    void waitTillLoggedWithTimeout(double timeout, double checkInterval, bool showHUD, bool checkReadyStatus,
                                   std::function<void(WaitLoginState)> handler);

    // The same with the overlay, not asking for readiness.
    void showHUDTillLoggedWithTimeout(double timeout, double checkInterval, std::function<void(WaitLoginState)> handler);
    // Runs `completion` once logged in (waiting with the overlay for at most 10 s); otherwise
    // shows the connecting or the no-connection alert and never runs it.
    void showHUDTillLoggedAndExecWithCompletion(std::function<void()> completion);
    // Restarts the connection, then a second later waits as above.
    void restartAndShowHUDTillLoggedWithCompletion(std::function<void()> completion);

    // The call that ended, as the screens after it need it: its length and its two screens (the
    // rating screen; the actions screen with its status text and text style).
    struct EndedCall {
        double duration = 0;  // seconds
        std::function<std::shared_ptr<platform::ui::ViewController>()> makeRatingScreen;
        std::function<std::shared_ptr<platform::ui::ViewController>(const std::string& statusMessage, int statusStyle)>
            makeActionsScreen;
    };
    static constexpr const char* kHelpScreen = "SettingsHelpViewController";
    // Replaces a post-call screen still up, then shows what `postCallScreenFor` chooses at
    // priority 3: the rating screen, the actions screen or the review request.
    void showPostCallScreenForCall(const EndedCall& call);
    // The post-call screen still up, held weakly: one already closed is not dismissed again.
    std::shared_ptr<platform::ui::ViewController> postCallController() const { return postCallController_.lock(); }
    // The review request ("Not Now", "I'm Having Issues", "5 Stars") at priority 3; the answer is
    // kept in the preferences and logged.
    void showReviewRequest();

    // An alert at priority 1 with "Contact Support" when `showContact`, which opens the support
    // form with `message` as the error; `completion` runs when that form closes, or at once on any
    // other answer. A non-empty `fabricEvent` is logged with its extras first.
    void showErrorDialogWithTitle(const std::string& title, const std::string& message, bool showContact,
                                  const std::optional<std::string>& fabricEvent, const platform::Value::Map& fabricExtras,
                                  const std::optional<std::string>& statusCode, std::function<void()> completion);
    // "Contact Support", "Retry" and "Cancel": `completion` gets true for "Retry", false for
    // "Cancel" or once the support form closes.
    void showErrorRetryDialogWithTitle(const std::string& title, const std::string& message, std::function<void(bool retry)> completion);

    // Web pages in the in-app browser (the page's address and `title`); no address, no page and
    // no completion. `completion` runs when the browser closes.
    void showModalBrowserFor(const std::optional<std::string>& url, std::function<void()> completion,
                             const std::string& title = std::string());
    const std::shared_ptr<BrowserController>& browserController() const { return browserController_; }
    void showKnowledgeBase();
    void showCountriesList();
    void showRateList();
    void showBurnNumberFaqPage();
    // "911 Disclaimer", "Privacy Policy", "Terms of Use", "Legal Notices"; any other name: nothing.
    void showAboutItemWithName(const std::string& name);
    void changeDetailToTermsOfUse();
    // The contact-support form (only over https, every value strictly encoded); no form address,
    // nothing and no closure. True when the form was opened.
    bool showSupportFormInBrowserWithError(const std::optional<std::string>& error, const std::optional<std::string>& statusCode,
                                           const std::optional<std::string>& extraString, std::function<void()> closure);

    // The contact screens' routes: the details and the editor in the detail column (replacing its
    // stack when asked), the blank contact screen as the split view's placeholder.
    void changeDetailToContactDetailsForContact(const std::shared_ptr<NMContact>& contact, bool replaceNavStack) override;
    void changeDetailToNewContactWithPhoneString(const std::optional<std::string>& phone, bool replaceNavStack) override;
    void changeDetailToEditContactFor(const std::shared_ptr<NMContact>& contact, bool replaceNavStack) override;
    void displayEmptyContactScreen() override;
    void installBlankContactPlaceholder(bool onlyWhenMissing) override;
    void changeDetailToChatForEndpoint(const std::shared_ptr<ZREndpointProtocol>& endpoint) override;
    void openSettingsPage() override;
    void showInviteFriendsDialogFor(int shareType, platform::ui::Rect rect, const std::shared_ptr<ZREndpointProtocol>& endpoint,
                                    const std::string& originSource) override;

    // The sticker picker for one pick: a sheet in its own navigation controller on screens not
    // regular in both size classes, else (or when the sheet is refused) the detail column.
    void changeDetailToStickersWithResultClosure(ResultClosure resultClosure) override;
    // The screen that picker shows, answering `resultClosure` once a sticker is chosen.
    std::shared_ptr<platform::ui::ViewController> makeStickerPicker(ResultClosure resultClosure) const;

private:
    void log(const std::string& line) const;
    void openExternalURL(const std::string& url);
    // The split view root and its delegate; none outside the normal root.
    std::shared_ptr<platform::ui::SplitViewController> splitViewController() const;
    // The stacks of the master and the detail column (the root itself when it is a stack).
    std::shared_ptr<platform::ui::NavigationController> masterNavigationController() const;
    std::shared_ptr<platform::ui::NavigationController> detailNavigationController() const;
    void changeMasterTo(int64_t tab);
    // Shows `screen` in the split view's detail column, or on the root's stack.
    void showContactScreen(const std::shared_ptr<platform::ui::ViewController>& screen, bool replaceNavStack);
    void observe();
    void showNumberChoice();
    void showRegistrationRoot(const std::optional<std::string>& initialScreen, const std::string& event);
    void showNormalRoot();
    // Every failure keeps the connection down; the first of a failure's run also shows the error
    // screen, 2 s later. The texts tell the cause: a full disk (whatever code it reached the store
    // with), the store's general failure, or damaged files; a full disk never gets the advice to
    // delete anything.
    void handleStorageError(const platform::store::StoreError& error);
    // The store keeps again: the error screen goes (or is never shown) and the connection resumes.
    void handleStorageRecovered();

    struct LoginWait {
        platform::TimerHandle timer;
        double total = 0;
        std::function<void(WaitLoginState)> handler;
    };

    Parts parts_;
    std::weak_ptr<platform::ui::ViewController> postCallController_;
    // The screen last put into the detail column by identifier, and that identifier.
    std::weak_ptr<platform::ui::ViewController> currentDetailViewController_;
    std::string currentDetailIdentifier_;
    std::shared_ptr<BrowserController> browserController_;
    std::vector<std::shared_ptr<LoginWait>> loginWaits_;
    ScreenMode screenMode_ = ScreenMode::unknown;
    bool postponePermissionsRequest_ = false;
    // From a storage failure until the store recovers; the screen told of it and its timer.
    bool storageFailing_ = false;
    std::weak_ptr<platform::ui::ViewController> storageErrorScreen_;
    platform::TimerHandle storageErrorTimer_;
    std::shared_ptr<platform::OperationQueue> permissionQueue_;
    std::vector<platform::ObserverToken> observers_;
};

}  // namespace qv
