/*
 * Opens the texting settings screen in a simulated window and checks what it draws, what it stores
 * and how it moves for the keyboard. A rig seeds the state first and then pushes the screen, so
 * the screen opens on the seeded values. Tests act through taps, typed text and posted notices,
 * then read the outcome from the state, the standard defaults or the table. The typed signature
 * reaches the state when the screen is left, so those checks pop the screen first.
 */
#include "settings/screens/SettingsTextingViewController.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "foundation/cells/FlushLeftLabelTableFooter.h"
#include "foundation/views/testing/ScreenPicture.h"
#include "platform/UserDefaults.h"
#include "platform/testing/TemporaryFolder.h"
#include "platform/ui/NavigationController.h"
#include "platform/Value.h"
#include "platform/ui/Application.h"
#include "platform/ui/testing/UITestHost.h"
#include "session/VormelianState.h"
#include "settings/screens/SettingsCells.h"

namespace qv {
namespace {

namespace ui = platform::ui;
using Access = SettingsTextingViewController::PhotoAccess;

// The texting screen in a navigation stack over the real preferences store, with the photo
// library's answers scripted.
struct TextingRig {
    // The state is seeded before open(), because the screen reads it on opening. The camera roll
    // flag starts true so that a test can see the screen clear it. An empty signature makes the
    // screen open with its signature switch off.
    explicit TextingRig(Access access = Access::authorized, std::string signature = {}) {
        state.setTaglineSms(signature);
        state.setFlag(VormelianState::Flag::mmsSaveToCameraRoll, true);
        open(access);
    }

    // May be called again after leave(): it builds a new screen and navigation controller over the
    // same state and stores, as a later visit would.
    void open(Access access) {
        SettingsTextingViewController::Links links;
        // The status is copied into the closure and stays fixed for this visit, while the reply
        // below reads grant and wasUndetermined through the rig when asked. A test can therefore
        // change the answer between taps without reopening the screen.
        links.photoLibraryStatus = [access] { return access; };
        links.askForPhotoLibrary = [this](std::function<void(bool, bool)> reply) { reply(grant, wasUndetermined); };
        links.showPhotosPermissionAlert = [this] { permissionAlerts++; };
        screen = std::make_shared<SettingsTextingViewController>(state, standard, std::move(links));
        navigation = std::make_shared<ui::NavigationController>(root);
        window = host.show(navigation);
        navigation->pushViewController(screen, false);
        host.settle();
    }

    // Leaves the screen: the signature is saved when it has gone.
    void leave() {
        // The rig still holds the screen after the pop, so the controller is not destroyed here.
        // The save has to come from the screen's leaving, not from its destructor.
        navigation->popViewController(false);
        host.settle();
    }

    // Row 1 of section 1 exists only while the signature switch is on. With it off the result is
    // null, so a test turns the switch on or seeds a signature before using the editor.
    std::shared_ptr<SettingsSignatureTextCell> editor() {
        return std::dynamic_pointer_cast<SettingsSignatureTextCell>(screen->tableView()->cellForRow({1, 1}));
    }
    // Asks the screen for the footer view directly instead of searching the window. An empty
    // string means that no footer of the expected type came back or that its label has no text.
    std::string footer() {
        auto view = std::dynamic_pointer_cast<FlushLeftLabelTableFooter>(screen->viewForFooter(*screen->tableView(), 1));
        return view ? view->label.lock()->text().value_or("") : "";
    }

    // Members are built in this order and destroyed in reverse. The state takes the runtime, both
    // stores and the folder by way of its parts, so it must stay below them; the screen stays
    // below the state it was given.
    ui::testing::UITestHost host;
    platform::testing::TemporaryFolder folder;
    platform::UserDefaults suite{folder.path(), "group.com.vormelian.main"};
    platform::UserDefaults standard{folder.path(), "standard"};
    VormelianState state{VormelianState::Parts{host.rt.runtime, suite, standard, folder.path(), std::string("vendor"), std::string("1.0")}};
    std::shared_ptr<ui::ViewController> root = std::make_shared<ui::ViewController>();
    std::shared_ptr<ui::NavigationController> navigation;
    std::shared_ptr<ui::Window> window;
    std::shared_ptr<SettingsTextingViewController> screen;
    bool grant = true;
    bool wasUndetermined = false;
    int permissionAlerts = 0;
};

TEST(SettingsTextingViewController, SnapshotsWithTheSignatureOnAndOffAndPhotosRestricted) {
    {
        TextingRig rig(Access::authorized, "Sent from my Vormelian");
        EXPECT_TRUE(rig.screen->useSignature());
        EXPECT_EQ(rig.footer(), "The signature text will be added to all outgoing messages.");
        qv::testing::screenPicture(*rig.window, "texting-signature-on");
        // The dump pins texts, frames and row counts together. The content height adds up from the
        // parts: 37 + 3 × 44 + 37 + 44 + 62 + 47 = 359, where 62 is the signature editor. The
        // counter shows 22 because the seeded signature has 22 characters.
        EXPECT_EQ(rig.host.driver.dump(*rig.screen->view()), R"(View frame=(0,0,390,844) bg=colorQvrnSecondaryBackground
  View#detail.alert
  View#detail.content bg=colorQvrnSecondaryBackground
    TableView#texting.table bg=colorQvrnSecondaryBackground content=390x359 rows=[3,2]
      TableViewHeaderFooterView frame=(0,0,390,37)
        View
          Label text="COMPOSING" font=17.25/regular color=colorQvrnGray
      SettingsSwitchTableViewCell frame=(0,37,390,44) row=0.0
        View frame=(0,0,390,44)
          Label text="Autocorrect" font=17.25/regular color=colorQvrnBlack
          Switch#texting.switch.0 on
      SettingsSwitchTableViewCell frame=(0,81,390,44) row=0.1
        View frame=(0,0,390,44)
          Label text="Picture Edit" font=17.25/regular color=colorQvrnBlack
          Switch#texting.switch.1 off
      SettingsSwitchTableViewCell frame=(0,125,390,44) row=0.2
        View frame=(0,0,390,44)
          Label text="Save to Camera Roll" font=17.25/regular color=colorQvrnBlack
          Switch#texting.switch.2 on
      TableViewHeaderFooterView frame=(0,169,390,37)
        View
          Label text="MESSAGING" font=17.25/regular color=colorQvrnGray
      SettingsSwitchTableViewCell frame=(0,206,390,44) row=1.0
        View frame=(0,0,390,44)
          Label text="Add Signature" font=17.25/regular color=colorQvrnBlack
          Switch#texting.useSignature on
      SettingsSignatureTextCell frame=(0,250,390,62) row=1.1
        View frame=(0,0,390,62)
          ChatTextView#texting.signature layer={corner=16 clips border=0.5/clear} text="Sent from my Vormelian"
          ChatTextViewCharCounter
            ImageView tint=secondarySystemGroupedBackground image=ic_capsule_r8_32x16(template)
            ImageView tint=colorQvrnGray image=ic_bottom_round_r8_32x16(template)
            Label#composer.counter text="22 / 200" font=9/heavy color=label
      FlushLeftLabelTableFooter frame=(0,312,390,47)
        View
          LinkableLabel text="The signature text will be added to all outgoing messages." font=14.95/regular color=colorQvrnDarkGray lines=0
  View#detail.banner
)");
    }
    {
        TextingRig rig;
        EXPECT_FALSE(rig.screen->useSignature());
        EXPECT_EQ(rig.footer(), "Add signature text that will be attached to all outgoing messages.");
        qv::testing::screenPicture(*rig.window, "texting-signature-off");
        // With the switch off the editor row is gone: rows go from [3,2] to [3,1], and the height
        // falls by the editor's 62, from 359 to 297. The footer moves up from 312 to 250 by the
        // same amount.
        EXPECT_EQ(rig.host.driver.dump(*rig.screen->view()), R"(View frame=(0,0,390,844) bg=colorQvrnSecondaryBackground
  View#detail.alert
  View#detail.content bg=colorQvrnSecondaryBackground
    TableView#texting.table bg=colorQvrnSecondaryBackground content=390x297 rows=[3,1]
      TableViewHeaderFooterView frame=(0,0,390,37)
        View
          Label text="COMPOSING" font=17.25/regular color=colorQvrnGray
      SettingsSwitchTableViewCell frame=(0,37,390,44) row=0.0
        View frame=(0,0,390,44)
          Label text="Autocorrect" font=17.25/regular color=colorQvrnBlack
          Switch#texting.switch.0 on
      SettingsSwitchTableViewCell frame=(0,81,390,44) row=0.1
        View frame=(0,0,390,44)
          Label text="Picture Edit" font=17.25/regular color=colorQvrnBlack
          Switch#texting.switch.1 off
      SettingsSwitchTableViewCell frame=(0,125,390,44) row=0.2
        View frame=(0,0,390,44)
          Label text="Save to Camera Roll" font=17.25/regular color=colorQvrnBlack
          Switch#texting.switch.2 on
      TableViewHeaderFooterView frame=(0,169,390,37)
        View
          Label text="MESSAGING" font=17.25/regular color=colorQvrnGray
      SettingsSwitchTableViewCell frame=(0,206,390,44) row=1.0
        View frame=(0,0,390,44)
          Label text="Add Signature" font=17.25/regular color=colorQvrnBlack
          Switch#texting.useSignature off
      FlushLeftLabelTableFooter frame=(0,250,390,47)
        View
          LinkableLabel text="Add signature text that will be attached to all outgoing messages." font=14.95/regular color=colorQvrnDarkGray lines=0
  View#detail.banner
)");
    }
    // Restricted access takes the camera roll row out of the list. Denied access is checked
    // through the store instead: the rig set the flag to true, and opening the screen has to turn
    // it off.
    TextingRig restricted(Access::restricted);
    EXPECT_EQ(restricted.screen->composingItems(), (std::vector<std::string>{"Autocorrect", "Picture Edit"}));
    EXPECT_EQ(restricted.screen->tableView()->numberOfRows(0), 2U);
    TextingRig denied(Access::denied);
    EXPECT_FALSE(denied.state.flag(VormelianState::Flag::mmsSaveToCameraRoll));
}

TEST(SettingsTextingViewController, ComposingSwitchesWriteThePreferences) {
    TextingRig rig;
    // Autocorrect is stored inverted: its switch starts on, and tapping it off sets
    // disableAutocorrect to true. Picture Edit is stored as shown, so tapping it on sets its flag
    // to true.
    ASSERT_TRUE(rig.host.driver.tap("texting.switch.0"));
    EXPECT_TRUE(rig.state.flag(VormelianState::Flag::disableAutocorrect));
    ASSERT_TRUE(rig.host.driver.tap("texting.switch.1"));
    EXPECT_TRUE(rig.state.flag(VormelianState::Flag::mmsPickerAllowEdit));

    struct Case {
        bool grant;
        bool wasUndetermined;
        bool stored;
        int alerts;
    };
    // The cases share one rig, so each has to begin with the switch on and the flag true. A
    // refusal given just now raises no alert; a refusal that already stood, with wasUndetermined
    // false, raises one.
    for (const auto& c : {Case{true, true, true, 0}, Case{false, true, false, 0}, Case{false, false, false, 1}}) {
        SCOPED_TRACE(std::to_string(c.grant) + std::to_string(c.wasUndetermined));
        rig.grant = c.grant;
        rig.wasUndetermined = c.wasUndetermined;
        rig.permissionAlerts = 0;
        ASSERT_TRUE(rig.host.driver.tap("texting.switch.2"));  // off
        EXPECT_FALSE(rig.state.flag(VormelianState::Flag::mmsSaveToCameraRoll));
        ASSERT_TRUE(rig.host.driver.tap("texting.switch.2"));  // on: asks
        EXPECT_EQ(rig.state.flag(VormelianState::Flag::mmsSaveToCameraRoll), c.stored);
        auto toggle = std::dynamic_pointer_cast<ui::Switch>(rig.host.driver.find("texting.switch.2"));
        ASSERT_TRUE(toggle);
        // The tap has already moved the switch to on. After a refusal it must go back to off, or
        // the screen would show a setting that the store does not hold.
        EXPECT_EQ(toggle->isOn(), c.stored);
        EXPECT_EQ(rig.permissionAlerts, c.alerts);
        if (!c.stored) {
            // Back to on without asking, as each case starts.
            toggle->setOn(true);
            rig.state.setFlag(VormelianState::Flag::mmsSaveToCameraRoll, true);
        }
    }
}

TEST(SettingsTextingViewController, TheSignatureIsLimitedTo200Characters) {
    TextingRig rig(Access::authorized, "x");
    auto cell = rig.editor();
    ASSERT_TRUE(cell);
    auto& view = *cell->textView;
    struct Case {
        std::string text;
        bool taken;
    };
    const std::string thumbs = "\U0001F44D\U0001F3FD";  // one character of two code points
    std::string of200Thumbs;
    for (int i = 0; i < 200; ++i) of200Thumbs += thumbs;
    // The limit counts characters as a reader sees them. Two hundred thumbs are 400 code points
    // and 1600 bytes of UTF-8, yet they fit; one more plain character makes 201 and is refused.
    const std::vector<Case> cases = {
        {std::string(200, 'a'), true},
        {std::string(201, 'a'), false},
        {of200Thumbs, true},
        {of200Thumbs + "!", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text.size());
        view.setText("");
        view.becomeFirstResponder();
        const bool taken = view.insertText(c.text);  // one paste
        EXPECT_EQ(taken, c.taken);
        // Text that is too long is refused whole, not cut to fit: the view stays empty and the
        // counter stays at 0.
        EXPECT_EQ(view.text(), c.taken ? c.text : "");
        EXPECT_EQ(cell->textView->counter()->currentCharCount(), c.taken ? 200U : 0U);
    }
}

TEST(SettingsTextingViewController, TheTypedSignatureIsSavedWhenTheScreenGoes) {
    struct Case {
        const char* typed;
        bool turnedOff;
        std::string signature;
        std::optional<std::string> pending;
    };
    // Signature is what the state holds after leaving, and pending is what the standard defaults
    // hold. Outer blanks and line ends are trimmed, so "  Best, Ann \n" becomes "Best, Ann". Blank
    // text stores nothing pending. Switching off leaves the signature empty but keeps "Later" for
    // another visit.
    const std::vector<Case> cases = {
        {"  Best, Ann \n", false, "Best, Ann", "Best, Ann"},
        {" \n  ", false, "", std::nullopt},
        {"Later", true, "", "Later"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        TextingRig rig;
        ASSERT_TRUE(rig.host.driver.tap("texting.useSignature"));
        ASSERT_TRUE(rig.screen->useSignature());
        ASSERT_TRUE(rig.host.driver.typeText("texting.signature", c.typed)) << rig.host.driver.lastError();
        if (c.turnedOff) {
            ASSERT_TRUE(rig.host.driver.tap("texting.useSignature"));
        }
        EXPECT_EQ(rig.state.taglineSms(), "");  // not before the screen goes
        rig.leave();
        EXPECT_EQ(rig.state.taglineSms(), c.signature);
        EXPECT_EQ(rig.standard.stringForKey(SettingsTextingViewController::kCachedSignatureKey), c.pending);
        if (c.turnedOff) {
            // Turned on again on a later visit, the pending signature comes back into the editor.
            rig.open(Access::authorized);
            ASSERT_TRUE(rig.host.driver.tap("texting.useSignature"));
            EXPECT_EQ(rig.editor()->textView->text(), c.pending.value_or(""));
        }
    }
}

TEST(SettingsTextingViewController, TheTableMovesTheSignatureEditorAboveTheKeyboard) {
    TextingRig rig(Access::authorized, "Best, Ann");
    auto editor = rig.editor()->textView;
    // Measured once in window coordinates, before a keyboard has moved the table, because the
    // keyboard's top edge is compared with it in the same coordinates.
    const ui::Rect inWindow = editor->convertRectTo(editor->bounds(), nullptr);
    const double editorBottom = inWindow.y + inWindow.height;
    // The keyboard's notices as the application posts them, with the keyboard's frame.
    auto keyboard = [&](const char* name, double top) {
        platform::Value::Map frame{{"x", platform::Value(0.0)}, {"y", platform::Value(top)}, {"width", platform::Value(390.0)},
                                   {"height", platform::Value(300.0)}};
        rig.host.rt.runtime.notificationCenter.post(name, nullptr, platform::Value(platform::Value::Map{{"frameEnd", platform::Value(frame)}}));
        rig.host.advanceBy(std::chrono::milliseconds(300));
        rig.host.settle();
    };
    struct Case {
        const char* name;
        double keyboardTop;
        bool focused;
        double offset;  // expected lift of the table
    };
    // The lift is the covered height plus a margin of 42. A keyboard 100 above the editor's bottom
    // gives 100 + 42 = 142; one that starts exactly 42 below it gives 0. An editor without focus
    // gets no lift, although the keyboard would cover it.
    const std::vector<Case> cases = {
        {"covering the editor", editorBottom - 100, true, 142},
        {"just below the margin", editorBottom + 42, true, 0},
        {"editor not focused", editorBottom - 100, false, 0},
    };
    auto& table = *rig.screen->tableView();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.focused) {
            editor->becomeFirstResponder();
        } else {
            editor->resignFirstResponder();
        }
        rig.host.settle();
        // Offset and inset are reset after the focus change has settled, so whatever focusing did
        // to the table is not counted in the lift.
        table.setContentOffset({0, 0});
        table.setContentInset({});
        keyboard(ui::Application::keyboardDidShowNotification, c.keyboardTop);
        EXPECT_DOUBLE_EQ(table.contentOffset().y, c.offset);
        // When the table is lifted, its bottom inset equals the posted keyboard height of 300,
        // which gives it room to scroll. Without a lift the inset stays 0.
        EXPECT_DOUBLE_EQ(table.contentInset().bottom, c.offset > 0 ? 300 : 0);
        keyboard(ui::Application::keyboardDidHideNotification, 844);
        EXPECT_DOUBLE_EQ(table.contentOffset().y, 0);
        EXPECT_DOUBLE_EQ(table.contentInset().bottom, 0);
    }
    // Off screen the notices are not the screen's to answer.
    editor->becomeFirstResponder();
    rig.leave();
    table.setContentOffset({0, 0});
    // This is the frame that lifted the table by 142 above. The table can still be read after the
    // pop because the rig keeps the screen alive.
    keyboard(ui::Application::keyboardDidShowNotification, editorBottom - 100);
    EXPECT_DOUBLE_EQ(table.contentOffset().y, 0);
}

TEST(SettingsSignatureViewController, EditsTheSignatureAsPlainTextWithoutALimit) {
    TextingRig rig(Access::authorized, "Old");
    auto editor = std::make_shared<SettingsSignatureViewController>(rig.state);
    rig.navigation->pushViewController(editor, false);
    rig.host.settle();
    EXPECT_EQ(editor->textView()->text(), "Old");
    const std::string longText(250, 'z');
    // At 252 characters the text is over the texting screen's limit of 200, and it starts with
    // blanks. Both must reach the state unchanged, unlike a signature typed on the texting screen.
    editor->textView()->setText("  " + longText);
    rig.navigation->popViewController(false);
    rig.host.settle();
    EXPECT_EQ(rig.state.taglineSms(), "  " + longText);  // as it stands
}

}  // namespace
}  // namespace qv
