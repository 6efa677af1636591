// The passcode lock as the program wires it: with the passcode on, the app leaving the foreground
// is covered, and coming back after the chosen interval (or launching) puts the entry screen above
// everything until the passcode is typed.
#include "apps/quenvora/AppDelegate.h"

#include <gtest/gtest.h>

#include "foundation/views/testing/ScreenPicture.h"
#include "platform/ui/Driver.h"
#include "platform/ui/Window.h"
#include "settings/PinCodeHelper.h"
#include "settings/screens/EnterPinViewController.h"
#include "shell/App.h"
#include "apps/quenvora/testing/LaunchedAppFixture.h"

namespace qv {
namespace {

namespace ui = platform::ui;
using namespace std::chrono_literals;

class AppDelegatePinTest : public testing::LaunchedAppFixture {
protected:
    AppDelegatePinTest() : LaunchedAppFixture("app-delegate-pin") {}

    void turnPasscodeOn(int64_t interval) {
        auto& state = delegate->app().state();
        state.setPinCode(std::string("1234"));
        state.setAskPinInterval(interval);
        state.setUsePinLock(true);
    }
    void leave() { application->setApplicationState(ui::Application::State::Background); }
    void comeBackAfter(platform::Clock::Duration away) {
        rt.advanceBy(away);
        application->setApplicationState(ui::Application::State::Active);
    }
    // The topmost of the screens presented over the root.
    std::shared_ptr<ui::ViewController> topPresented() const {
        auto top = presented();
        while (top && top->presentedViewController()) top = top->presentedViewController();
        return top;
    }
    std::shared_ptr<EnterPinViewController> entryScreen() const {
        return std::dynamic_pointer_cast<EnterPinViewController>(topPresented());
    }
    // The blur over the root's view.
    bool covered() const {
        auto root = delegate->shell().rootViewController();
        if (!root) return false;
        for (const auto& view : root->view()->subviews()) {
            if (view->accessibilityIdentifier() == "pin.cover") return true;
        }
        return false;
    }
    // The passcode typed on the entry screen, and the screen gone.
    void unlockWith(const std::string& passcode) {
        auto ui = driver();
        ASSERT_TRUE(ui.typeText("pin.entry", passcode)) << ui.lastError();
        ASSERT_TRUE(waitWhileTimePasses([&] { return !presented(); }));
        EXPECT_FALSE(covered());
        EXPECT_FALSE(delegate->pinCodeHelper().isActive());
    }
};

TEST_F(AppDelegatePinTest, ComingBackAfterTheIntervalAsksForThePasscodeAboveEverything) {
    ASSERT_NO_FATAL_FAILURE(signInToMainScreen());
    turnPasscodeOn(60);
    leave();
    EXPECT_TRUE(covered());

    comeBackAfter(61s);
    ASSERT_TRUE(waitWhileTimePasses([&] { return entryScreen() && delegate->pinCodeHelper().state() == PinCodeHelper::State::visible; }));
    auto screen = entryScreen();
    EXPECT_EQ(screen->modalPresentationStyle(), ui::ModalPresentationStyle::FullScreen);
    EXPECT_TRUE(screen->isModalInPresentation());  // no swiping it away
    EXPECT_FALSE(covered());  // the screen itself hides the app now
    EXPECT_TRUE(screen->pinTextField()->isFirstResponder());
    qv::testing::screenPicture(*delegate->shell().mainWindow(), "app-passcode-entry");

    // A wrong passcode keeps it up; the right one unlocks and dismisses it.
    ASSERT_TRUE(driver().typeText("pin.entry", "9999"));
    EXPECT_FALSE(screen->labelWrongPin()->isHidden());
    rt.advanceBy(1s);
    EXPECT_EQ(entryScreen(), screen);
    ASSERT_NO_FATAL_FAILURE(unlockWith("1234"));

    // The next absence asks again, with the same screen.
    leave();
    comeBackAfter(61s);
    ASSERT_TRUE(waitWhileTimePasses([&] { return entryScreen() != nullptr; }));
    EXPECT_EQ(entryScreen(), screen);
    ASSERT_NO_FATAL_FAILURE(unlockWith("1234"));
}

TEST_F(AppDelegatePinTest, ShortAbsencesAndTheLockOffNeverAsk) {
    ASSERT_NO_FATAL_FAILURE(signInToMainScreen());
    struct Case {
        bool lockOn;
        int64_t interval;
        platform::Clock::Duration away;
    } cases[] = {
        {true, 0, 1s},    // at most 2 s never asks, even "Immediately"
        {true, 0, 2s},
        {true, 60, 30s},  // within the interval
        {false, 0, 1h},   // the lock off
    };
    turnPasscodeOn(0);
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.interval) + " " + std::to_string(c.away.count()));
        delegate->app().state().setAskPinInterval(c.interval);
        delegate->app().state().setUsePinLock(c.lockOn);
        leave();
        EXPECT_EQ(covered(), c.lockOn);
        comeBackAfter(c.away);
        rt.advanceBy(500ms);
        EXPECT_FALSE(covered());
        EXPECT_FALSE(presented());
        EXPECT_FALSE(delegate->pinCodeHelper().isActive());
    }
}

TEST_F(AppDelegatePinTest, ALaunchWithThePasscodeOnAsksForIt) {
    ASSERT_NO_FATAL_FAILURE(signInToMainScreen());
    turnPasscodeOn(0);
    delegate->stop();  // the app is told it ends
    rt.advanceBy(1s);
    delegate.reset();
    ASSERT_NO_FATAL_FAILURE(launchPhone());
    ASSERT_TRUE(waitWhileTimePasses([&] { return entryScreen() != nullptr; }));
    ASSERT_NO_FATAL_FAILURE(unlockWith("1234"));
}

}  // namespace
}  // namespace qv
