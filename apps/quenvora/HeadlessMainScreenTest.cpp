// The headless main screen's banner place: held on a one-column window for a profile that may show
// regular ads, given up otherwise, and taken back when the profile changes or a screen that held
// the banner goes away; on the virtual clock.
#include "apps/quenvora/HeadlessMainScreen.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/ui/NavigationController.h"
#include "platform/ui/SplitViewController.h"
#include "platform/ui/Window.h"
#include "platform/ui/testing/UITestHost.h"

namespace qv {
namespace {

namespace ui = platform::ui;

// Records the banner's moves.
class BannerLog : public BannerAdViewManaging {
public:
    void useNewBannerHolderVC(const std::shared_ptr<BannerAdHolderVCProtocol>& holder) override {
        events.push_back("use " + holder->selfAsVC()->title() + " at " + std::to_string(holder->bannerAdPlacement()));
    }
    void clearBannerHolderVC(const std::shared_ptr<BannerAdHolderVCProtocol>& holder) override {
        events.push_back("clear " + holder->selfAsVC()->title());
    }
    std::vector<std::string> events;
};

struct MainScreenFixture {
    explicit MainScreenFixture(ui::DeviceDescription device) : host(device) {}

    // The main screen as the normal root's primary column (no detail, so that collapsing to one
    // column leaves it on top, as the app's split view delegate does).
    std::shared_ptr<ui::Window> showInSplitView() {
        screen = HeadlessMainScreen::make({host.rt.center, host.rt.loop, [this] { return banners; }, [this] { return tab; },
                                           [this] { return regularAds; }},
                                          "Messages", "Your conversations");
        split = std::make_shared<ui::SplitViewController>();
        split->setViewControllers({std::make_shared<ui::NavigationController>(screen)});
        return host.show(split);
    }

    ui::testing::UITestHost host;
    std::shared_ptr<BannerLog> banners = std::make_shared<BannerLog>();
    int64_t tab = 0;
    bool regularAds = true;
    std::shared_ptr<HeadlessMainScreen> screen;
    std::shared_ptr<ui::SplitViewController> split;
};

TEST(HeadlessMainScreen, HoldsTheBannerPlaceOnOneColumnWhenTheProfileMayShowAds) {
    struct Case {
        const char* name;
        ui::DeviceDescription device;
        bool regularAds;
        int64_t tab;
        std::vector<std::string> events;
    };
    const std::vector<Case> cases = {
        {"phone", ui::DeviceDescription::phone(), true, 0, {"use Messages at 1"}},
        {"phone on the Messages tab", ui::DeviceDescription::phone(), true, 1, {"use Messages at 2"}},
        {"phone, no regular ads", ui::DeviceDescription::phone(), false, 0, {}},
        {"pad in full screen: two columns", ui::DeviceDescription::pad(), true, 0, {}},
    };
    for (const auto& c : cases) {
        MainScreenFixture f(c.device);
        f.regularAds = c.regularAds;
        f.tab = c.tab;
        f.showInSplitView();
        EXPECT_EQ(f.banners->events, c.events) << c.name;
        EXPECT_EQ(f.screen->showsBannerHolder(), !c.events.empty()) << c.name;
        EXPECT_EQ(f.screen->bannerAdPlacement(), c.tab == 1 ? 2 : 1) << c.name;
    }
}

TEST(HeadlessMainScreen, FollowsTheProfileAndTakesThePlaceBackWhenAHolderGoesAway) {
    MainScreenFixture f(ui::DeviceDescription::phone());
    f.showInSplitView();
    ASSERT_TRUE(f.screen->showsBannerHolder());

    // A profile without regular ads: the place goes on the next turn of the main queue.
    f.regularAds = false;
    f.host.rt.center.post(HeadlessMainScreen::kVCardUpdatedNotification);
    EXPECT_TRUE(f.screen->showsBannerHolder());
    f.host.rt.loop.runPending();
    EXPECT_FALSE(f.screen->showsBannerHolder());

    // Ads again, then a screen that held the banner is dismissed: the main screen takes it each time.
    f.regularAds = true;
    f.host.rt.center.post(HeadlessMainScreen::kVCardUpdatedNotification);
    f.host.rt.loop.runPending();
    EXPECT_TRUE(f.screen->showsBannerHolder());
    f.host.rt.center.post(HeadlessMainScreen::kBannerAdHolderDismissedNotification);
    EXPECT_EQ(f.banners->events, (std::vector<std::string>{"use Messages at 1", "use Messages at 1", "use Messages at 1"}));
}

TEST(HeadlessMainScreen, GivesThePlaceUpWhenTheWindowWidensToTwoColumns) {
    MainScreenFixture f(ui::DeviceDescription::pad());
    auto window = f.showInSplitView();
    ASSERT_FALSE(f.screen->showsBannerHolder());
    window->resize({375, 1366});  // a narrow slide-over window: one column
    f.host.settle();
    ASSERT_TRUE(f.split->isCollapsed());
    f.host.rt.center.post(HeadlessMainScreen::kBannerAdHolderDismissedNotification);
    EXPECT_TRUE(f.screen->showsBannerHolder());
    window->resize({1024, 1366});
    f.host.settle();
    f.host.rt.center.post(HeadlessMainScreen::kBannerAdHolderDismissedNotification);
    EXPECT_FALSE(f.screen->showsBannerHolder());
}

}  // namespace
}  // namespace qv
