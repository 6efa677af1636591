/*
 * Drives the privacy settings and the screens they open through a test host with a clock the tests
 * advance by hand. PasscodeRig builds the state, the alert presenter and the navigation stack; a
 * test taps rows by accessibility identifier, types into the passcode entry and then checks the
 * stored state along with what is on screen. Time matters in the order of calls: the dots empty
 * 200 ms after a step and the passcode screen closes 100 ms after its work is done, so a test must
 * look at short-lived states before it advances the clock.
 */
#include "settings/screens/SettingsPasscodeViewController.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "foundation/cells/FlushLeftLabelTableFooter.h"
#include "foundation/cells/TwoLabelsWithDisclosureCell.h"
#include "foundation/views/testing/ScreenPicture.h"
#include "platform/UserDefaults.h"
#include "platform/testing/TemporaryFolder.h"
#include "platform/ui/AlertController.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/ScrollView.h"
#include "platform/ui/testing/ScreenSizes.h"
#include "platform/ui/testing/UITestHost.h"
#include "session/VormelianState.h"
#include "settings/screens/SettingsCells.h"
#include "settings/screens/SettingsPasscodeChangeTimeoutViewController.h"
#include "shell/VCPresentationManager.h"

namespace qv {
namespace {

namespace ui = platform::ui;
using namespace std::chrono_literals;

// The privacy settings in a navigation stack over the real preferences store.
struct PasscodeRig {
    // With lockOn the rig starts with the passcode 1234 already stored, written before the screen
    // exists, so the first load of the table shows the locked layout.
    explicit PasscodeRig(bool biometrics = false, bool lockOn = false, ui::DeviceDescription device = {}) : host(device) {
        if (lockOn) {
            state.setPinCode(std::string("1234"));
            state.setUsePinLock(true);
        }
        SettingsPasscodeViewController::Links links;
        links.presentation = presentation;
        links.canUseBiometrics = biometrics;
        // Sheets are reported as unavailable, so the interval chooser is pushed and can be found
        // as the top of the navigation stack.
        links.isSheetPresentationAvailable = [] { return false; };
        links.changeDetailToSoundAndNotifications = [this] { soundsOpened++; };
        screen = std::make_shared<SettingsPasscodeViewController>(host.rt.runtime, state, std::move(links));
        navigation = std::make_shared<ui::NavigationController>(screen);
        window = host.show(navigation);
    }

    // Lists the rows as text, such as "1: Require Passcode | Immediately" for a visible right
    // label or "1: Use Face ID to unlock the app [off]" for a switch. It asks the screen's data
    // source directly, so the result reflects the current state even if the table was not
    // reloaded; a test of the reload has to look at the table itself.
    std::vector<std::string> rows() {
        std::vector<std::string> out;
        auto& table = *screen->tableView();
        for (std::size_t s = 0; s < screen->numberOfSections(table); ++s) {
            for (std::size_t r = 0; r < screen->numberOfRows(table, s); ++r) {
                auto cell = screen->cellForRow(table, {s, r});
                std::string text;
                if (auto two = std::dynamic_pointer_cast<TwoLabelsWithDisclosureCell>(cell)) {
                    text = two->leftLabel->text().value_or("");
                    // A hidden right label is left out, so an interval text wrongly left visible
                    // on another row would show up in the comparison.
                    if (!two->rightLabel->isHidden()) text += " | " + two->rightLabel->text().value_or("");
                } else if (auto sw = std::dynamic_pointer_cast<LabelWithRightSwitchTableCell>(cell)) {
                    text = sw->titleLabel->text().value_or("") + (sw->cellSwitch->isOn() ? " [on]" : " [off]");
                }
                out.push_back(std::to_string(s) + ": " + text);
            }
        }
        return out;
    }

    // Null when another screen is on top, which lets a test check that the passcode screen is
    // there or gone.
    std::shared_ptr<SettingsPasscodeChangeViewController> changeScreen() {
        return std::dynamic_pointer_cast<SettingsPasscodeChangeViewController>(navigation->topViewController());
    }
    // Alerts are looked for on the window's root, the same controller the presenter is given
    // below. Null when nothing is presented or when it is not an alert.
    std::shared_ptr<ui::AlertController> alert() {
        return std::dynamic_pointer_cast<ui::AlertController>(window->rootViewController()->presentedViewController());
    }
    // Types an entry and lets the 200 ms pass after which the dots empty. A test that wants to see
    // the error dots must call the driver's typeText itself, since they are gone when this
    // returns.
    bool type(const std::string& text) {
        const bool typed = host.driver.typeText("passcode.entry", text);
        host.advanceBy(200ms);
        return typed;
    }
    // Needs the passcode screen on top; there is no check for null here.
    bool mismatchShown() { return !changeScreen()->passcodeNoteMatchLabel()->isHidden(); }

    // Members are constructed in this order and destroyed in reverse. The stores need the folder's
    // path and the state needs the host's runtime and both stores, so moving one of them above
    // what it uses would read a member that is not yet constructed.
    ui::testing::UITestHost host;
    platform::testing::TemporaryFolder folder;
    platform::UserDefaults suite{folder.path(), "group.com.vormelian.main"};
    platform::UserDefaults standard{folder.path(), "standard"};
    VormelianState state{VormelianState::Parts{host.rt.runtime, suite, standard, folder.path(), std::string("vendor"), std::string("1.0")}};
    std::shared_ptr<ui::Window> window;
    // The root is looked up at each call and not captured, because the window is still null here
    // and is set only at the end of the constructor body.
    std::shared_ptr<VCPresentationManager> presentation =
        VCPresentationManager::initInternal({host.rt.runtime, [this] { return window ? window->rootViewController() : nullptr; }});
    int soundsOpened = 0;
    std::shared_ptr<SettingsPasscodeViewController> screen;
    std::shared_ptr<ui::NavigationController> navigation;
};

// Covers the one, two and three section layouts. The first case has biometrics available with the
// lock off, which must still give a single row.
TEST(SettingsPasscodeViewController, TheListFollowsTheLockAndBiometrics) {
    struct Case {
        bool lockOn;
        bool biometrics;
        bool bioSwitch;
        std::vector<std::string> rows;
        const char* bioFooter;
    };
    const std::vector<Case> cases = {
        {false, true, false, {"0: Turn Passcode On"}, nullptr},
        {true, false, false, {"0: Turn Passcode Off", "1: Change Passcode", "1: Require Passcode | Immediately"}, nullptr},
        {true, true, false,
         {"0: Turn Passcode Off", "1: Use Face ID to unlock the app [off]", "2: Change Passcode", "2: Require Passcode | Immediately"},
         "Face ID can be used to unlock the app."},
        {true, true, true,
         {"0: Turn Passcode Off", "1: Use Face ID to unlock the app [on]", "2: Change Passcode", "2: Require Passcode | Immediately"},
         "Face ID will be used to unlock the app."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.rows.front() + (c.biometrics ? " with biometrics" : ""));
        PasscodeRig rig(c.biometrics, c.lockOn);
        if (c.bioSwitch) rig.state.setUsePinBiometrics(true);
        // The biometrics switch is not an observed property, so a change made directly on the
        // state needs a reload by hand.
        rig.screen->tableView()->reloadData();
        EXPECT_EQ(rig.rows(), c.rows);
        auto& table = *rig.screen->tableView();
        EXPECT_EQ(rig.screen->titleForHeader(table, 0), "PASSCODE SETTINGS");
        auto footer = std::dynamic_pointer_cast<FlushLeftLabelTableFooter>(rig.screen->viewForFooter(table, 0));
        ASSERT_TRUE(footer);
        EXPECT_EQ(footer->label.lock()->text(), "Keep your conversation history private and protect access with a passcode.");
        // Only the cases with a biometrics section name this footer; in the two-section layout
        // index 1 is the settings section, whose footer is an empty view.
        if (c.bioFooter) {
            auto bio = std::dynamic_pointer_cast<FlushLeftLabelTableFooter>(rig.screen->viewForFooter(table, 1));
            ASSERT_TRUE(bio);
            EXPECT_EQ(bio->label.lock()->text(), c.bioFooter);
        }
    }
}

// Compares pictures and exact view dumps with the lock off and on. The heights in the dump add up:
// 55 for the header, 44 for the row and 47 for the footer give the content height of 146.
TEST(SettingsPasscodeViewController, Snapshots) {
    {
        PasscodeRig rig;
        qv::testing::screenPicture(*rig.window, "passcode-settings-off");
        EXPECT_EQ(rig.host.driver.dump(*rig.screen->view()), R"(View frame=(0,0,390,844) bg=colorQvrnSecondaryBackground
  View#detail.alert
  View#detail.content bg=colorQvrnSecondaryBackground
    TableView#passcode.table bg=colorQvrnSecondaryBackground content=390x146 rows=[1]
      TableViewHeaderFooterView frame=(0,0,390,55)
        View
          Label text="PASSCODE SETTINGS" font=17.25/regular color=colorQvrnGray
      TwoLabelsWithDisclosureCell#passcode.toggle frame=(0,55,390,44) row=0.0 accessory=disclosure
        View frame=(0,0,360,44)
          Label text="Turn Passcode On" font=17.25/regular color=colorQvrnBlack
      FlushLeftLabelTableFooter frame=(0,99,390,47)
        View
          LinkableLabel text="Keep your conversation history private and protect access with a passcode." font=14.95/regular color=colorQvrnDarkGray lines=0
    LinkableTextView#passcode.privacy bg=clear text="You can control the privacy of your notifications here." runs="You can control the privacy of your notifications "{14.95/regular colorQvrnDarkGray} "here"{14.95/medium colorQvrnBlue} "."{14.95/regular colorQvrnDarkGray} readonly
  View#detail.banner
)");
    }
    // Lock and biometrics both on, which gives all three sections. The settings rows then sit at
    // section 2, and the last one ends at 288 + 44 = 332, the content height.
    PasscodeRig rig(true, true);
    qv::testing::screenPicture(*rig.window, "passcode-settings-on");
    EXPECT_EQ(rig.host.driver.dump(*rig.screen->view()), R"(View frame=(0,0,390,844) bg=colorQvrnSecondaryBackground
  View#detail.alert
  View#detail.content bg=colorQvrnSecondaryBackground
    TableView#passcode.table bg=colorQvrnSecondaryBackground content=390x332 rows=[1,1,2]
      TableViewHeaderFooterView frame=(0,0,390,55)
        View
          Label text="PASSCODE SETTINGS" font=17.25/regular color=colorQvrnGray
      TwoLabelsWithDisclosureCell#passcode.toggle frame=(0,55,390,44) row=0.0 accessory=disclosure
        View frame=(0,0,360,44)
          Label text="Turn Passcode Off" font=17.25/regular color=colorQvrnBlack
      FlushLeftLabelTableFooter frame=(0,99,390,47)
        View
          LinkableLabel text="Keep your conversation history private and protect access with a passcode." font=14.95/regular color=colorQvrnDarkGray lines=0
      LabelWithRightSwitchTableCell frame=(0,158,390,44) row=1.0
        View frame=(0,0,390,44)
          Label text="Use Face ID to unlock the app" font=17.25/regular color=colorQvrnBlack
          Switch#passcode.biometrics off
      FlushLeftLabelTableFooter frame=(0,202,390,30)
        View
          LinkableLabel text="Face ID can be used to unlock the app." font=14.95/regular color=colorQvrnDarkGray lines=0
      TwoLabelsWithDisclosureCell#passcode.change frame=(0,244,390,44) row=2.0 accessory=disclosure
        View frame=(0,0,360,44)
          Label text="Change Passcode" font=17.25/regular color=colorQvrnBlack
      TwoLabelsWithDisclosureCell#passcode.require frame=(0,288,390,44) row=2.1 accessory=disclosure
        View frame=(0,0,360,44)
          Label text="Require Passcode" font=17.25/regular color=colorQvrnBlack
          Label text="Immediately" font=17.25/regular color=colorQvrnGray
    LinkableTextView#passcode.privacy bg=clear text="You can control the privacy of your notifications here." runs="You can control the privacy of your notifications "{14.95/regular colorQvrnDarkGray} "here"{14.95/medium colorQvrnBlue} "."{14.95/regular colorQvrnDarkGray} readonly
  View#detail.banner
)");
    ASSERT_TRUE(rig.host.driver.tap("passcode.biometrics"));
    EXPECT_TRUE(rig.state.usePinBiometrics());
    ASSERT_TRUE(rig.host.driver.tap("Privacy Mode"));  // nothing: the title is not a row
    // Calls the link's handler directly instead of tapping the word, and so checks the closure
    // that viewDidLoad installed and its way through Links.
    rig.screen->privacyLink()->actions().front().handler();
    EXPECT_EQ(rig.soundsOpened, 1);
}

// Follows one enabling from the first tap to the closed screen: first entry, wrong confirmation,
// right confirmation, alert, pop.
TEST(SettingsPasscodeViewController, EnablingAsksTwiceAndRepeatsAMismatchedConfirmation) {
    PasscodeRig rig;
    ASSERT_TRUE(rig.host.driver.tap("passcode.toggle"));
    rig.host.settle();
    ASSERT_TRUE(rig.changeScreen());
    EXPECT_EQ(rig.changeScreen()->mode(), ScreenMode::enable);
    EXPECT_EQ(rig.changeScreen()->labelPin()->text(), "Enter the passcode");
    EXPECT_TRUE(rig.changeScreen()->pinTextField()->isFirstResponder());
    qv::testing::screenPicture(*rig.window, "passcode-change-enter");

    ASSERT_TRUE(rig.type("1234"));
    EXPECT_EQ(rig.changeScreen()->labelPin()->text(), "Re-enter the passcode");
    // Typed through the driver and not through type(), so the clock stands still and the error
    // dots can be checked before they are emptied.
    ASSERT_TRUE(rig.host.driver.typeText("passcode.entry", "1243"));
    EXPECT_TRUE(rig.mismatchShown());
    EXPECT_EQ(rig.changeScreen()->pinsState()[0], PinState::error);
    qv::testing::screenPicture(*rig.window, "passcode-change-mismatch");
    rig.host.advanceBy(200ms);
    // A failed confirmation must leave nothing behind: neither the lock nor the passcode is stored
    // yet.
    EXPECT_FALSE(rig.state.usePinLock());
    EXPECT_FALSE(rig.state.pinCode());

    // One entry is enough here. The first 1234 is still the reference after the mismatch, so this
    // is a repeated confirmation and not a new start.
    ASSERT_TRUE(rig.type("1234"));
    EXPECT_FALSE(rig.mismatchShown());
    EXPECT_EQ(rig.state.pinCode(), "1234");
    EXPECT_TRUE(rig.state.usePinLock());
    // The alert is looked for only after the host has settled, and the passcode is already stored
    // while it is open.
    rig.host.settle();
    auto alert = rig.alert();
    ASSERT_TRUE(alert) << rig.host.driver.dump();
    EXPECT_EQ(alert->alertTitle(), "PIN is Active");
    EXPECT_NE(alert->message().value_or("").find("\nIf you forget your Privacy Mode PIN"), std::string::npos);
    ASSERT_TRUE(rig.host.driver.tap("I understand"));
    rig.host.settle();
    EXPECT_TRUE(rig.changeScreen());  // popped a tenth of a second later
    // The alert's button only starts the 100 ms delay, so the screen is still on top until the
    // clock is moved.
    rig.host.advanceBy(100ms);
    rig.host.settle();
    EXPECT_EQ(rig.navigation->topViewController(), rig.screen);
    EXPECT_EQ(rig.rows(), (std::vector<std::string>{"0: Turn Passcode Off", "1: Change Passcode", "1: Require Passcode | Immediately"}));
    // Asks the table and not the data source, so it fails if the observer on usePinLock did not
    // reload it.
    EXPECT_EQ(rig.screen->tableView()->numberOfSections(), 2U);  // the list followed the switch
}

TEST(SettingsPasscodeViewController, TheKeyboardLeavesTheMismatchNoteInSightOnAShortPhone) {
    // On a short phone the number pad reaches the note; the scroll view, which starts below the
    // navigation bar, lifts it to 8 points above the keys.
    ui::DeviceDescription shortPhone;
    shortPhone.screenSize = {320, 568};
    shortPhone.safeAreaInsets = {20, 0, 0, 0};
    PasscodeRig rig(false, false, shortPhone);
    ASSERT_TRUE(rig.host.driver.tap("passcode.toggle"));
    rig.host.settle();
    ASSERT_TRUE(rig.host.app.keyboard().isShown());
    ASSERT_TRUE(rig.type("1234"));
    ASSERT_TRUE(rig.host.driver.typeText("passcode.entry", "1243"));
    ASSERT_TRUE(rig.mismatchShown());
    const auto note = rig.changeScreen()->passcodeNoteMatchLabel();
    // The note is a direct child of the scroll view, which is how the test reaches it without an
    // accessor on the screen.
    const auto scroll = std::dynamic_pointer_cast<ui::ScrollView>(note->superview());
    ASSERT_TRUE(scroll);
    const double keyboardTop = rig.host.app.keyboard().frame().y;
    const ui::Rect inWindow = note->convertRectTo(note->bounds(), nullptr);
    // Adding the scroll offset back gives the place the note would have without scrolling. If that
    // were already clear of the keys, the next check would prove nothing about the lifting, hence
    // the assertion.
    ASSERT_GT(inWindow.maxY() + scroll->contentOffset().y + 8, keyboardTop);  // unscrolled, the keys would cover it
    // Exactly 8 points stay between the note and the keys, the margin the screen passes to
    // avoidKeyboardFor.
    EXPECT_DOUBLE_EQ(inWindow.maxY() + 8, keyboardTop);
    EXPECT_GE(inWindow.y, scroll->convertRectTo(scroll->bounds(), nullptr).y);  // not pushed up under the bar
    EXPECT_EQ(rig.host.driver.find("passcode.mismatch"), note);
    qv::testing::screenPicture(*rig.window, "passcode-change-short-phone-mismatch");
}

// Turning the passcode on, on the two small phones and on a pad.
class SettingsPasscodeSizesTest : public ::testing::TestWithParam<std::string> {};

// The entry takes every digit through the keyboard, so the entry and the dots must stay above the
// keys while the passcode is typed, and the entry and the note after a mismatch.
TEST_P(SettingsPasscodeSizesTest, TurningThePasscodeOnKeepsTheEntryAboveTheKeysAlsoAfterAMismatch) {
    // The parameter is both the name of the screen size and the end of the picture names, so each
    // size keeps its own pictures.
    PasscodeRig rig(false, false, ui::testing::screenSize(GetParam()).device);
    ASSERT_TRUE(rig.host.driver.tap("passcode.toggle"));
    rig.host.settle();
    ASSERT_TRUE(rig.host.app.keyboard().isShown());
    // Checks that each named view exists, can be touched and ends at or above the keyboard's top
    // edge. The edge is read again on each call. A failed ASSERT leaves only this lambda, so the
    // test itself goes on and the message tells the stage and the view.
    auto inReach = [&](const char* when, std::vector<std::string> queries) {
        const double keyboardTop = rig.host.app.keyboard().frame().y;
        for (const auto& query : queries) {
            auto view = rig.host.driver.find(query);
            ASSERT_TRUE(view) << when << ": " << query;
            EXPECT_TRUE(rig.host.driver.canTouch(view)) << when << ": " << rig.host.driver.lastError();
            EXPECT_LE(view->convertRectTo(view->bounds(), nullptr).maxY(), keyboardTop) << when << ": " << query;
        }
    };
    // The note is not in this list because it is hidden until a mismatch.
    inReach("first entry", {"passcode.entry", "passcode.instruction", "passcode.dots"});
    qv::testing::screenPicture(*rig.window, "passcode-enable-" + GetParam());

    ASSERT_TRUE(rig.type("1234"));
    ASSERT_TRUE(rig.host.driver.typeText("passcode.entry", "1243"));
    ASSERT_TRUE(rig.mismatchShown());
    // Checked before the clock moves, with the error dots still showing and the note just
    // revealed, which is when the layout has the most to keep above the keys.
    inReach("after a mismatch", {"passcode.entry", "passcode.mismatch", "passcode.dots"});
    qv::testing::screenPicture(*rig.window, "passcode-enable-mismatch-" + GetParam());

    // Lets the dots empty before the next entry, since the mismatch above was typed without moving
    // the clock.
    rig.host.advanceBy(200ms);
    ASSERT_TRUE(rig.type("1234"));
    EXPECT_EQ(rig.state.pinCode(), "1234");
    EXPECT_TRUE(rig.state.usePinLock());
}

// The sizes also become the test names. GoogleTest allows only letters, digits and underscores
// there, which a new size has to respect.
INSTANTIATE_TEST_SUITE_P(Sizes, SettingsPasscodeSizesTest, ::testing::Values("320x568", "375x667", "pad"),
                         [](const ::testing::TestParamInfo<std::string>& info) { return info.param; });

// Starts from the stored 1234 and walks through the three steps of the change mode. The
// instruction text shows which step the screen is at.
TEST(SettingsPasscodeViewController, ChangingNeedsTheOldPasscodeThenTheNewOneTwice) {
    PasscodeRig rig(false, true);
    ASSERT_TRUE(rig.host.driver.tap("passcode.change"));
    rig.host.settle();
    EXPECT_EQ(rig.changeScreen()->labelPin()->text(), "Enter the old passcode");
    ASSERT_TRUE(rig.type("9999"));
    EXPECT_TRUE(rig.mismatchShown());
    // A wrong old passcode repeats the same step; the instruction must not move on to the new
    // passcode.
    EXPECT_EQ(rig.changeScreen()->labelPin()->text(), "Enter the old passcode");
    ASSERT_TRUE(rig.type("1234"));
    EXPECT_EQ(rig.changeScreen()->labelPin()->text(), "Enter the new passcode");
    // The first new entry is only remembered; 5678 is stored after the second one matches it.
    ASSERT_TRUE(rig.type("5678"));
    EXPECT_EQ(rig.changeScreen()->labelPin()->text(), "Re-enter the passcode");
    ASSERT_TRUE(rig.type("5678"));
    EXPECT_EQ(rig.state.pinCode(), "5678");
    rig.host.settle();
    ASSERT_TRUE(rig.alert());
}

// Biometrics are switched on first, so that the test can see them go off together with the lock.
TEST(SettingsPasscodeViewController, DisablingWithTheActivePasscodeTurnsLockAndBiometricsOff) {
    PasscodeRig rig(true, true);
    rig.state.setUsePinBiometrics(true);
    ASSERT_TRUE(rig.host.driver.tap("passcode.toggle"));
    rig.host.settle();
    EXPECT_EQ(rig.changeScreen()->labelPin()->text(), "Enter the active passcode");
    ASSERT_TRUE(rig.type("4321"));
    EXPECT_TRUE(rig.mismatchShown());
    // The wrong entry must leave the lock on.
    EXPECT_TRUE(rig.state.usePinLock());
    ASSERT_TRUE(rig.type("1234"));
    // Lets the delayed pop run, so that the settings screen is back on top for the checks below.
    rig.host.advanceBy(100ms);
    rig.host.settle();
    EXPECT_FALSE(rig.state.usePinLock());
    EXPECT_FALSE(rig.state.usePinBiometrics());
    // The passcode itself is removed too, not just the switch, so enabling again starts with a new
    // one.
    EXPECT_FALSE(rig.state.pinCode());
    EXPECT_EQ(rig.navigation->topViewController(), rig.screen);
    EXPECT_EQ(rig.rows(), (std::vector<std::string>{"0: Turn Passcode On"}));
}

// Each row pastes a first entry and a confirmation and names the passcode that must be stored. In
// the last row 12345 is cut to 1234, which differs from 1235, so nothing is stored and the lock
// stays off.
TEST(SettingsPasscodeViewController, APastedEntryIsTakenByItsFirstFourCharacters) {
    struct Case {
        const char* first;
        const char* confirmation;
        std::optional<std::string> stored;
    };
    const std::vector<Case> cases = {
        {"12345", "1234", "1234"},
        {"1234", "123499", "1234"},
        {"98765432", "98765432", "9876"},
        {"12345", "1235", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.first) + " / " + c.confirmation);
        PasscodeRig rig;
        ASSERT_TRUE(rig.host.driver.tap("passcode.toggle"));
        rig.host.settle();
        auto field = rig.changeScreen()->pinTextField();
        // The whole string arrives as one replacement, so the entry jumps past four characters in
        // a single edit.
        field->insertText(c.first);  // one paste each
        rig.host.advanceBy(200ms);
        // The field still holds the first paste at this point. The screen drops it and takes only
        // the new text, otherwise the confirmation would begin with the old characters and
        // 98765432 after 1234 would read as 1234.
        field->insertText(c.confirmation);
        rig.host.advanceBy(200ms);
        EXPECT_EQ(rig.state.pinCode(), c.stored);
        EXPECT_EQ(rig.state.usePinLock(), c.stored.has_value());
    }
}

// Goes from the settings row to the chooser and back. With nothing stored the interval is 0, so
// the dump has its checkmark on the first row.
TEST(SettingsPasscodeViewController, TheIntervalChooserStoresTheChosenValue) {
    PasscodeRig rig(false, true);
    ASSERT_TRUE(rig.host.driver.tap("passcode.require"));
    rig.host.settle();
    auto chooser = std::dynamic_pointer_cast<SettingsPasscodeChangeTimeoutViewController>(rig.navigation->topViewController());
    ASSERT_TRUE(chooser);
    EXPECT_EQ(chooser->valuesList(), (std::vector<int64_t>{0, 60, 300, 900}));
    qv::testing::screenPicture(*rig.window, "passcode-interval");
    EXPECT_EQ(rig.host.driver.dump(*chooser->view()), R"(View frame=(0,0,390,844) bg=colorQvrnSecondaryBackground
  View#detail.alert
  View#detail.content bg=colorQvrnSecondaryBackground
    TableView#passcode.interval.table bg=colorQvrnSecondaryBackground content=390x164 rows=[4]
      SingleLabelCell#passcode.interval.0 frame=(0,0,390,41) row=0.0 accessory=checkmark
        View frame=(0,0,358,41)
          StackView axis=horizontal spacing=8 alignment=center
            Label text="Immediately" font=17.25/regular color=colorQvrnBlack
      SingleLabelCell#passcode.interval.1 frame=(0,41,390,41) row=0.1
        View frame=(0,0,390,41)
          StackView axis=horizontal spacing=8 alignment=center
            Label text="After 1 minute" font=17.25/regular color=colorQvrnBlack
      SingleLabelCell#passcode.interval.2 frame=(0,82,390,41) row=0.2
        View frame=(0,0,390,41)
          StackView axis=horizontal spacing=8 alignment=center
            Label text="After 5 minutes" font=17.25/regular color=colorQvrnBlack
      SingleLabelCell#passcode.interval.3 frame=(0,123,390,41) row=0.3
        View frame=(0,0,390,41)
          StackView axis=horizontal spacing=8 alignment=center
            Label text="After 15 minutes" font=17.25/regular color=colorQvrnBlack
      View frame=(0,164,390,0)
  View#detail.banner
)");
    // Row 2 stands for the third value of the list, 300 seconds.
    ASSERT_TRUE(rig.host.driver.tap("passcode.interval.2"));
    rig.host.settle();
    EXPECT_EQ(rig.state.askPinInterval(), 300);
    EXPECT_EQ(rig.navigation->topViewController(), chooser);  // pushed: it stays
    auto& table = *chooser->tableView();
    // Checks the new row and the old one, because the checkmark has to move and not just be added.
    EXPECT_EQ(chooser->cellForRow(table, {0, 2})->accessoryType(), ui::AccessoryType::Checkmark);
    EXPECT_EQ(chooser->cellForRow(table, {0, 0})->accessoryType(), ui::AccessoryType::None);
    ASSERT_TRUE(rig.host.driver.tapBack());
    rig.host.settle();
    // Back on the settings screen, the last row carries the new interval as its right label.
    EXPECT_EQ(rig.rows().back(), "1: Require Passcode | After 5 minutes");
}

// Values on both sides of the minute and hour limits. Left-over seconds are dropped once there is
// a full minute: 90 gives 1 minute, and 3599, which is 59 minutes and 59 seconds, gives 59
// minutes. Whole hours have no minutes part, as 7200 shows.
TEST(SettingsPasscodeViewController, IntervalTexts) {
    struct Case {
        int64_t seconds;
        const char* text;
    };
    for (const auto& c : {Case{0, "Immediately"}, Case{59, "After 59 seconds"}, Case{60, "After 1 minute"}, Case{90, "After 1 minute"},
                          Case{300, "After 5 minutes"}, Case{900, "After 15 minutes"}, Case{3599, "After 59 minutes"},
                          Case{3600, "After 1 hour"}, Case{3660, "After 1 hour 1 minutes"}, Case{7200, "After 2 hours"},
                          Case{7260, "After 2 hours 1 minutes"}}) {
        EXPECT_EQ(NSString::stringFromPassCodeInterval(c.seconds), c.text) << c.seconds;
    }
}

}  // namespace
}  // namespace qv
