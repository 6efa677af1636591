/*
 * Checks the UTF-16 range helpers on their own, then drives text fields the way a user would. Some
 * fields stand outside a window and talk to a delegate that records what it was asked; others sit
 * in a hosted screen, where the edit menu is shown and an item is chosen. The checks compare the
 * text, the caret, the pasteboard and the notifications after each step.
 */
#include "platform/ui/TextField.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "platform/ui/Application.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/testing/UITestHost.h"

namespace qv::platform::ui {
namespace {

using testing::UITestHost;

TEST(TextField, CountsRangesInUtf16Units) {
    // Eight bytes but five units: "a" is unit 0, "é" unit 1, the emoji units 2 and 3, and "z" unit
    // 4.
    const std::string_view text = "a\xC3\xA9\xF0\x9F\x98\x80z";  // a, é, one emoji (two units), z
    EXPECT_EQ(utf16Length(text), 5u);
    struct Case {
        TextRange range;
        std::string_view replacement;
        std::string_view expected;
    };
    // The third case starts inside the emoji: its begin moves back to unit 2 while its end stays
    // at 4, so the whole emoji goes. In the last case both ends clamp to the text's end, which
    // makes it an append.
    const Case cases[] = {
        {{1, 1}, "e", "ae\xF0\x9F\x98\x80z"},
        {{2, 2}, "", "a\xC3\xA9z"},
        {{3, 1}, "", "a\xC3\xA9z"},  // half an emoji widens to the whole of it
        {{4, 10}, "!", "a\xC3\xA9\xF0\x9F\x98\x80!"},  // clamped to the text
        {{9, 0}, "!", "a\xC3\xA9\xF0\x9F\x98\x80z!"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(replacingCharactersInRange(text, c.range, c.replacement), c.expected)
            << c.range.location << "+" << c.range.length;
    }
}

// Answers edits and clearing with the one `allowEdits` switch and keeps the last question asked,
// even when it refuses. A test can therefore tell an edit that was refused from one that was never
// proposed.
class RecordingDelegate : public TextFieldDelegate {
public:
    bool textField(const std::shared_ptr<TextField>&, TextRange range, std::string_view replacement) override {
        lastRange = range;
        // Copied, because the view is only good for the duration of the call.
        lastReplacement = std::string(replacement);
        return allowEdits;
    }
    bool textFieldShouldClear(const std::shared_ptr<TextField>&) override { return allowEdits; }
    void textFieldDidBeginEditing(const std::shared_ptr<TextField>&) override { ++begins; }
    void textFieldDidEndEditing(const std::shared_ptr<TextField>&) override { ++ends; }

    bool allowEdits = true;
    TextRange lastRange;
    std::string lastReplacement;
    int begins = 0;
    int ends = 0;
};

TEST(TextField, AsksItsDelegateBeforeEachEdit) {
    auto field = TextField::create();
    // The test has to keep this pointer, since the field holds its delegate weakly.
    auto delegate = std::make_shared<RecordingDelegate>();
    field->setDelegate(delegate);
    field->beginEditing();
    // A second begin while already editing must not reach the delegate, so the count stays at 1.
    field->beginEditing();
    EXPECT_EQ(delegate->begins, 1);

    EXPECT_TRUE(field->insertText("ab"));
    EXPECT_TRUE(field->insertText("\xF0\x9F\x98\x80"));
    // Two units for "ab" and two for the emoji, though the text has six bytes.
    EXPECT_EQ(field->selectedRange(), (TextRange{4, 0}));
    EXPECT_TRUE(field->deleteBackward());  // the whole emoji
    EXPECT_EQ(delegate->lastRange, (TextRange{2, 2}));
    EXPECT_EQ(field->text(), "ab");

    delegate->allowEdits = false;
    EXPECT_FALSE(field->insertText("c"));
    // Clearing goes through `textFieldShouldClear`, not the range question, which is why the last
    // replacement recorded is still "c" below.
    EXPECT_FALSE(field->clear());
    EXPECT_EQ(field->text(), "ab");
    EXPECT_EQ(delegate->lastReplacement, "c");

    delegate->allowEdits = true;
    // With "a" selected, typing replaces it instead of inserting at the caret.
    field->setSelectedRange({0, 1});
    EXPECT_TRUE(field->insertText("x"));
    EXPECT_EQ(field->text(), "xb");
    EXPECT_TRUE(field->clear());
    EXPECT_EQ(field->text(), "");
    // Clearing left the caret at 0, so the field returns false without asking the delegate.
    EXPECT_FALSE(field->deleteBackward());  // nothing before the caret

    field->endEditing();
    EXPECT_EQ(delegate->ends, 1);
}

// The edit menu over a focused field offers what the field can do with its text and the
// pasteboard; the chosen item changes the text and the caret as typing would, and only an edit
// sends editing-changed.
TEST(TextField, AnswersTheEditMenuAndEditsAsTheChosenItemSays) {
    // One row holds the field's state, the menu titles expected in order, the item to choose and
    // what must be true afterwards. An empty `choose` picks nothing, and `changes` counts the
    // editing-changed events.
    struct Case {
        const char* what;
        std::string text;
        TextRange selection;
        std::optional<std::string> pasteboard;
        bool secure;
        bool enabled;
        std::vector<std::string> items;
        std::string choose;
        std::string textAfter;
        TextRange selectionAfter;
        std::optional<std::string> pasteboardAfter;
        int changes;
    };
    const std::string pi = "\xCF\x80";  // one unit, two bytes
    // Rows with "π" tell units from bytes. Cutting {1, 2} from "aπbc" takes "πb", three bytes, and
    // leaves the caret at 1; pasting "howdy π" over "hello" puts it at 7. In the secure row the
    // paste replaces all six selected characters, so the caret ends at 1.
    const Case cases[] = {
        {"empty field, nothing to paste", "", {0, 0}, std::nullopt, false, true, {}, "", "", {0, 0}, std::nullopt, 0},
        {"caret only: select", "hello world", {8, 0}, std::nullopt, false, true, {"Select", "Select All"}, "Select", "hello world", {6, 5},
         std::nullopt, 0},
        {"caret after a word: select it", "hello world", {5, 0}, std::nullopt, false, true, {"Select", "Select All"}, "Select", "hello world",
         {0, 5}, std::nullopt, 0},
        {"select all", "a " + pi + "b", {1, 0}, std::nullopt, false, true, {"Select", "Select All"}, "Select All", "a " + pi + "b", {0, 4},
         std::nullopt, 0},
        {"copy leaves the text", "hello world", {6, 5}, std::nullopt, false, true, {"Cut", "Copy", "Select", "Select All"}, "Copy",
         "hello world", {6, 5}, "world", 0},
        {"cut takes the selection out", "a" + pi + "bc", {1, 2}, "old", false, true, {"Cut", "Copy", "Paste", "Select", "Select All"}, "Cut",
         "ac", {1, 0}, pi + "b", 1},
        {"paste over the selection", "hello world", {0, 5}, "howdy " + pi, false, true, {"Cut", "Copy", "Paste", "Select", "Select All"},
         "Paste", "howdy " + pi + " world", {7, 0}, "howdy " + pi, 1},
        {"paste at the caret", "ab", {1, 0}, "-", false, true, {"Paste", "Select", "Select All"}, "Paste", "a-b", {2, 0}, "-", 1},
        {"secure: no copy or cut", "secret", {0, 6}, "x", true, true, {"Paste", "Select", "Select All"}, "Paste", "x", {1, 0}, "x", 1},
        {"disabled: copy but no cut or paste", "hello", {0, 5}, "x", false, false, {"Copy", "Select", "Select All"}, "Copy", "hello", {0, 5},
         "hello", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new host for each row, with its own screen and field, so the rows don't build on each
        // other's state.
        UITestHost host;
        auto screen = std::make_shared<ViewController>();
        host.show(screen);
        auto field = TextField::create();
        field->setFrame({16, 100, 300, 40});
        screen->view()->addSubview(field);
        field->setText(c.text);
        field->setSecureTextEntry(c.secure);
        // The focus is taken before the enabled state is applied, because a disabled field refuses
        // to become first responder.
        ASSERT_TRUE(field->becomeFirstResponder());
        field->setEnabled(c.enabled);
        // Has to follow `setText`, which moves the caret to the end and would discard the
        // selection.
        field->setSelectedRange(c.selection);
        host.app.pasteboard().setString(c.pasteboard);
        int changes = 0;
        field->addAction(ControlEventEditingChanged, [&](Control&) { ++changes; });

        EditMenu& menu = host.app.editMenu();
        // Shown only once the text, selection, pasteboard and enabled state are in place, since
        // the field's answers about the actions depend on all of them.
        menu.show(field->frame(), field);
        std::vector<std::string> titles;
        for (const auto& item : menu.items()) titles.push_back(item.title);
        EXPECT_EQ(titles, c.items);
        if (!c.choose.empty()) {
            ASSERT_TRUE(host.driver.chooseEditMenuItem(c.choose)) << host.driver.lastError();
        }
        EXPECT_EQ(field->text(), c.textAfter);
        EXPECT_EQ(field->selectedRange(), c.selectionAfter);
        EXPECT_EQ(host.app.pasteboard().string(), c.pasteboardAfter);
        // Copy, Select and Select All leave this at 0; Cut and Paste each send one event.
        EXPECT_EQ(changes, c.changes);
    }
}

// Cut and paste are edits: a delegate that refuses them keeps the text as it was.
TEST(TextField, CutAndPasteAskTheDelegate) {
    UITestHost host;
    auto field = TextField::create();
    auto delegate = std::make_shared<RecordingDelegate>();
    delegate->allowEdits = false;
    field->setDelegate(delegate);
    field->setText("hello");
    field->setSelectedRange({1, 3});
    host.app.pasteboard().setString("x");
    // True although the delegate refuses: `performAction` reports that the action was handled, not
    // that the text changed.
    ASSERT_TRUE(field->performAction(EditAction::paste));
    EXPECT_EQ(delegate->lastRange, (TextRange{1, 3}));
    EXPECT_EQ(delegate->lastReplacement, "x");
    // The refused paste left the selection at {1, 3}, so the cut still has "ell" to copy and
    // proposes an empty replacement for it.
    ASSERT_TRUE(field->performAction(EditAction::cut));
    EXPECT_EQ(delegate->lastReplacement, "");
    EXPECT_EQ(field->text(), "hello");
    EXPECT_EQ(host.app.pasteboard().string(), "ell");  // the cut copied, then its edit was refused
    field->setSecureTextEntry(true);
    // Compared with false on purpose: an empty optional would mean no answer, while a secure field
    // must refuse outright, here with a selection still in place.
    EXPECT_EQ(field->canPerformAction(EditAction::copy), false);
    EXPECT_FALSE(field->performAction(EditAction::copy));
}

}  // namespace
}  // namespace qv::platform::ui
