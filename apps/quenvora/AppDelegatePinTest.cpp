// The passcode lock as the program wires it: with the passcode on, the app leaving the foreground
// is covered, and coming back after the chosen interval (or launching) puts the entry screen above
// everything until the passcode is typed.
#include "apps/quenvora/AppDelegate.h"
#include "platform/LocationManager.h"

#include <gtest/gtest.h>

#include "foundation/views/testing/ScreenPicture.h"
#include "platform/ui/Button.h"
#include "platform/ui/Driver.h"
#include "platform/ui/Window.h"
#include "settings/PinCodeHelper.h"
#include "settings/screens/EnterPinViewController.h"
#include "settings/screens/SettingsPasscodeViewController.h"
#include "settings/screens/SettingsViewController.h"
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
    // The blur over the whole of the root's view.
    bool covered() const {
        auto root = delegate->shell().rootViewController();
        if (!root) return false;
        root->view()->layoutIfNeeded();
        for (const auto& view : root->view()->subviews()) {
            if (view->accessibilityIdentifier() == "pin.cover") {
                EXPECT_EQ(view->frame(), root->view()->bounds()) << "the blur leaves part of the root uncovered";
                return true;
            }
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

// The location prompt that comes due while the passcode screen is up waits behind it and
// follows the unlock.
TEST_F(AppDelegatePinTest, TheLocationPromptWaitsBehindThePasscodeScreen) {
    ASSERT_NO_FATAL_FAILURE(signInToMainScreen());
    for (int minute = 0; minute < 10; ++minute) rt.advanceBy(60s);
    turnPasscodeOn(60);
    leave();
    comeBackAfter(61s);  // becoming active asks for the location too, 3 s later
    ASSERT_TRUE(waitWhileTimePasses([&] { return entryScreen() != nullptr; }));
    rt.advanceBy(5s);
    EXPECT_FALSE(delegate->locationManager().promptShown());
    ASSERT_NO_FATAL_FAILURE(unlockWith("1234"));
    ASSERT_TRUE(waitWhileTimePasses([&] { return delegate->locationManager().promptShown(); }));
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

// On a device with biometry, the entry screen keeps the keyboard down and the system's prompt
// asks for the face; a match unlocks without the passcode, a failed or cancelled prompt falls back
// to it.
TEST_F(AppDelegatePinTest, TheDevicesBiometryUnlocksOrFallsBackToThePasscode) {
    phoneOptions.biometry = platform::BiometryType::faceID;
    ASSERT_NO_FATAL_FAILURE(signInToMainScreen());
    turnPasscodeOn(60);
    delegate->app().state().setUsePinBiometrics(true);
    auto& face = delegate->biometrics();
    for (auto outcome : {platform::BiometricOutcome::failed, platform::BiometricOutcome::cancelled, platform::BiometricOutcome::success}) {
        SCOPED_TRACE(static_cast<int>(outcome));
        leave();
        comeBackAfter(61s);
        ASSERT_TRUE(waitWhileTimePasses([&] { return entryScreen() && face.isPromptShown(); }));
        auto screen = entryScreen();
        EXPECT_EQ(face.promptsShown().back(), "Unlock the app");
        EXPECT_EQ(delegate->pinCodeHelper().state(), PinCodeHelper::State::authenticating);
        EXPECT_FALSE(screen->pinTextField()->isFirstResponder());
        EXPECT_FALSE(screen->authWithBioButton()->isHidden());
        EXPECT_NE(driver().dump(*screen->authWithBioButton()).find("image=ic_faceid_40x40"), std::string::npos)
            << driver().dump(*screen->authWithBioButton());
        if (outcome == platform::BiometricOutcome::failed) qv::testing::screenPicture(*delegate->shell().mainWindow(), "app-passcode-biometrics");
        ASSERT_TRUE(face.userResponds(outcome));
        if (outcome == platform::BiometricOutcome::success) {
            ASSERT_TRUE(waitWhileTimePasses([&] { return !presented(); }));
            EXPECT_FALSE(covered());
            EXPECT_FALSE(delegate->pinCodeHelper().isActive());
            EXPECT_EQ(screen->pinTextField()->text(), "");  // nothing was typed
            continue;
        }
        ASSERT_TRUE(waitWhileTimePasses([&] { return !screen->labelWrongPin()->isHidden(); }));
        EXPECT_EQ(screen->labelWrongPin()->text(), "Failed to authenticate, please use passcode");
        EXPECT_TRUE(screen->authWithBioButton()->isHidden());
        EXPECT_TRUE(screen->pinTextField()->isFirstResponder());
        EXPECT_EQ(delegate->pinCodeHelper().state(), PinCodeHelper::State::authFailed);
        // One prompt per presentation: the button cannot ask again.
        screen->onBioAuthTap();
        rt.advanceBy(100ms);
        EXPECT_FALSE(face.isPromptShown());
        ASSERT_NO_FATAL_FAILURE(unlockWith("1234"));
    }
    EXPECT_EQ(face.promptsShown().size(), 3u);
}

// The privacy settings offer the device's biometry by its name; its switch lets the entry screen
// prompt with it. A device without biometry offers none and never prompts.
TEST_F(AppDelegatePinTest, ThePrivacySettingsOfferTheDevicesBiometry) {
    struct Case {
        platform::BiometryType type;
        const char* row;  // "" for none
        const char* icon;
    };
    for (const Case& c : {Case{platform::BiometryType::none, "", ""},
                          Case{platform::BiometryType::touchID, "Use TouchID to unlock the app", "image=ic_touchid_40x40"}}) {
        SCOPED_TRACE(static_cast<int>(c.type));
        phoneOptions.biometry = c.type;
        if (delegate) {
            delegate->stop();
            rt.advanceBy(1s);
            delegate.reset();
            ASSERT_NO_FATAL_FAILURE(launchPhone());
            ASSERT_TRUE(waitWhileTimePasses([&] { return mainScreen() != nullptr; }));
        } else {
            ASSERT_NO_FATAL_FAILURE(signInToMainScreen());
        }
        delegate->app().state().setUsePinBiometrics(false);
        turnPasscodeOn(60);
        auto main = mainScreen();
        ASSERT_TRUE(main);
        main->selectTab(MasterViewController::kSettingsTab);
        auto settings = std::dynamic_pointer_cast<SettingsViewController>(main->contentViewController());
        ASSERT_TRUE(settings);
        settings->changeDetailToControllerID(std::string(SettingsPasscodeViewController::kStoryboardIdentifier));
        std::shared_ptr<SettingsPasscodeViewController> privacy;
        ASSERT_TRUE(waitWhileTimePasses([&] {
            privacy = std::dynamic_pointer_cast<SettingsPasscodeViewController>(visibleDetail());
            return privacy != nullptr;
        }));
        const std::string table = driver().dump(*privacy->tableView());
        if (!*c.row) {
            EXPECT_EQ(table.find("to unlock the app"), std::string::npos) << table;
            EXPECT_FALSE(driver().exists("passcode.biometrics"));
            leave();
            comeBackAfter(61s);
            ASSERT_TRUE(waitWhileTimePasses([&] { return entryScreen() != nullptr; }));
            EXPECT_TRUE(entryScreen()->authWithBioButton()->isHidden());
            EXPECT_TRUE(entryScreen()->pinTextField()->isFirstResponder());
            EXPECT_TRUE(delegate->biometrics().promptsShown().empty());
            ASSERT_NO_FATAL_FAILURE(unlockWith("1234"));
            continue;
        }
        EXPECT_NE(table.find(std::string("text=\"") + c.row + "\""), std::string::npos) << table;
        qv::testing::screenPicture(*delegate->shell().mainWindow(), "app-privacy-biometrics");
        ASSERT_TRUE(driver().tap("passcode.biometrics"));
        EXPECT_TRUE(delegate->app().state().usePinBiometrics());

        // The screen shown after an absence offers the same biometry.
        leave();
        comeBackAfter(61s);
        ASSERT_TRUE(waitWhileTimePasses([&] { return entryScreen() && delegate->biometrics().isPromptShown(); }));
        EXPECT_NE(driver().dump(*entryScreen()->authWithBioButton()).find(c.icon), std::string::npos)
            << driver().dump(*entryScreen()->authWithBioButton());
        ASSERT_TRUE(delegate->biometrics().userResponds(platform::BiometricOutcome::success));
        ASSERT_TRUE(waitWhileTimePasses([&] { return !presented(); }));
        EXPECT_EQ(delegate->biometrics().promptsShown(), std::vector<std::string>{"Unlock the app"});
    }
}

}  // namespace
}  // namespace qv
