/*
 * Checks the route menu from the touch to the session. The rig puts a picker on a screen, presses
 * its button, reads the rows by identifier and counts route-change notices. One test picks a route
 * for several sets of inputs and looks at the windows, the output and the notices; the other
 * closes without picking, opens twice and removes the picker while its menu is up.
 */
#include "platform/ui/RoutePickerView.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/ui/Button.h"
#include "platform/ui/testing/UITestHost.h"

namespace qv::platform::ui {
namespace {

using testing::UITestHost;

// A screen that shows the route button, as a call screen would.
struct PickerRig {
    // Order matters from here down: the session needs the host's notification center, the picker
    // needs the session, and `notices` is set before the observer that counts into it.
    UITestHost host;
    AudioSession session{host.rt.center};
    std::shared_ptr<RoutePickerView> picker = RoutePickerView::create(session);
    std::shared_ptr<ViewController> screen = std::make_shared<ViewController>();
    std::shared_ptr<Window> window;
    int notices = 0;
    ObserverToken token = host.rt.center.addObserver(kAudioSessionRouteChangeNotification, nullptr, nullptr,
                                                     [this](const Notification&) { ++notices; });

    explicit PickerRig(std::vector<AudioSessionPort> inputs) {
        session.setAvailableInputs(std::move(inputs));
        picker->setFrame({20, 20, 44, 44});
        screen->view()->addSubview(picker);
        window = host.show(screen);
    }
    // What the user does: a touch-up-inside on the picker's own button.
    bool open() {
        auto button = std::dynamic_pointer_cast<Button>(picker->subviews().front());
        if (!button) return false;
        button->sendActions(ControlEventTouchUpInside);
        host.settle();
        // Also true when the menu was up before the touch, which the second-touch check relies on.
        return picker->shownMenu() != nullptr;
    }
    std::string row(int index) {
        auto button = host.driver.find<Button>("routes.route." + std::to_string(index));
        if (!button) return "<none>";
        return button->title(ControlStateNormal).value_or("") + (button->isSelected() ? " (checked)" : "");
    }
};

const AudioSessionPort kMic{kAudioSessionPortBuiltInMic, "iPhone Microphone"};
// The expected rows list this one as "Headphones", while the Bluetooth port appears under its own
// name.
const AudioSessionPort kWired{kAudioSessionPortHeadsetMic, "Headset Microphone"};
const AudioSessionPort kPods{kAudioSessionPortBluetoothHFP, "AirPods Pro"};

TEST(RoutePickerView, ListsTheSessionsRoutesAndSetsThePickedOne) {
    struct Case {
        std::vector<AudioSessionPort> inputs;
        int pick;
        std::vector<std::string> rows;
        std::string output;
        AudioSessionPortOverride override;
    };
    // Receiver and Speaker fill rows 0 and 1 in each case, so the other devices start at row 2.
    // `pick` must name a row not checked at first, since the check after reopening adds the mark
    // to its text.
    const Case cases[] = {
        {{kMic, kPods}, 2, {"Receiver (checked)", "Speaker", "AirPods Pro"}, "AirPods Pro", AudioSessionPortOverride::none},
        {{kMic, kWired}, 1, {"Receiver (checked)", "Speaker", "Headphones"}, "Speaker", AudioSessionPortOverride::speaker},
        {{kMic, kWired, kPods}, 2, {"Receiver (checked)", "Speaker", "Headphones", "AirPods Pro"}, "Headphones",
         AudioSessionPortOverride::none},
    };
    for (const Case& c : cases) {
        PickerRig rig(c.inputs);
        ASSERT_TRUE(rig.open());
        std::vector<std::string> rows;
        // Reads one row past the expected ones, so an extra route fails the test: three rows ask
        // for indices 0 to 3, and 3 must be missing.
        for (int i = 0; i < static_cast<int>(c.rows.size()) + 1; ++i) rows.push_back(rig.row(i));
        auto expected = c.rows;
        expected.push_back("<none>");
        EXPECT_EQ(rows, expected);

        ASSERT_TRUE(rig.host.driver.tap("routes.route." + std::to_string(c.pick))) << rig.host.driver.lastError();
        // The sheet queues its closing and the route change, so the queue has to run before the
        // checks.
        rig.host.settle();
        EXPECT_FALSE(rig.picker->shownMenu()) << c.output;
        EXPECT_EQ(rig.host.app.keyWindow(), rig.window) << c.output;  // the app's window is key again
        EXPECT_EQ(rig.host.app.windows().size(), 2u) << c.output;  // the app's and the system's menu window
        EXPECT_FALSE(rig.host.app.windows().back()->rootViewController()) << c.output;
        ASSERT_EQ(rig.session.currentOutputs().size(), 1u);
        EXPECT_EQ(rig.session.currentOutputs().front().name, c.output);
        EXPECT_EQ(rig.session.outputOverride(), c.override) << c.output;
        EXPECT_EQ(rig.notices, 1) << c.output;

        // Opened again, the menu checks the route now in use.
        ASSERT_TRUE(rig.open());
        EXPECT_EQ(rig.row(c.pick), c.rows[static_cast<std::size_t>(c.pick)] + " (checked)");
        EXPECT_EQ(rig.row(0), "Receiver");
    }
}

TEST(RoutePickerView, ClosingTheMenuLeavesTheRouteAlone) {
    PickerRig rig({kMic, kPods});
    ASSERT_TRUE(rig.open());
    ASSERT_TRUE(rig.host.driver.tap("routes.close")) << rig.host.driver.lastError();
    rig.host.settle();
    EXPECT_FALSE(rig.picker->shownMenu());
    EXPECT_EQ(rig.session.currentOutputs().front().type, kAudioSessionPortBuiltInReceiver);
    EXPECT_EQ(rig.notices, 0);
    // The output would look the same had the current route been set again, so the call log is
    // checked too.
    EXPECT_TRUE(rig.session.calls().empty());
    // A second touch while a menu is up does not stack a second one.
    ASSERT_TRUE(rig.open());
    // This keeps the sheet alive past its closing, so the last `shownMenu` check passes only if
    // the picker clears its own pointer.
    auto first = rig.picker->shownMenu();
    ASSERT_TRUE(rig.open());
    EXPECT_EQ(rig.picker->shownMenu(), first);
    // The menu is the system's: the app's screen presents nothing, and the menu closes when the
    // route button's screen goes away.
    EXPECT_FALSE(rig.screen->presentedViewController());
    // No settle follows: leaving the window closes the menu at once, not through the queue.
    rig.picker->removeFromSuperview();
    EXPECT_FALSE(rig.picker->shownMenu());
    EXPECT_EQ(rig.host.app.keyWindow(), rig.window);
    EXPECT_TRUE(rig.session.calls().empty());
}

}  // namespace
}  // namespace qv::platform::ui
