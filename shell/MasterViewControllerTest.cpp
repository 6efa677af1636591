/*
 * Drives MasterViewController through taps, notifications and window changes, and checks what it
 * shows and what it asks of its collaborators. A MainScreenRig holds the state, the fakes and
 * plain flags, and hands them to the screen as callbacks. A test sets flags, calls show() to build
 * the screen inside a split view, then changes flags and posts a notification so that the screen
 * reads them again. Fake contents differ in what they allow, which is how switching tabs moves the
 * status banner, the native ad and the navigation bar. Work the screen puts on the main queue or
 * on a timer runs when the test turns the loop or advances the clock.
 */
#include "shell/MasterViewController.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "foundation/views/testing/ScreenGolden.h"
#include "foundation/views/testing/ScreenPicture.h"
#include "platform/UserDefaults.h"
#include "platform/testing/TemporaryFolder.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/SplitViewController.h"
#include "platform/ui/Storyboard.h"
#include "platform/ui/testing/UITestHost.h"
#include "session/VormelianState.h"

namespace qv {
namespace {

using namespace std::chrono_literals;
namespace ui = platform::ui;

// A tab's content as the main screen sees it: what it allows, and the navigation item it was
// handed.
class FakeContent : public ui::ViewController, public MasterViewContentProtocol {
public:
    // The name doubles as the title, which is how contentTitle() tells which tab's content is up.
    FakeContent(std::string name, bool alert, bool nativeAd, bool navigationBar)
        : name_(std::move(name)), alert_(alert), nativeAd_(nativeAd), navigationBar_(navigationBar) {
        setTitle(name_);
    }
    // One label with the tab's name in it, such as "Calls content", gives every tab's dump and
    // picture a text of its own.
    void loadView() override {
        auto root = std::make_shared<ui::View>();
        auto label = std::make_shared<ui::Label>();
        label->setText(name_ + " content");
        label->setFrame({16, 16, 300, 24});
        root->addSubview(label);
        setView(root);
    }
    bool showAlert() const override { return alert_; }
    bool showNativeAd() const override { return nativeAd_; }
    bool showNavigationBar() const override { return navigationBar_; }
    // Writes to the main screen's navigation item, not to its own, so a test can read "Contacts
    // action" there and know this content was prepared. A main screen that is already gone is
    // skipped.
    void prepareForDisplayWithNavItem(std::weak_ptr<ui::ViewController> master) override {
        if (auto screen = master.lock()) {
            auto item = std::make_shared<ui::BarButtonItem>(name_ + " action", nullptr);
            screen->navigationItem().setRightBarButtonItem(item);
        }
    }

private:
    std::string name_;
    bool alert_, nativeAd_, navigationBar_;
};

// Stands in for the native ad coordinator and counts what it is told. It starts paused, so a test
// that finds it running knows the main screen called setPaused(false).
class FakeNativeAd : public MasterNativeAd {
public:
    FakeNativeAd() {
        // The screen member is declared further down, but its initializer has run before this body
        // starts. The identifier is what the tests look for in the vertical stack, and the fixed
        // height of 80 gives an otherwise empty view some room there.
        screen->setView(std::make_shared<ui::View>());
        screen->view()->setAccessibilityIdentifier("native.ad");
        screen->view()->heightAnchor().constraintEqualToConstant(80)->setActive(true);
    }
    std::shared_ptr<ui::ViewController> viewController() override { return screen; }
    void setPaused(bool on) override {
        paused = on;
        // Counts calls, not changes of value: a second setPaused(true) in a row still adds one,
        // which is how a needless repeat is caught.
        ++pauseChanges;
    }
    void updateRunningState() override { ++runningStateChecks; }

    std::shared_ptr<ui::ViewController> screen = std::make_shared<ui::ViewController>();
    bool paused = true;
    int pauseChanges = 0;
    int runningStateChecks = 0;
};

// Records the banner's moves.
class RecordingBannerManager : public BannerAdViewManaging {
public:
    void useNewBannerHolderVC(const std::shared_ptr<BannerAdHolderVCProtocol>& holder) override {
        // Kept as a weak pointer, so the record doesn't keep the main screen alive.
        holders.push_back(holder);
        // The placement is read at the time of the call, so the event tells which tab's placement
        // was in force, for example "use at 2" on Messages.
        events.push_back("use at " + std::to_string(holder->bannerAdPlacement()));
    }
    void clearBannerHolderVC(const std::shared_ptr<BannerAdHolderVCProtocol>&) override { events.push_back("clear"); }
    std::vector<std::weak_ptr<BannerAdHolderVCProtocol>> holders;
    std::vector<std::string> events;
};

// Collapsed to one column, the empty detail is dropped, as the app's split view delegate does.
class DropEmptyDetail : public ui::SplitViewControllerDelegate {
public:
    // Returning true tells the split view that the secondary column has been dealt with, so the
    // collapsed window keeps the main screen in front instead of the empty detail.
    bool collapseSecondary(ui::SplitViewController&, ui::ViewController&, ui::ViewController&) override { return true; }
};

// Everything one test needs around a main screen. The constructor prepares the state and the
// storyboards, and show() builds the screen. What the screen reads while it is being built, such
// as nativeAdConfigured or the first badges, must be set before show(). The callbacks hold a
// pointer to the rig, so it must stay where it is for as long as the screen lives.
struct MainScreenRig {
    explicit MainScreenRig(ui::DeviceDescription device = {}, int64_t storedTab = 0) : host(device) {
        // Stored before the main screen exists, so the screen finds it as the tab to open on.
        state.setCurrentTab(storedTab);
        // Registers a one-scene storyboard under the file name; the scene is named after the tab's
        // title.
        auto storyboard = [this](const char* file, std::string name, bool alert) {
            auto description = std::make_shared<ui::StoryboardDescription>();
            description->name = file;
            description->initialIdentifier = name;
            // The scene makes a new content at every call, so an unchanged pointer proves that
            // nothing was made again. The last two arguments are the native ad, refused by
            // Settings alone, and the navigation bar, refused by Keypad alone.
            description->scenes[name] = [name, alert] { return std::make_shared<FakeContent>(name, alert, name != "Settings", name != "Keypad"); };
            bundle.registerStoryboard(description);
        };
        storyboard("CallsView", "Calls", true);
        storyboard("MessagesView", "Messages", true);
        storyboard("ContactsView", "Contacts", true);
        // Keypad is the one content that refuses the status banner.
        storyboard("KeypadView", "Keypad", false);
        storyboard("SettingsView", "Settings", true);
    }

    // The callbacks read the rig's fields when they are called, not when they are set up here. A
    // test can therefore change regularAds or badges after show() and have the screen pick up the
    // new value at its next look.
    MasterViewController::Parts parts() {
        MasterViewController::Parts p{host.rt.runtime, state, &bundle};
        p.bannerManager = [this] { return banners; };
        p.regularAdsAllowed = [this] { return regularAds; };
        p.nativeAdsAllowed = [this] { return nativeAds; };
        p.makeNativeAd = [this](std::function<void()> update) -> std::shared_ptr<MasterNativeAd> {
            nativeAdUpdate = std::move(update);
            // Null stands for "no native ad set up"; the native field then stays as it was, which
            // is null in a rig that never made one.
            if (!nativeAdConfigured) return nullptr;
            // The field follows the latest coordinator, so a test that wants to compare it with an
            // earlier one must keep its own pointer.
            native = std::make_shared<FakeNativeAd>();
            return native;
        };
        p.badges = [this] { return badges; };
        p.notificationsDenied = [this] { return notificationsDenied; };
        p.contactsAccessGranted = [this] { return contactsGranted; };
        p.makeAlertManager = [this](std::function<void(const std::shared_ptr<PYXAlertViewController>&)> handler) {
            // The handler is kept and no manager is returned, so the test plays the manager's
            // part: it calls showBanner with a banner to put up, or with null to take it down.
            showBanner = std::move(handler);
            return std::shared_ptr<PYXAlertManager>();
        };
        return p;
    }

    // The normal root: the main screen in the master column of a split view.
    void show() {
        main = std::make_shared<MasterViewController>(parts());
        split = std::make_shared<ui::SplitViewController>();
        split->setOwnedDelegate(std::make_shared<DropEmptyDetail>());
        split->setViewControllers({std::make_shared<ui::NavigationController>(main),
                                   std::make_shared<ui::NavigationController>(std::make_shared<ui::ViewController>())});
        window = host.show(split);
    }

    std::string contentTitle() const { return main->contentViewController() ? main->contentViewController()->title() : "(none)"; }
    // The index is checked by at(), which throws when there is no such tab. An empty optional
    // means that the tab has no badge, which differs from a badge reading "0".
    std::optional<std::string> badge(std::size_t tab) const { return main->tabBar()->items().at(tab).badgeValue; }
    std::string tabImage(std::size_t tab) const { return main->tabBar()->items().at(tab).image->name(); }
    // Looks at the arranged views by identifier, so a bar or ad that exists but is not placed in
    // the stack counts as absent.
    bool inVerticalStack(const std::string& identifier) {
        for (const auto& view : main->verticalStack()->arrangedSubviews()) {
            if (view->accessibilityIdentifier() == identifier) return true;
        }
        return false;
    }

    // The order of these members matters. The two defaults need the folder's path, and the state
    // needs the host's runtime and both defaults. Destruction runs the other way, so the rig lets
    // go of the window, the split view and the main screen before the state, the bundle and the
    // host they work with.
    platform::testing::TemporaryFolder folder;
    platform::UserDefaults suite{folder.path(), "group.com.vormelian.main"};
    platform::UserDefaults standard{folder.path(), "standard"};
    ui::testing::UITestHost host;
    VormelianState state{VormelianState::Parts{host.rt.runtime, suite, standard, folder.path(), std::string("vendor"), std::string("1.0")}};
    ui::Bundle bundle;
    std::shared_ptr<RecordingBannerManager> banners = std::make_shared<RecordingBannerManager>();
    bool regularAds = true;
    bool nativeAds = true;
    bool nativeAdConfigured = false;
    std::shared_ptr<FakeNativeAd> native;
    std::function<void()> nativeAdUpdate;
    // The first number is the Messages badge; the other two are added up for the Calls badge.
    MasterViewController::Badges badges;
    bool notificationsDenied = false;
    bool contactsGranted = true;
    // Empty until the main screen asks for its alert manager. Calling an empty std::function
    // throws, so tests assert that it is set first.
    std::function<void(const std::shared_ptr<PYXAlertViewController>&)> showBanner;
    std::shared_ptr<MasterViewController> main;
    std::shared_ptr<ui::SplitViewController> split;
    std::shared_ptr<ui::Window> window;
};

TEST(MasterViewController, OpensOnTheStoredTabAndSwitchesWhenTheUserPicksAnother) {
    // A tab other than the default 0, so a screen that ignored the stored value would fail here.
    MainScreenRig rig({}, MasterViewController::kContactsTab);
    rig.show();
    EXPECT_EQ(rig.contentTitle(), "Contacts");
    EXPECT_EQ(rig.main->title(), "Contacts");
    ASSERT_NE(rig.main->navigationItem().rightBarButtonItem(), nullptr);
    EXPECT_EQ(rig.main->navigationItem().rightBarButtonItem()->title(), "Contacts action");
    EXPECT_EQ(rig.main->bannerAdPlacement(), 1);

    ASSERT_TRUE(rig.host.driver.tap("Messages")) << rig.host.driver.lastError() << rig.host.driver.dump();
    EXPECT_EQ(rig.contentTitle(), "Messages");
    // A tap is also written back to the state, so the choice becomes the new stored tab.
    EXPECT_EQ(rig.state.currentTab(), MasterViewController::kMessagesTab);
    EXPECT_EQ(rig.main->bannerAdPlacement(), 2);
    EXPECT_EQ(rig.main->tabBar()->selectedIndex(), std::optional<std::size_t>(1));
    EXPECT_EQ(rig.main->navigationItem().rightBarButtonItem()->title(), "Messages action");
    // The Contacts content has left the parent; children do not pile up as tabs change.
    EXPECT_EQ(rig.main->children().size(), 1U);

    // The tab already shown: nothing is made anew.
    const auto shown = rig.main->contentViewController();
    ASSERT_TRUE(rig.host.driver.tap("Messages"));
    EXPECT_EQ(rig.main->contentViewController(), shown);

    // The keypad hides the navigation bar; the next tab brings it back.
    auto navigation = rig.main->navigationController();
    // Keypad's content answers false to showNavigationBar(). The navigation controller is shared
    // by all tabs, so the hidden bar has to be undone by the next one.
    ASSERT_TRUE(rig.host.driver.tap("Keypad"));
    EXPECT_TRUE(navigation->isNavigationBarHidden());
    ASSERT_TRUE(rig.host.driver.tap("Settings"));
    EXPECT_FALSE(navigation->isNavigationBarHidden());
    EXPECT_EQ(rig.state.currentTab(), MasterViewController::kSettingsTab);
}

TEST(MasterViewController, AStoredTabOutsideTheFiveShowsNoContentUntilTheUserPicksOne) {
    // Valid tabs run from 0 to 4, so 5 is the first value past the end, 9 lies well past it and -1
    // falls below the start.
    for (int64_t stored : {int64_t{5}, int64_t{9}, int64_t{-1}}) {
        SCOPED_TRACE(stored);
        MainScreenRig rig({}, stored);
        rig.show();
        EXPECT_EQ(rig.contentTitle(), "(none)");
        EXPECT_EQ(rig.main->tabBar()->selectedIndex(), std::nullopt);
        // The screen must still work after a bad stored value: one tap selects a tab in the usual
        // way.
        ASSERT_TRUE(rig.host.driver.tap("Calls"));
        EXPECT_EQ(rig.contentTitle(), "Calls");
    }
}

TEST(MasterViewController, BadgesAddMissedCallsToNewVoicemailsAndShowUnreadMessages) {
    MainScreenRig rig;
    // No unread messages gives no badge at all, and 2 + 1 gives "3" on Calls.
    rig.badges = {0, 2, 1};
    rig.show();
    EXPECT_EQ(rig.badge(MasterViewController::kMessagesTab), std::nullopt);
    EXPECT_EQ(rig.badge(MasterViewController::kCallsTab), "3");

    rig.badges = {4, 0, 0};
    // Only the unread message notification is posted, yet the Calls badge goes too: one
    // notification refreshes both badges. With 0 + 0 for Calls the badge is removed, not set to
    // "0".
    rig.host.rt.center.post(MasterViewController::kUnreadMessageCountNotification, std::make_shared<int64_t>(4));
    EXPECT_EQ(rig.badge(MasterViewController::kMessagesTab), "4");
    EXPECT_EQ(rig.badge(MasterViewController::kCallsTab), std::nullopt);
}

TEST(MasterViewController, TabIconsFollowNotificationAndContactsPermissions) {
    MainScreenRig rig;
    rig.notificationsDenied = true;
    rig.contactsGranted = false;
    rig.show();
    EXPECT_EQ(rig.tabImage(MasterViewController::kSettingsTab), "ic_gear_alerted");
    // Access is already refused here, but the plain icon stays until the notification says that
    // the user has been asked.
    EXPECT_EQ(rig.tabImage(MasterViewController::kContactsTab), "contacts_unselected");  // not asked yet

    rig.host.rt.center.post(MasterViewController::kContactsPermissionDidRequestNotification);
    EXPECT_EQ(rig.tabImage(MasterViewController::kContactsTab), "ic_contact_shield_32x32");
    rig.contactsGranted = true;
    rig.host.rt.center.post(MasterViewController::kContactsPermissionDidRequestNotification);
    EXPECT_EQ(rig.tabImage(MasterViewController::kContactsTab), "contacts_unselected");

    // The user hides the push prompt: the next permission change restores the plain gear.
    rig.state.setIsPushAlertHidden(true);
    // Changing the state does not redraw the icon by itself; the screen looks again when the
    // permission notification arrives. Notifications are still denied at that point, so it is the
    // hidden flag that brings the plain gear back.
    EXPECT_EQ(rig.tabImage(MasterViewController::kSettingsTab), "ic_gear_alerted");
    rig.host.rt.center.post(MasterViewController::kPushPermissionsDidChangeNotification);
    EXPECT_EQ(rig.tabImage(MasterViewController::kSettingsTab), "ipad_settings");
}

TEST(MasterViewController, HoldsTheBannerPlaceOnOneColumnWhenTheProfileMayShowAds) {
    struct Case {
        const char* name;
        ui::DeviceDescription device;
        bool regularAds;
        int64_t tab;
        std::vector<std::string> events;
    };
    // Two things must hold for the place to be taken: regular ads are allowed, and the window has
    // one column. The first two cases meet both and differ in the placement, which is 2 on
    // Messages and 1 on Calls. The last two each miss one condition, so the manager must not be
    // called at all.
    const std::vector<Case> cases = {
        {"phone", ui::DeviceDescription::phone(), true, 0, {"use at 1"}},
        {"phone on the Messages tab", ui::DeviceDescription::phone(), true, 1, {"use at 2"}},
        {"phone, no regular ads", ui::DeviceDescription::phone(), false, 0, {}},
        {"pad in full screen: two columns", ui::DeviceDescription::pad(), true, 0, {}},
    };
    for (const auto& c : cases) {
        // A new rig for each case keeps the recorded events of one from showing up in the next.
        MainScreenRig rig(c.device, c.tab);
        rig.regularAds = c.regularAds;
        rig.show();
        EXPECT_EQ(rig.banners->events, c.events) << c.name;
        EXPECT_EQ(rig.main->showsBannerHolder(), !c.events.empty()) << c.name;
        EXPECT_EQ(rig.main->bannerAdPlacement(), c.tab == 1 ? 2 : 1) << c.name;
    }
}

TEST(MasterViewController, FollowsTheProfileAndTakesTheBannerPlaceBackWhenAHolderGoesAway) {
    MainScreenRig rig;
    rig.show();
    ASSERT_TRUE(rig.main->showsBannerHolder());
    ASSERT_FALSE(rig.banners->holders.empty());
    // Both sides are compared as pointers to the protocol. The main screen has more than one base
    // class, so its protocol part may sit at another address than the object itself.
    EXPECT_EQ(rig.banners->holders.back().lock().get(), static_cast<BannerAdHolderVCProtocol*>(rig.main.get()));
    EXPECT_TRUE(rig.inVerticalStack("master.tabbar"));
    EXPECT_FALSE(rig.main->usesVerticalTabBar());
    // The two limits are one point apart, which all but fixes the column's width. A pad in full
    // screen gets 410 and 411 instead.
    EXPECT_EQ(rig.split->minimumPrimaryColumnWidth(), 320);
    EXPECT_EQ(rig.split->maximumPrimaryColumnWidth(), 321);

    // A profile without regular ads: the place goes on the next turn of the main queue.
    rig.regularAds = false;
    rig.host.rt.center.post(MasterViewController::kVCardUpdatedNotification);
    // Posting only queues the change, so the place is still held here and goes once runPending()
    // has turned the loop.
    EXPECT_TRUE(rig.main->showsBannerHolder());
    rig.host.rt.loop.runPending();
    EXPECT_FALSE(rig.main->showsBannerHolder());

    // Ads again, then a screen that held the banner is dismissed: the main screen takes it each time.
    rig.regularAds = true;
    // Cleared so that the list below holds just the two takings that follow: one for the profile
    // update and one for the dismissal.
    rig.banners->events.clear();
    rig.host.rt.center.post(MasterViewController::kVCardUpdatedNotification);
    rig.host.rt.loop.runPending();
    EXPECT_TRUE(rig.main->showsBannerHolder());
    // The main screen holds the place already, but must claim it again, since the dismissed screen
    // may have been the manager's last holder. This one acts at once, without a turn of the loop.
    rig.host.rt.center.post(MasterViewController::kBannerAdHolderDismissedNotification);
    EXPECT_EQ(rig.banners->events, (std::vector<std::string>{"use at 1", "use at 1"}));
}

TEST(MasterViewController, GivesTheBannerPlaceUpWhenThePadWindowWidensToTwoColumns) {
    MainScreenRig rig(ui::DeviceDescription::pad());
    rig.show();
    ASSERT_FALSE(rig.main->showsBannerHolder());
    rig.window->resize({375, 1366});  // a narrow slide-over window: one column
    rig.host.settle();
    ASSERT_TRUE(rig.split->isCollapsed());
    // The dismissal makes the screen decide anew whether it may hold the place. In one column it
    // takes it; the same notification after the window has widened to 1024 makes it give the place
    // up.
    rig.host.rt.center.post(MasterViewController::kBannerAdHolderDismissedNotification);
    EXPECT_TRUE(rig.main->showsBannerHolder());
    rig.window->resize({1024, 1366});
    rig.host.settle();
    rig.host.rt.center.post(MasterViewController::kBannerAdHolderDismissedNotification);
    EXPECT_FALSE(rig.main->showsBannerHolder());
}

TEST(MasterViewController, APadInFullScreenUsesTheVerticalBarAndNeverShowsTheBanner) {
    MainScreenRig rig(ui::DeviceDescription::pad());
    rig.badges = {7, 1, 1};
    rig.show();
    // Upright, only the detail shows; the main screen reveals itself over it.
    ASSERT_EQ(rig.split->displayMode(), ui::SplitDisplayMode::SecondaryOnly);
    rig.main->showMasterIfPortraitPad();
    rig.host.settle();
    EXPECT_EQ(rig.split->displayMode(), ui::SplitDisplayMode::OneOverSecondary);

    ASSERT_TRUE(rig.main->usesVerticalTabBar());
    EXPECT_FALSE(rig.inVerticalStack("master.tabbar"));
    EXPECT_FALSE(rig.main->showsBannerHolder());
    EXPECT_EQ(rig.split->minimumPrimaryColumnWidth(), 410);
    EXPECT_EQ(rig.split->maximumPrimaryColumnWidth(), 411);
    // The badge is a subview of its button, so it moves along with it.
    EXPECT_EQ(rig.main->vertMessagesBadge()->superview(), rig.main->vertButton(MasterViewController::kMessagesTab));
    // Frames are set by layout, so it has to run before they are read.
    rig.main->view()->layoutIfNeeded();
    // Placed at (30, 6) on its button; the badge sizes itself to its count.
    EXPECT_EQ(rig.main->vertCallsBadge()->frame().x, 30);
    EXPECT_EQ(rig.main->vertCallsBadge()->frame().y, 6);

    // The vertical bar is made of buttons, reached by their identifiers instead of the tab titles
    // used on a phone.
    ASSERT_TRUE(rig.host.driver.tap("tab.contacts.vertical")) << rig.host.driver.lastError() << rig.host.driver.dump();
    EXPECT_EQ(rig.contentTitle(), "Contacts");
    EXPECT_TRUE(rig.main->vertButton(MasterViewController::kContactsTab)->isSelected());
    EXPECT_FALSE(rig.main->vertButton(MasterViewController::kCallsTab)->isSelected());
    // The chosen tab in the tint, the others grey.
    EXPECT_EQ(rig.main->vertButton(MasterViewController::kContactsTab)->tintColor(), rig.main->view()->tintColor());
    EXPECT_EQ(rig.main->vertButton(MasterViewController::kCallsTab)->tintColor(), ui::Color::secondaryLabel());
    qv::testing::screenPicture(*rig.window, "main-pad-contacts");
}

// Taps each tab (by the query `tabQuery` gives for its identifier and title) and checks the window
// against the golden "main-tab-<device>-<tab>", writing its picture under the same name.
void expectEachTabReadsAsItsGolden(MainScreenRig& rig, const std::string& device,
                                   const std::function<std::string(const std::string&, const std::string&)>& tabQuery) {
    for (const auto& [title, tab] : std::vector<std::pair<std::string, std::string>>{
             {"Calls", "calls"}, {"Messages", "messages"}, {"Contacts", "contacts"}, {"Keypad", "keypad"}, {"Settings", "settings"}}) {
        const std::string name = "main-tab-" + device + "-" + tab;
        SCOPED_TRACE(name);
        // A failed assertion leaves this helper but not the test that called it. The remaining
        // tabs are then skipped.
        ASSERT_TRUE(rig.host.driver.tap(tabQuery(tab, title))) << rig.host.driver.lastError();
        rig.host.settle();
        const auto shown = rig.host.driver.dump();
        EXPECT_EQ(shown, qv::testing::screenGolden(name, shown));
        qv::testing::screenPicture(*rig.window, name);
    }
}

// Each tab as the main screen reads on a phone with everything around the content: the status
// banner on top, the native ad above content that allows it, the bottom bar with its badges and
// the alerted settings icon, and the banner place at the foot.
TEST(MasterViewController, EachTabReadsAsItsGoldenOnAPhone) {
    MainScreenRig rig;
    // Messages shows 2 and Calls shows 1 + 3 = 4, so the two badges can be told apart in the
    // golden.
    rig.badges = {2, 1, 3};
    rig.nativeAdConfigured = true;
    rig.notificationsDenied = true;
    rig.show();
    ASSERT_TRUE(rig.showBanner);
    rig.showBanner(std::make_shared<PYXAlertViewController>());
    expectEachTabReadsAsItsGolden(rig, "phone", [](const std::string&, const std::string& title) { return title; });
}

// On a pad upright the main screen shows over the detail in its own column, as wide as that
// column: the vertical bar with its badges down the side, the status banner and the native ad
// over the content, and no banner place.
TEST(MasterViewController, EachTabReadsAsItsGoldenOnAPad) {
    MainScreenRig rig(ui::DeviceDescription::pad());
    rig.badges = {2, 1, 3};
    rig.nativeAdConfigured = true;
    rig.notificationsDenied = true;
    rig.show();
    rig.main->showMasterIfPortraitPad();
    rig.host.settle();
    ASSERT_EQ(rig.split->displayMode(), ui::SplitDisplayMode::OneOverSecondary);
    ASSERT_TRUE(rig.showBanner);
    rig.showBanner(std::make_shared<PYXAlertViewController>());
    rig.main->view()->layoutIfNeeded();
    EXPECT_EQ(rig.main->view()->frame().width, rig.split->primaryColumnWidth());
    expectEachTabReadsAsItsGolden(rig, "pad", [](const std::string& tab, const std::string&) { return "tab." + tab + ".vertical"; });
}

TEST(MasterViewController, TheStatusBannerShowsAboveContentThatAllowsIt) {
    MainScreenRig rig;
    rig.show();
    ASSERT_TRUE(rig.showBanner);
    auto banner = std::make_shared<PYXAlertViewController>();
    rig.showBanner(banner);
    rig.host.settle();
    EXPECT_EQ(rig.main->currentAlertViewController(), banner);
    ASSERT_FALSE(rig.main->verticalStack()->arrangedSubviews().empty());
    // Front means the top of the stack, above the content.
    EXPECT_EQ(rig.main->verticalStack()->arrangedSubviews().front(), banner->view());

    // Keypad refuses the banner, so its view leaves the stack while the controller is kept. That
    // is what lets Messages put the same banner back without a new call to showBanner.
    ASSERT_TRUE(rig.host.driver.tap("Keypad"));
    EXPECT_EQ(banner->view()->superview(), nullptr);
    EXPECT_EQ(rig.main->currentAlertViewController(), banner);  // still the current banner
    ASSERT_TRUE(rig.host.driver.tap("Messages"));
    EXPECT_EQ(rig.main->verticalStack()->arrangedSubviews().front(), banner->view());

    rig.showBanner(nullptr);
    rig.host.settle();
    EXPECT_EQ(banner->view()->superview(), nullptr);
    EXPECT_EQ(rig.main->currentAlertViewController(), nullptr);
}

TEST(MasterViewController, TheNativeAdSitsAboveContentThatAllowsItAndPausesOtherwise) {
    MainScreenRig rig;
    rig.nativeAdConfigured = true;
    rig.show();
    ASSERT_NE(rig.native, nullptr);
    EXPECT_TRUE(rig.main->showsNativeAd());
    EXPECT_FALSE(rig.native->paused);
    const auto& arranged = rig.main->verticalStack()->arrangedSubviews();
    // Gives the place of a view in the stack, counted from the top, or -1 when it isn't there.
    auto at = [&arranged](const std::string& id) {
        for (std::size_t i = 0; i < arranged.size(); ++i) {
            if (arranged[i]->accessibilityIdentifier() == id) return static_cast<int>(i);
        }
        return -1;
    };
    // The ad must sit directly above the content, with nothing between them.
    EXPECT_EQ(at("native.ad") + 1, at("master.content"));

    ASSERT_TRUE(rig.host.driver.tap("Settings"));  // its content takes no native ad
    EXPECT_FALSE(rig.main->showsNativeAd());
    EXPECT_TRUE(rig.native->paused);
    ASSERT_TRUE(rig.host.driver.tap("Calls"));
    EXPECT_TRUE(rig.main->showsNativeAd());

    // A profile without native ads.
    rig.nativeAds = false;
    rig.host.rt.center.post(MasterViewController::kVCardUpdatedNotification);
    rig.host.settle();
    EXPECT_FALSE(rig.main->showsNativeAd());

    // A new native ad setting makes a new coordinator; other settings sections do not.
    rig.nativeAds = true;
    // Holding the first coordinator keeps it alive, so the new one cannot land at the same address
    // and its screen can still be examined after the swap.
    auto first = rig.native;
    // The number in the notification says which settings section changed: 3 leaves the coordinator
    // alone, 6 replaces it.
    rig.host.rt.center.post(MasterViewController::kServerSettingsUpdatedNotification, std::make_shared<platform::Value>(int64_t{3}));
    EXPECT_EQ(rig.native, first);
    rig.host.rt.center.post(MasterViewController::kServerSettingsUpdatedNotification, std::make_shared<platform::Value>(int64_t{6}));
    EXPECT_NE(rig.native, first);
    EXPECT_TRUE(rig.main->showsNativeAd());
    // The replaced coordinator's screen must leave its parent, or the old ad would stay behind the
    // new one.
    EXPECT_EQ(first->screen->parent(), nullptr);
}

// Walks one coordinator through a series of steps and counts the calls made in each. The rule is
// that it hears from the screen when the ad appears or disappears, and not when a change leaves it
// as it was.
TEST(MasterViewController, AHiddenNativeAdIsPausedOnceNotOnEveryTabChange) {
    MainScreenRig rig;
    rig.nativeAdConfigured = true;
    rig.show();
    ASSERT_NE(rig.native, nullptr);
    // Each step, then whether the ad shows and how often it was told to pause or run and asked
    // to re-check since the step before.
    struct Step {
        const char* what;
        std::function<void()> act;
        bool shows;
        // One number serves both counters, because a change of visibility comes with one
        // setPaused() and one updateRunningState().
        int told;
    };
    // The order matters, since every step starts from where the one before it ended. Allowing ads
    // again while on Settings tells the coordinator nothing, because the content still refuses the
    // ad; moving on to Messages then gives the one call.
    const std::vector<Step> steps{
        {"Settings: its content takes none", [&] { ASSERT_TRUE(rig.host.driver.tap("Settings")); }, false, 1},
        {"a profile update, still on Settings",
         [&] {
             rig.host.rt.center.post(MasterViewController::kVCardUpdatedNotification);
             rig.host.settle();
         },
         false, 0},
        {"Calls", [&] { ASSERT_TRUE(rig.host.driver.tap("Calls")); }, true, 1},
        {"a profile without native ads",
         [&] {
             rig.nativeAds = false;
             rig.host.rt.center.post(MasterViewController::kVCardUpdatedNotification);
             rig.host.settle();
         },
         false, 1},
        {"Messages", [&] { ASSERT_TRUE(rig.host.driver.tap("Messages")); }, false, 0},
        {"Contacts", [&] { ASSERT_TRUE(rig.host.driver.tap("Contacts")); }, false, 0},
        {"Settings", [&] { ASSERT_TRUE(rig.host.driver.tap("Settings")); }, false, 0},
        {"native ads back, on Settings",
         [&] {
             rig.nativeAds = true;
             rig.host.rt.center.post(MasterViewController::kVCardUpdatedNotification);
             rig.host.settle();
         },
         false, 0},
        {"Messages", [&] { ASSERT_TRUE(rig.host.driver.tap("Messages")); }, true, 1},
    };
    for (const auto& step : steps) {
        // The counters are never reset, so the difference across the step is what counts.
        const int pauses = rig.native->pauseChanges, checks = rig.native->runningStateChecks;
        step.act();
        EXPECT_EQ(rig.main->showsNativeAd(), step.shows) << step.what;
        EXPECT_EQ(rig.native->paused, !step.shows) << step.what;
        EXPECT_EQ(rig.native->pauseChanges - pauses, step.told) << step.what;
        EXPECT_EQ(rig.native->runningStateChecks - checks, step.told) << step.what;
    }

    // A new coordinator that starts hidden is paused once.
    rig.host.rt.center.post(MasterViewController::kServerSettingsUpdatedNotification, std::make_shared<platform::Value>(int64_t{6}));
    ASSERT_TRUE(rig.host.driver.tap("Settings"));
    EXPECT_TRUE(rig.native->paused);
    EXPECT_EQ(rig.native->pauseChanges, 2);  // shown as made, then paused
    ASSERT_TRUE(rig.host.driver.tap("Contacts") && rig.host.driver.tap("Settings"));
    // Contacts starts it again, which is the third call, and Settings pauses it, which is the
    // fourth.
    EXPECT_EQ(rig.native->pauseChanges, 4);
}

TEST(MasterViewController, TwoQuickSizeChangesLayTheScreenOutOnce) {
    MainScreenRig rig;
    rig.nativeAdConfigured = true;
    rig.show();
    // The number of running state checks stands in for the number of layouts, as each delayed
    // layout asks for one.
    const int before = rig.native->runningStateChecks;
    ui::TransitionCoordinator coordinator(0.3);
    // The delay is 100 ms from the first change, and a second change does not restart it. The
    // first comes at 0 ms and the second at 50 ms; at 99 ms nothing has run, and at 100 ms there
    // is one layout for both. The further second shows that the second change left no timer of its
    // own.
    rig.main->viewWillTransitionToSize({844, 390}, coordinator);
    rig.host.advanceBy(50ms);
    rig.main->viewWillTransitionToSize({390, 844}, coordinator);
    rig.host.advanceBy(49ms);
    EXPECT_EQ(rig.native->runningStateChecks, before);
    rig.host.advanceBy(1ms);
    EXPECT_EQ(rig.native->runningStateChecks, before + 1);
    rig.host.advanceBy(1s);
    EXPECT_EQ(rig.native->runningStateChecks, before + 1);

    // Once it has run, the next change schedules again.
    rig.main->viewWillTransitionToSize({844, 390}, coordinator);
    rig.host.advanceBy(100ms);
    EXPECT_EQ(rig.native->runningStateChecks, before + 2);
}

// Native ads are allowed by the profile here, but makeNativeAd returns null, and that alone leaves
// the area out.
TEST(MasterViewController, WithoutANativeAdSettingThereIsNoNativeAdArea) {
    MainScreenRig rig;
    rig.show();
    EXPECT_FALSE(rig.main->showsNativeAd());
    EXPECT_EQ(rig.native, nullptr);
}

TEST(MasterViewController, WithoutABannerTheTabBarRunsUnderTheHomeIndicatorToTheBottomEdge) {
    MainScreenRig rig;
    rig.regularAds = false;
    rig.show();
    ASSERT_FALSE(rig.main->showsBannerHolder());
    rig.main->view()->layoutIfNeeded();
    const auto window = rig.window->bounds();
    const double home = rig.main->view()->safeAreaInsets().bottom;
    // With no inset at the bottom the bar would have the same height either way, and the checks
    // below could not tell the two layouts apart.
    ASSERT_GT(home, 0);
    // A null target converts to window coordinates, so the bar can be compared with the window's
    // own edges.
    const auto bar = rig.main->tabBar()->convertRectTo(rig.main->tabBar()->bounds(), nullptr);
    EXPECT_EQ(bar.maxY(), window.height);
    // The bar grows by the inset, while its items keep the plain height at the top, each a fifth
    // of the window's width.
    EXPECT_EQ(bar.height, ui::TabBar::kHeight + home);
    // Its items keep to its top, above the home indicator; the content ends on the bar.
    EXPECT_EQ(rig.main->tabBar()->itemView(0)->frame(), (ui::Rect{0, 0, window.width / 5, ui::TabBar::kHeight}));
    const auto content = rig.main->contentViewController()->view();
    EXPECT_EQ(content->convertRectTo(content->bounds(), nullptr).maxY(), bar.y);
    qv::testing::screenPicture(*rig.window, "main-phone-without-banner");

    // With the banner below it the column ends at the safe area again.
    rig.regularAds = true;
    rig.host.rt.center.post(MasterViewController::kVCardUpdatedNotification);
    // The banner place comes back on the next turn of the main queue, so the loop has to run
    // before the layout is measured.
    rig.host.rt.loop.runPending();
    ASSERT_TRUE(rig.main->showsBannerHolder());
    rig.main->view()->layoutIfNeeded();
    const auto banner = rig.main->adBannerHolderView()->convertRectTo(rig.main->adBannerHolderView()->bounds(), nullptr);
    EXPECT_EQ(banner.maxY(), window.height - home);
    // The banner now ends at the safe area, so the bar above it drops the extra height it had at
    // the window's edge.
    EXPECT_EQ(rig.main->tabBar()->bounds().height, ui::TabBar::kHeight);
}

TEST(MasterViewController, APhoneShowsTheContentBetweenTheBarsAndTheBannerAtTheFoot) {
    MainScreenRig rig({}, MasterViewController::kMessagesTab);
    rig.badges = {2, 1, 0};
    rig.show();
    auto dump = rig.host.driver.dump(*rig.main->view());
    EXPECT_NE(dump.find("TabBar#master.tabbar"), std::string::npos) << dump;
    const auto content = rig.main->verticalStack()->arrangedSubviews();
    // Neither a native ad nor a status banner is set up here, so the stack holds just the content,
    // the bar and the banner place, from top to bottom.
    ASSERT_EQ(content.size(), 3U);
    EXPECT_EQ(content[0]->accessibilityIdentifier(), "master.content");
    EXPECT_EQ(content[1]->accessibilityIdentifier(), "master.tabbar");
    EXPECT_EQ(content[2]->accessibilityIdentifier(), "master.banner");
    rig.main->view()->layoutIfNeeded();
    const auto window = rig.window->bounds();
    const auto banner = rig.main->adBannerHolderView()->convertRectTo(rig.main->adBannerHolderView()->bounds(), nullptr);
    EXPECT_EQ(banner.height, 50);
    EXPECT_EQ(banner.maxY(), window.height - rig.main->view()->safeAreaInsets().bottom);
    const auto bar = rig.main->tabBar()->convertRectTo(rig.main->tabBar()->bounds(), nullptr);
    // The bar ends exactly where the banner begins, with neither a gap nor an overlap.
    EXPECT_EQ(bar.maxY(), banner.y);
    EXPECT_EQ(bar.width, window.width);
    qv::testing::screenPicture(*rig.window, "main-phone-messages");
}

}  // namespace
}  // namespace qv
