/*
 * Puts a split view in a test host for a chosen device and checks what a user would see: the
 * column frames, which columns are visible, and what the driver can find or touch. Each test
 * builds plain screens, hands them to the split view, shows it and reads the results. The first
 * test covers widths and modes from a table, the next two follow mode changes and window turns,
 * and the last covers the single stack on a phone. The tests share no state, since each makes its
 * own host and screens.
 */
#include "platform/ui/SplitViewController.h"

#include <gtest/gtest.h>

#include "platform/ui/Button.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/testing/UITestHost.h"

namespace qv::platform::ui {
namespace {

using testing::UITestHost;
using Mode = SplitDisplayMode;
// The value for no width asked for; it turns up in the fraction, minimum and maximum columns of
// the case table.
constexpr double kAuto = SplitViewController::automaticDimension;

// Runs each case on a fresh host, so that no width or mode leaks into the next. With a fraction of
// 0.4 on a 1000-point window the primary column wants 400 points; a maximum of 350 cuts that to
// 350 and leaves the secondary one 650. A minimum of 200 raises a fraction of 0.1 from 100 to 200.
TEST(SplitViewController, SizesItsColumnsByTheWidthsAskedForAndTheDisplayMode) {
    struct Case {
        const char* name;
        DeviceDescription device;
        Size window;
        double fraction, minimum, maximum;
        Mode preferred;
        bool collapsed;
        Rect primary;                   // the primary column's frame
        std::optional<Rect> secondary;  // none: no secondary column shown
        bool primaryHidden = false;
    };
    const DeviceDescription phone = DeviceDescription::phone();
    const DeviceDescription pad = DeviceDescription::pad();
    const Case cases[] = {
        {"phone upright: one column", phone, {390, 844}, kAuto, kAuto, kAuto, Mode::Automatic, true, {0, 0, 390, 844}, std::nullopt},
        {"phone on its side: 320 beside the rest", phone, {844, 390}, kAuto, kAuto, kAuto, Mode::Automatic, false, {0, 0, 320, 390},
         Rect{320, 0, 524, 390}},
        {"pad across, fixed at 320 to 321", pad, {1366, 1024}, kAuto, 320, 321, Mode::Automatic, false, {0, 0, 320, 1024},
         Rect{320, 0, 1046, 1024}},
        {"pad across, 320 plus a side bar", pad, {1366, 1024}, kAuto, 400, 401, Mode::Automatic, false, {0, 0, 400, 1024},
         Rect{400, 0, 966, 1024}},
        {"a fraction of the width", pad, {1000, 800}, 0.4, kAuto, kAuto, Mode::Automatic, false, {0, 0, 400, 800}, Rect{400, 0, 600, 800}},
        {"the fraction held to the maximum", pad, {1000, 800}, 0.4, kAuto, 350, Mode::Automatic, false, {0, 0, 350, 800},
         Rect{350, 0, 650, 800}},
        {"the fraction held to the minimum", pad, {1000, 800}, 0.1, 200, kAuto, Mode::Automatic, false, {0, 0, 200, 800},
         Rect{200, 0, 800, 800}},
        {"the minimum wins over a smaller maximum", pad, {1000, 800}, kAuto, 400, 300, Mode::Automatic, false, {0, 0, 400, 800},
         Rect{400, 0, 600, 800}},
        {"never wider than the split view", pad, {1000, 800}, kAuto, 2000, kAuto, Mode::Automatic, false, {0, 0, 1000, 800},
         Rect{1000, 0, 0, 800}},
        {"pad upright: the primary column hidden", pad, {1024, 1366}, kAuto, kAuto, kAuto, Mode::Automatic, false, {0, 0, 320, 1366},
         Rect{0, 0, 1024, 1366}, true},
        {"over the secondary column", pad, {1024, 1366}, kAuto, kAuto, kAuto, Mode::OneOverSecondary, false, {0, 0, 320, 1366},
         Rect{0, 0, 1024, 1366}},
        {"beside, though upright", pad, {1024, 1366}, 0.5, kAuto, kAuto, Mode::OneBesideSecondary, false, {0, 0, 512, 1366},
         Rect{512, 0, 512, 1366}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The case's window size replaces the device's own, while idiom, scale and system version
        // stay; that is how one pad description serves windows both across and upright.
        UITestHost host(DeviceDescription{c.device.idiom, c.window, c.device.scale, c.device.systemVersion});
        auto primary = std::make_shared<ViewController>();
        auto secondary = std::make_shared<ViewController>();
        auto split = std::make_shared<SplitViewController>();
        split->setViewControllers({primary, secondary});
        split->setPreferredPrimaryColumnWidthFraction(c.fraction);
        split->setMinimumPrimaryColumnWidth(c.minimum);
        split->setMaximumPrimaryColumnWidth(c.maximum);
        auto window = host.show(split);
        split->setPreferredDisplayMode(c.preferred);
        // The mode is set only after showing, so a layout pass is run before the frames are read.
        window->layoutIfNeeded();

        EXPECT_EQ(split->isCollapsed(), c.collapsed);
        EXPECT_EQ(primary->view()->frame(), c.primary);
        EXPECT_EQ(primary->view()->isHidden(), c.primaryHidden);
        if (c.secondary) {
            // A hidden primary column still counts: the list holds both screens whenever the split
            // view is not collapsed.
            ASSERT_EQ(split->viewControllers().size(), 2u);
            EXPECT_EQ(secondary->view()->frame(), *c.secondary);
            EXPECT_TRUE(secondary->view()->window());
        } else {
            // Collapsed without a delegate, the split view lists the primary screen alone although
            // two were handed in.
            EXPECT_EQ(split->viewControllers().size(), 1u);
        }
        // Collapsed, the primary screen fills the split view whatever its column width, 390 points
        // here, so the two are compared only with separate columns.
        if (!c.collapsed) {
            EXPECT_EQ(split->primaryColumnWidth(), c.primary.width);
        }
    }
}

TEST(SplitViewController, ThePrimaryColumnComesAndGoesWithTheDisplayMode) {
    UITestHost host(DeviceDescription{InterfaceIdiom::Pad, {1366, 1024}, 2, 17});
    auto primary = std::make_shared<ViewController>();
    auto label = std::make_shared<Label>();
    label->setText("Inbox");
    label->setFrame({10, 100, 200, 30});
    primary->view()->addSubview(label);
    auto secondary = std::make_shared<ViewController>();
    auto split = std::make_shared<SplitViewController>();
    split->setViewControllers({primary, secondary});
    host.show(split);
    EXPECT_EQ(split->displayMode(), Mode::OneBesideSecondary);
    EXPECT_TRUE(host.driver.exists("Inbox"));

    // The display-mode button hides it and shows it over the secondary column, in front.
    split->setPreferredDisplayMode(Mode::SecondaryOnly);
    // The primary column counts as gone once the driver can no longer find its label by text.
    EXPECT_FALSE(host.driver.exists("Inbox"));
    EXPECT_EQ(secondary->view()->frame(), (Rect{0, 0, 1366, 1024}));
    // With no delegate to choose, the button toggles: from hidden, the primary column goes over
    // the secondary one, which keeps the full width of 1366.
    split->displayModeButtonItem()->tap();
    EXPECT_EQ(split->displayMode(), Mode::OneOverSecondary);
    EXPECT_TRUE(host.driver.exists("Inbox"));
    // The last subview is drawn in front, so the overlay's view has to come after the secondary
    // one's.
    EXPECT_TRUE(split->view()->subviews().back() == primary->view());
    EXPECT_EQ(secondary->view()->frame(), (Rect{0, 0, 1366, 1024}));
    split->userDismissOverlay();
    EXPECT_FALSE(host.driver.exists("Inbox"));
}

TEST(SplitViewController, TurningAPadChangesTheAutomaticMode) {
    UITestHost host(DeviceDescription{InterfaceIdiom::Pad, {1366, 1024}, 2, 17});
    auto primary = std::make_shared<ViewController>();
    auto secondary = std::make_shared<ViewController>();
    auto split = std::make_shared<SplitViewController>();
    split->setViewControllers({primary, secondary});
    auto window = host.show(split);
    ASSERT_EQ(split->displayMode(), Mode::OneBesideSecondary);

    // Upright, the window is still regular both ways, yet the primary column gives way.
    window->resize({1024, 1366});
    host.settle();
    window->layoutIfNeeded();
    EXPECT_EQ(split->displayMode(), Mode::SecondaryOnly);
    EXPECT_TRUE(primary->view()->isHidden());
    EXPECT_EQ(secondary->view()->frame(), (Rect{0, 0, 1024, 1366}));

    window->resize({1366, 1024});
    host.settle();
    window->layoutIfNeeded();
    EXPECT_EQ(split->displayMode(), Mode::OneBesideSecondary);
    EXPECT_FALSE(primary->view()->isHidden());
    // Back across, the automatic width of 320 returns and the secondary column gets 1366 - 320 =
    // 1046.
    EXPECT_EQ(secondary->view()->frame(), (Rect{320, 0, 1046, 1024}));
}

// On a phone the split view is one stack: a detail shown goes on top of the primary screens and
// is all a finger reaches; the primary screen under it is neither drawn nor touchable until the
// back button brings it back.
TEST(SplitViewController, CollapsedOnAPhoneOnlyTheTopOfTheStackIsShownAndTouched) {
    UITestHost host(DeviceDescription::phone());
    auto master = std::make_shared<ViewController>();
    master->setTitle("Calls");
    auto tab = std::make_shared<Button>();
    tab->setTitle("Recents", ControlStateNormal);
    tab->setAccessibilityIdentifier("master.tab");
    tab->setFrame({20, 100, 120, 44});
    master->view()->addSubview(tab);
    auto split = std::make_shared<SplitViewController>();
    // The primary is a navigation controller because a collapsed split view shows a detail by
    // pushing it there.
    split->setViewControllers({std::make_shared<NavigationController>(master)});
    host.show(split);
    host.settle();
    ASSERT_TRUE(split->isCollapsed()) << host.driver.dump();
    ASSERT_TRUE(host.driver.canTouch(host.driver.find("master.tab"))) << host.driver.lastError();

    auto detail = std::make_shared<ViewController>();
    auto call = std::make_shared<Label>();
    call->setText("Call details");
    call->setFrame({20, 100, 200, 30});
    detail->view()->addSubview(call);
    split->showDetail(detail);
    host.settle();
    EXPECT_TRUE(host.driver.exists("Call details"));
    EXPECT_FALSE(host.driver.exists("master.tab"));
    // Covered by the pushed screen, the master's view has left the window altogether instead of
    // being hidden in place.
    EXPECT_EQ(master->view()->window(), nullptr);

    ASSERT_TRUE(host.driver.tapBack()) << host.driver.lastError();
    host.settle();
    EXPECT_FALSE(host.driver.exists("Call details"));
    EXPECT_TRUE(host.driver.canTouch(host.driver.find("master.tab"))) << host.driver.lastError();
}

}  // namespace
}  // namespace qv::platform::ui
