/*
 * Drives the passcode screen through a simulated app host whose clock is moved by hand. PinLaunch
 * wires one screen to one lockout and one settings suite, and a second launch on the same folder
 * plays the part of an app restart. Typed text goes through the host's driver to the entry field,
 * the screen checks it against the pinCode link, and the tests read the outcome from the labels,
 * the dots, the lockout's count and the recorded calls. Locks run out when a test advances the
 * clock.
 */
#include "settings/screens/EnterPinViewController.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "foundation/views/testing/ScreenPicture.h"
#include "platform/UserDefaults.h"
#include "platform/testing/TemporaryFolder.h"
#include "platform/ui/testing/UITestHost.h"

namespace qv {
namespace {

namespace ui = platform::ui;
using namespace std::chrono_literals;

// Keeps the delegate calls in the order they came, so a test can compare the whole sequence or
// look at the last one.
struct RecordingDelegate : EnterPinDelegate {
    std::vector<std::string> calls;
    void passcodeScreenDidAppear() override { calls.push_back("appeared"); }
    void authenticateWithBiometrics() override { calls.push_back("biometrics"); }
    void passcodeDidDismiss() override { calls.push_back("dismissed"); }
};

// One launch of the app: the passcode screen over its own runtime, reading and writing the
// app-group suite in `folder` (shared by the launches of one test).
struct PinLaunch {
    // The lambdas capture this and read the fields when they are called, so a launch has to stay
    // at one address, and a test may change pinCode after the screen is built. The biometrics flag
    // answers both usePinBiometrics and canUseBiometrics.
    explicit PinLaunch(const std::string& folder, bool biometrics = false, ui::DeviceDescription device = {}) : host(device) {
        lockout = std::make_shared<PinLockout>(host.rt.clock, suite(folder), [this](const std::string& e) { events.push_back(e); });
        EnterPinViewController::Links links;
        links.delegate = delegate;
        links.pinCode = [this] { return pinCode; };
        links.usePinBiometrics = [biometrics] { return biometrics; };
        links.canUseBiometrics = biometrics;
        links.biometricsAllowed = [] { return true; };
        // Counts the request and runs done at once, as if the dismissal had already finished.
        // Nothing is taken off the window, so a test can go on using the same screen.
        links.dismiss = [this](const std::shared_ptr<ui::ViewController>&, std::function<void()> done) {
            dismissals++;
            done();
        };
        screen = std::make_shared<EnterPinViewController>(host.rt.runtime, lockout, std::move(links));
        window = host.show(screen);
    }

    // Opens the suite and keeps it in suite_, because callers get a reference. A second call would
    // destroy the suite the first one returned, so the constructor calls it just once.
    platform::UserDefaults& suite(const std::string& folder) {
        suite_ = std::make_unique<platform::UserDefaults>(folder, "group.com.vormelian.main");
        return *suite_;
    }

    bool type(const std::string& text) { return host.driver.typeText("pin.entry", text); }
    std::string wrongText() { return screen->labelWrongPin()->isHidden() ? "" : screen->labelWrongPin()->text().value_or(""); }
    bool countdownShown() { return screen->timerLabel() && screen->timerLabel()->superview(); }

    // Declaration order matters here: members are destroyed in reverse, so the window, the screen
    // and the lockout let go of their objects before the suite and the host disappear.
    ui::testing::UITestHost host;
    std::unique_ptr<platform::UserDefaults> suite_;
    std::shared_ptr<RecordingDelegate> delegate = std::make_shared<RecordingDelegate>();
    std::optional<std::string> pinCode = "1234";
    std::vector<std::string> events;
    int dismissals = 0;
    std::shared_ptr<PinLockout> lockout;
    std::shared_ptr<EnterPinViewController> screen;
    std::shared_ptr<ui::Window> window;
};

TEST(EnterPinViewController, OpensWithFourEmptyDotsAndTheKeyboard) {
    platform::testing::TemporaryFolder folder;
    PinLaunch app(folder.path());
    EXPECT_TRUE(app.screen->pinTextField()->isFirstResponder());
    EXPECT_TRUE(app.screen->authWithBioButton()->isHidden());
    EXPECT_EQ(app.delegate->calls, (std::vector<std::string>{"appeared"}));
    qv::testing::screenPicture(*app.window, "passcode-entry-open");
    EXPECT_EQ(app.host.driver.dump(*app.screen->view()), R"(View frame=(0,0,390,844) bg=colorQvrnSecondaryBackground
  ScrollView#pin.scroll
    ImageView#pin.lock image=ic_locked_30x30(template)
    Label text="Enter your passcode" font=17/regular color=label
    View#pin.dots
      ImageView#pin.dot.0 image=pin_empty
      ImageView#pin.dot.1 image=pin_empty
      ImageView#pin.dot.2 image=pin_empty
      ImageView#pin.dot.3 image=pin_empty
    TextField#pin.entry text="" font=17/regular color=clear editing
)");
}

// Walks through the whole table of locks in a single launch. The nth wrong entry meets the nth
// row, and the tenth has no row because it locks for good.
TEST(EnterPinViewController, EachWrongPasscodeLocksTheEntryForItsRowsTime) {
    platform::testing::TemporaryFolder folder;
    PinLaunch app(folder.path());
    // lock is in seconds, message is what shows right after the wrong entry, and countdown tells
    // whether a time-left label joins it. The countdown starts with the 5 second row; shorter
    // locks pass without one.
    struct Row {
        double lock;
        const char* message;
        bool countdown;
    };
    const char* wrong = "Wrong passcode, please try again";
    const std::vector<Row> rows = {
        {0, wrong, false},
        {1, wrong, false},
        {2, wrong, false},
        {3, wrong, false},
        {5, wrong, true},
        {60, "Too many failed attempts, locked out for one minute", true},
        {300, "Too many failed attempts, locked out for five minutes", true},
        {900, "Too many failed attempts, locked out for fifteen minutes", true},
        {3600, "Too many failed attempts, locked out for one hour", true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.lock);
        ASSERT_TRUE(app.type("9999")) << app.host.driver.lastError();
        EXPECT_EQ(app.wrongText(), row.message);
        EXPECT_EQ(app.screen->pinsState()[0], PinState::error);
        // The dots show the error for half a second and then empty, even while a longer lock is
        // still running.
        app.host.advanceBy(500ms);
        EXPECT_EQ(app.screen->pinsState()[0], PinState::empty);
        if (row.lock > 0) {
            const auto lock = std::chrono::duration_cast<platform::Clock::Duration>(std::chrono::duration<double>(row.lock));
            // Stops one millisecond before the lock ends. The 500 ms spent above count towards it:
            // for a 1 second lock this advances 499 ms, to 999 ms in total, and the 1 ms further
            // down reaches the end exactly.
            app.host.advanceBy(lock - 500ms - 1ms);
            EXPECT_FALSE(app.screen->pinTextField()->isEnabled());
            EXPECT_FALSE(app.screen->pinTextField()->isFirstResponder());  // no keyboard while locked
            EXPECT_TRUE(app.screen->pinsView()->isHidden());
            EXPECT_EQ(app.countdownShown(), row.countdown);
            EXPECT_FALSE(app.type("1"));  // the entry takes nothing while locked
            app.host.advanceBy(1ms);
        }
        app.host.settle();
        EXPECT_TRUE(app.screen->pinTextField()->isEnabled());
        EXPECT_FALSE(app.screen->pinsView()->isHidden());
        // Once the entry opens again the text goes back to the plain request to retry, also after
        // rows whose message named a lock time.
        EXPECT_EQ(app.wrongText(), wrong);
        EXPECT_TRUE(app.screen->pinTextField()->isFirstResponder());
    }
    // The tenth wrong entry. The message names no time, and the two days that pass below must not
    // reopen the field.
    ASSERT_TRUE(app.type("9999"));
    EXPECT_EQ(app.wrongText(), "Too many failed attempts, please reinstall the app");
    EXPECT_EQ(app.screen->timerLabel()->text(), "The app is locked");
    EXPECT_FALSE(app.screen->pinTextField()->isEnabled());
    app.host.advanceBy(48h);
    EXPECT_FALSE(app.screen->pinTextField()->isEnabled());
    // Events begin with the sixth wrong entry, the first to lock for a minute; the five before it
    // report nothing.
    EXPECT_EQ(app.events, (std::vector<std::string>{"pin_attempt_1m", "pin_attempt_5m", "pin_attempt_15m", "pin_attempt_1h",
                                                    "pin_attempt_final"}));
    EXPECT_EQ(app.dismissals, 0);
}

TEST(EnterPinViewController, TheCountdownShowsTheTimeLeft) {
    platform::testing::TemporaryFolder folder;
    PinLaunch app(folder.path());
    // Five wrong entries lead up to the one-minute lock. Four hours after each is far more than
    // the 5 seconds that the longest of these locks takes.
    for (int i = 0; i < 5; ++i) {
        ASSERT_TRUE(app.type("0000"));
        app.host.advanceBy(4h);
    }
    ASSERT_TRUE(app.type("0000"));  // the sixth: one minute
    app.host.advanceBy(5s);
    EXPECT_EQ(app.screen->timerLabel()->text(), "About 55 seconds remaining");
    qv::testing::screenPicture(*app.window, "passcode-entry-timed-lock");
    EXPECT_EQ(app.host.driver.dump(*app.screen->view()), R"(View frame=(0,0,390,844) bg=colorQvrnSecondaryBackground
  ScrollView#pin.scroll
    ImageView#pin.lock image=ic_locked_30x30(template)
    Label#pin.wrong text="Too many failed attempts, locked out for one minute" font=17/regular color=colorQvrnRed lines=0
    TextField#pin.entry disabled text="****" font=17/regular color=clear
    Label#pin.countdown text="About 55 seconds remaining" font=13/light color=secondaryLabel
)");
    struct Case {
        platform::Clock::Duration left;
        const char* text;
    };
    // Parts that are zero are dropped and a count of one takes the singular: 3725 s is 3600 + 120
    // + 5 and shows all three parts, while 3600 s shows the hour alone.
    for (const auto& c : {Case{1s, "About 1 second remaining"}, Case{65s, "About 1 minute, 5 seconds remaining"},
                          Case{3600s, "About 1 hour remaining"}, Case{3725s, "About 1 hour, 2 minutes, 5 seconds remaining"}}) {
        EXPECT_EQ(EnterPinViewController::remainingText(c.left), c.text);
    }
}

TEST(EnterPinViewController, ARestartDuringALockShowsTheTimeItStillHas) {
    platform::testing::TemporaryFolder folder;
    {
        PinLaunch app(folder.path());
        // Six seconds outlast each of the first five locks, the longest being 5 s. After the sixth
        // entry they count towards its minute: 6 s here and 14 s below leave 40.
        for (int i = 0; i < 6; ++i) {
            ASSERT_TRUE(app.type("0000"));
            app.host.advanceBy(6s);
        }
        app.host.advanceBy(14s);  // 40 s of the minute left
        app.host.rt.center.post("UIApplicationWillResignActiveNotification");
    }
    PinLaunch relaunched(folder.path());
    EXPECT_EQ(relaunched.wrongText(), "Too many failed attempts, locked out for one minute");
    EXPECT_TRUE(relaunched.screen->pinsView()->isHidden());
    // The new launch shares just the folder with the old one, yet it waits the 40 s that were left
    // and not a fresh minute. One millisecond short of that it is still locked.
    relaunched.host.advanceBy(40s - 1ms);
    EXPECT_FALSE(relaunched.screen->pinTextField()->isEnabled());
    relaunched.host.advanceBy(1ms);
    EXPECT_TRUE(relaunched.screen->pinTextField()->isEnabled());
    ASSERT_TRUE(relaunched.type("1234"));
    EXPECT_EQ(relaunched.dismissals, 1);
    EXPECT_EQ(relaunched.lockout->wrongAttempts(), -1);
}

TEST(EnterPinViewController, TheFinalLockOutOutlivesARestart) {
    platform::testing::TemporaryFolder folder;
    {
        PinLaunch app(folder.path());
        // Two hours after each entry outlast the longest timed lock, one hour, so all ten entries
        // are taken. No resign-active notification is sent here, so the final lock has to be kept
        // without one.
        for (int i = 0; i < 10; ++i) {
            ASSERT_TRUE(app.type("0000")) << i;
            app.host.advanceBy(2h);
        }
    }
    PinLaunch relaunched(folder.path());
    EXPECT_EQ(relaunched.wrongText(), "Too many failed attempts, please reinstall the app");
    EXPECT_EQ(relaunched.screen->timerLabel()->text(), "The app is locked");
    EXPECT_FALSE(relaunched.type("1234"));
    qv::testing::screenPicture(*relaunched.window, "passcode-entry-final");
    EXPECT_EQ(relaunched.host.driver.dump(*relaunched.screen->view()), R"(View frame=(0,0,390,844) bg=colorQvrnSecondaryBackground
  ScrollView#pin.scroll
    ImageView#pin.lock tint=colorQvrnRed layer={animations=shake} image=ic_lock_filled_30x30(template)
    Label#pin.wrong text="Too many failed attempts, please reinstall the app" font=17/regular color=colorQvrnRed lines=0
    TextField#pin.entry disabled text="" font=17/regular color=clear
    Button#pin.biometrics disabled
    Label#pin.countdown text="The app is locked" font=13/light color=secondaryLabel
)");
}

// What follows the fourth character is ignored. Characters are counted as a reader sees them, not
// as bytes or code points: the thumbs-up with a skin tone is two code points, yet it counts as
// one. "01234" contains the passcode but is cut to "0123", so it fails.
TEST(EnterPinViewController, AnEntryOfFourCharactersOrMoreIsComparedByItsFirstFour) {
    struct Case {
        const char* stored;
        const char* pasted;
        bool unlocks;
    };
    const std::vector<Case> cases = {
        {"1234", "1234", true},     {"1234", "12345", true},   {"1234", "123456789", true},
        {"1234", "1235", false},    {"1234", "01234", false},  {"ab\u00e9d", "ab\u00e9d!", true},
        {"12\U0001F44D\U0001F3FD4", "12\U0001F44D\U0001F3FD45", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pasted);
        platform::testing::TemporaryFolder folder;
        PinLaunch app(folder.path());
        // Takes effect though the screen already exists, because the pinCode link reads this field
        // on each call.
        app.pinCode = c.stored;
        app.screen->pinTextField()->insertText(c.pasted);  // one paste
        app.host.settle();
        EXPECT_EQ(app.dismissals, c.unlocks ? 1 : 0);
        // The count is -1 with no wrong attempt and 0 after the first one, so it serves as an
        // index into the table of locks.
        EXPECT_EQ(app.lockout->wrongAttempts(), c.unlocks ? -1 : 0);
    }
    EXPECT_EQ(passcodeCharacters("12345"), "1234");
    EXPECT_EQ(passcodeCharacters("12"), "12");
}

TEST(EnterPinViewController, ACorrectPasscodeStartsTheCountAfresh) {
    platform::testing::TemporaryFolder folder;
    PinLaunch app(folder.path());
    // The first miss brings no lock and the second a lock of one second, so the waits of 1 s and 2
    // s leave the entry open for the next text.
    ASSERT_TRUE(app.type("1111"));
    app.host.advanceBy(1s);
    ASSERT_TRUE(app.type("2222"));
    app.host.advanceBy(2s);
    EXPECT_EQ(app.lockout->wrongAttempts(), 1);
    ASSERT_TRUE(app.type("1234"));
    EXPECT_EQ(app.dismissals, 1);
    EXPECT_EQ(app.delegate->calls.back(), "dismissed");
    EXPECT_EQ(app.lockout->wrongAttempts(), -1);
    app.screen->viewWillAppear(false);  // presented again the next time
    ASSERT_TRUE(app.type("4321"));
    EXPECT_EQ(app.lockout->wrongAttempts(), 0);  // row 0 again: no wait
    EXPECT_TRUE(app.screen->pinTextField()->isEnabled());
}

TEST(EnterPinViewController, BiometricsKeepTheKeyboardDownAndAFailureFallsBackToThePasscode) {
    platform::testing::TemporaryFolder folder;
    PinLaunch app(folder.path(), true);
    EXPECT_FALSE(app.screen->authWithBioButton()->isHidden());
    EXPECT_FALSE(app.screen->pinTextField()->isFirstResponder());
    ASSERT_TRUE(app.host.driver.tap("pin.biometrics"));
    EXPECT_EQ(app.delegate->calls, (std::vector<std::string>{"appeared", "biometrics"}));
    ASSERT_TRUE(app.host.driver.tap(app.screen->view()));
    EXPECT_TRUE(app.screen->pinTextField()->isFirstResponder());
    // Puts the keyboard away again, so that the check after the failure shows that
    // biometricsFailed raised it.
    app.screen->pinTextField()->resignFirstResponder();

    app.screen->biometricsFailed();
    EXPECT_EQ(app.wrongText(), "Failed to authenticate, please use passcode");
    EXPECT_TRUE(app.screen->authWithBioButton()->isHidden());
    EXPECT_TRUE(app.screen->pinTextField()->isFirstResponder());
    EXPECT_EQ(app.lockout->wrongAttempts(), -1);  // nothing recorded, nothing counted

    // Success from outside the entry field leads to the same way out: the dots fill though nothing
    // was typed, and the screen is dismissed.
    app.screen->unlockSucceeded();
    EXPECT_EQ(app.dismissals, 1);
    EXPECT_EQ(app.screen->pinsState()[3], PinState::entered);
}

TEST(EnterPinViewController, TheKeyboardLeavesTheBiometricButtonInSightOnAShortPhone) {
    // On a short phone the number pad reaches the button; the scroll view, which starts below
    // the status bar, lifts it to 8 points above the keys.
    ui::DeviceDescription shortPhone;
    shortPhone.screenSize = {320, 568};
    shortPhone.safeAreaInsets = {20, 0, 0, 0};
    platform::testing::TemporaryFolder folder;
    PinLaunch app(folder.path(), true, shortPhone);
    const auto button = app.screen->authWithBioButton();
    ASSERT_FALSE(button->isHidden());
    const double restingBottom = button->convertRectTo(button->bounds(), nullptr).maxY();
    // A tap on the background, away from the button, raises the keyboard.
    ASSERT_TRUE(app.host.driver.tap(app.screen->view(), ui::Point{20, 500})) << app.host.driver.lastError();
    app.host.settle();
    ASSERT_TRUE(app.screen->pinTextField()->isFirstResponder());
    ASSERT_TRUE(app.host.app.keyboard().isShown());
    const double keyboardTop = app.host.app.keyboard().frame().y;
    // Guards the test itself: if the layout kept the button clear of the keys from the start, the
    // next check would not show that scrolling moved it.
    ASSERT_GT(restingBottom + 8, keyboardTop);  // where it was, the keys would cover it
    EXPECT_DOUBLE_EQ(button->convertRectTo(button->bounds(), nullptr).maxY() + 8, keyboardTop);
    qv::testing::screenPicture(*app.window, "passcode-entry-short-phone-keyboard");
    ASSERT_TRUE(app.host.driver.canTouch(button)) << app.host.driver.lastError();
    ASSERT_TRUE(app.host.driver.tap("pin.biometrics")) << app.host.driver.lastError();
    EXPECT_EQ(app.delegate->calls.back(), "biometrics");
}

}  // namespace
}  // namespace qv
