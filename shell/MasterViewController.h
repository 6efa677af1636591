#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "foundation/views/BadgeCounterView.h"
#include "foundation/views/BannerAdHolderVCProtocol.h"
#include "foundation/views/MasterViewContentProtocol.h"
#include "foundation/views/PYXAlertViewController.h"
#include "platform/NotificationCenter.h"
#include "platform/Runtime.h"
#include "platform/ui/Bundle.h"
#include "platform/ui/Button.h"
#include "platform/ui/ScrollView.h"
#include "platform/ui/TabBar.h"
#include "platform/ui/ViewController.h"

namespace qv {

class PYXAlertManager;
class VormelianState;

// The native ad area the main screen shows above its content, when native ads are configured:
// the coordinator's screen, and its pause and running state.
class MasterNativeAd {
public:
    virtual ~MasterNativeAd() = default;
    virtual std::shared_ptr<platform::ui::ViewController> viewController() = 0;
    virtual void setPaused(bool paused) = 0;
    virtual void updateRunningState() = 0;
};

// The screen in the master column of the normal root: one of five content screens (calls,
// messages, contacts, keypad, settings) chosen with a tab bar, the status banner above the
// content, the native ad directly above it and the banner ad at the foot, and badges on the
// calls and messages tabs. Where the split view is regular-sized both ways (a pad in full
// screen) a vertical tab bar on the left takes the bottom bar's place and the banner is never
// shown. The selected tab is kept in the app's state across runs. Content screens are made anew
// from their interface files in the bundle (a storyboard's initial screen) on every selection.
// Main queue only.
class MasterViewController : public platform::ui::ViewController, public BannerAdHolderVCProtocol {
public:
    static constexpr int64_t kCallsTab = 0;
    static constexpr int64_t kMessagesTab = 1;
    static constexpr int64_t kContactsTab = 2;
    static constexpr int64_t kKeypadTab = 3;
    static constexpr int64_t kSettingsTab = 4;
    static constexpr int64_t kNoTab = 5;
    // The interface file of each tab's content screen.
    static constexpr std::array<const char*, 5> kInterfaceFiles{"CallsView", "MessagesView", "ContactsView", "KeypadView",
                                                                "SettingsView"};
    static constexpr double kPrimaryColumnWidth = 320;

    static constexpr const char* kServerSettingsUpdatedNotification = "Server Settings updated";
    static constexpr int64_t kNativeAdsSettingsSection = 6;
    static constexpr const char* kVCardUpdatedNotification = "vcard updated";
    static constexpr const char* kBannerAdHolderDismissedNotification = "BannerAdHolderDismissed";
    static constexpr const char* kNewVoicemailCountNotification = "New Voicemail Count";
    static constexpr const char* kMissedCallsCountNotification = "missedCallsCountUpdated";
    static constexpr const char* kUnreadMessageCountNotification = "unred.msg.count.upd";
    static constexpr const char* kPushPermissionsDidChangeNotification = "PushPermissionsDidChangeNotification";
    static constexpr const char* kContactsPermissionDidRequestNotification = "ContactsPermissionDidRequest";

    struct Badges {
        int64_t unreadMessages = 0;
        int64_t missedCalls = 0;
        int64_t newVoicemails = 0;
    };

    // What the screen needs of the app around it.
    struct Parts {
        platform::Runtime& runtime;
        VormelianState& state;
        // Where the content screens' interface files are.
        const platform::ui::Bundle* bundle = &platform::ui::Bundle::main();
        // The banner manager; none while the ad subsystem is not up.
        std::function<std::shared_ptr<BannerAdViewManaging>()> bannerManager{};
        // The signed-in profile's ad flags (both true without a profile).
        std::function<bool()> regularAdsAllowed{};
        std::function<bool()> nativeAdsAllowed{};
        // The native ad of the current native ad setting, built with the handler that re-inserts
        // its view; none when there is no such setting.
        std::function<std::shared_ptr<MasterNativeAd>(std::function<void()> viewUpdateHandler)> makeNativeAd{};
        // The badge keeper's counts.
        std::function<Badges()> badges{};
        // Whether the user denied notifications, and whether contacts access is granted.
        std::function<bool()> notificationsDenied{};
        std::function<bool()> contactsAccessGranted{};
        // The status banner's manager, made with the screen's banner handler; and its
        // re-evaluation of the connecting banner.
        std::function<std::shared_ptr<PYXAlertManager>(std::function<void(const std::shared_ptr<PYXAlertViewController>&)>)>
            makeAlertManager{};
    };

    explicit MasterViewController(Parts parts);
    ~MasterViewController() override;

    void loadView() override;
    void viewDidLoad() override;
    void viewIsAppearing(bool animated) override;
    void viewWillDisappear(bool animated) override;
    void viewWillTransitionToSize(platform::ui::Size size, platform::ui::TransitionCoordinator& coordinator) override;

    // Shows the content of tab `index` (5, or a screen that is not a tab's content, changes nothing).
    void selectTab(int64_t index);
    // The vertical bar's buttons.
    void callsSelected() { selectTab(kCallsTab); }
    void messagesSelected() { selectTab(kMessagesTab); }
    void contactsSelected() { selectTab(kContactsTab); }
    void keypadSelected() { selectTab(kKeypadTab); }
    void settingsSelected() { selectTab(kSettingsTab); }
    // On the vertical layout, with only the detail column shown, reveals the master column.
    void showMasterIfPortraitPad();

    void updateBadges();
    void updateSettingsTabIcon();
    void updateContactsTabIcon();
    void updateBannerHolder();
    void updateNativeAd();
    void layoutTabBar();

    // Banner holder.
    std::shared_ptr<platform::ui::View> adBannerHolderView() override { return bannerHolder_; }
    std::shared_ptr<platform::ui::ViewController> selfAsVC() override { return shared_from_this(); }
    int64_t bannerAdPlacement() const override;

    const std::shared_ptr<platform::ui::ViewController>& contentViewController() const { return content_; }
    const std::shared_ptr<PYXAlertViewController>& currentAlertViewController() const { return currentAlert_; }
    const std::shared_ptr<PYXAlertManager>& alertManager() const { return alertManager_; }
    const std::shared_ptr<platform::ui::TabBar>& tabBar() const { return tabBar_; }
    const std::shared_ptr<platform::ui::StackView>& verticalStack() const { return verticalStack_; }
    std::shared_ptr<platform::ui::View> vertTabBar() const { return vertTabBar_; }
    // The vertical bar's button of tab `index` (0 to 4), and the badges on calls and messages.
    const std::shared_ptr<platform::ui::Button>& vertButton(int64_t index) const { return vertButtons_.at(static_cast<std::size_t>(index)); }
    const std::shared_ptr<BadgeCounterView>& vertCallsBadge() const { return vertCallsBadge_; }
    const std::shared_ptr<BadgeCounterView>& vertMessagesBadge() const { return vertMessagesBadge_; }
    bool showsBannerHolder() const;
    bool showsNativeAd() const { return nativeAdView_ != nullptr; }
    bool usesVerticalTabBar() const;

private:
    class TabBarDelegate;

    void observe();
    void buildNativeAd();
    void rebuildNativeAd();
    void showNativeAd();
    void hideNativeAd();
    void updateAlert(const std::shared_ptr<PYXAlertViewController>& alert);
    void insertCurrentAlert(bool animated);
    void removeCurrentAlert(bool animated);
    void setPrimaryColumnWidth(double minimum, double maximum);
    std::shared_ptr<platform::ui::ViewController> makeContent(int64_t index) const;
    MasterViewContentProtocol* contentProtocol() const;
    static bool inStack(const platform::ui::StackView& stack, const platform::ui::View& view);
    // The bottom tab bar, when it is the lowest of the column, runs under the home indicator to
    // the screen's bottom edge (its items keep to its top); otherwise the column ends at the
    // safe area.
    void placeBottomEdge();
    void viewDidLayoutSubviews() override;

    Parts parts_;
    std::shared_ptr<TabBarDelegate> tabBarDelegate_;
    std::shared_ptr<PYXAlertManager> alertManager_;
    std::shared_ptr<MasterNativeAd> nativeAd_;
    std::shared_ptr<platform::ui::View> nativeAdView_;
    // Whether the native ad was last told to pause.
    bool nativeAdPaused_ = false;
    std::shared_ptr<platform::ui::ViewController> content_;
    std::shared_ptr<PYXAlertViewController> currentAlert_;
    bool pendingTraitChange_ = false;
    std::vector<platform::ObserverToken> observers_;

    std::shared_ptr<platform::ui::StackView> horizontalStack_;
    std::shared_ptr<platform::ui::StackView> verticalStack_;
    std::shared_ptr<platform::ui::StackView> vertTabBar_;
    std::array<std::shared_ptr<platform::ui::Button>, 5> vertButtons_;
    std::shared_ptr<BadgeCounterView> vertCallsBadge_;
    std::shared_ptr<BadgeCounterView> vertMessagesBadge_;
    std::shared_ptr<platform::ui::View> contentHolder_;
    std::shared_ptr<platform::ui::TabBar> tabBar_;
    std::shared_ptr<platform::ui::View> bannerHolder_;
    std::shared_ptr<platform::ui::LayoutConstraint> stackToSafeBottom_;
    std::shared_ptr<platform::ui::LayoutConstraint> stackToScreenBottom_;
    std::shared_ptr<platform::ui::LayoutConstraint> tabBarHeight_;
};

}  // namespace qv
