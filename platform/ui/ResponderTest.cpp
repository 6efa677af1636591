#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "platform/ui/Application.h"
#include "platform/ui/Label.h"
#include "platform/ui/TextView.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/Window.h"
#include "platform/ui/testing/UITestHost.h"

namespace qv::platform::ui {
namespace {

using testing::UITestHost;

// A screen that takes focus and answers the edit menu itself: copy when it has a note, its own
// "share:" when sharing is on, and refuses "paste:" outright.
class NoteScreen : public ViewController {
public:
    bool canBecomeFirstResponder() const override { return focusable; }
    std::optional<bool> canPerformAction(const std::string& action) const override {
        if (action == EditAction::copy) return note.empty() ? std::nullopt : std::optional<bool>(true);
        if (action == "share:") return sharing;
        if (action == EditAction::paste) return false;
        return std::nullopt;
    }
    bool performAction(const std::string& action) override {
        performed.push_back(action);
        return true;
    }
    void viewDidLoad() override {
        box->setFrame({0, 100, 390, 200});
        view()->addSubview(box);
        text->setFrame({0, 0, 390, 100});
        box->addSubview(text);
        label->setFrame({0, 120, 390, 40});
        box->addSubview(label);
    }

    bool focusable = true;
    std::string note;
    bool sharing = false;
    std::vector<std::string> performed;
    std::shared_ptr<View> box = std::make_shared<View>();
    std::shared_ptr<TextView> text = std::make_shared<TextView>();
    std::shared_ptr<Label> label = std::make_shared<Label>();
};

TEST(Responder, AWindowHasOneFirstResponderAViewOrAScreen) {
    UITestHost host;
    auto screen = std::make_shared<NoteScreen>();
    auto window = host.show(screen);

    ASSERT_TRUE(screen->text->becomeFirstResponder());
    EXPECT_TRUE(host.app.keyboard().isShown());
    EXPECT_EQ(window->firstResponder(), screen->text);

    // The screen takes focus from the text: the text resigns and the keyboard goes.
    ASSERT_TRUE(screen->becomeFirstResponder());
    EXPECT_TRUE(screen->isFirstResponder());
    EXPECT_FALSE(screen->text->isFirstResponder());
    EXPECT_FALSE(host.app.keyboard().isShown());
    EXPECT_EQ(window->firstResponderObject(), screen);
    EXPECT_EQ(window->firstResponder(), nullptr);  // no view has it

    // And gives it back to a view that asks.
    ASSERT_TRUE(screen->text->becomeFirstResponder());
    EXPECT_FALSE(screen->isFirstResponder());
    EXPECT_FALSE(screen->resignFirstResponder());  // not its to give
    ASSERT_TRUE(screen->becomeFirstResponder());
    ASSERT_TRUE(screen->resignFirstResponder());
    EXPECT_EQ(window->firstResponderObject(), nullptr);

    // A screen that cannot, or is in no window, does not take it.
    screen->focusable = false;
    EXPECT_FALSE(screen->becomeFirstResponder());
    auto loose = std::make_shared<NoteScreen>();
    loose->loadViewIfNeeded();
    EXPECT_FALSE(loose->becomeFirstResponder());
    EXPECT_EQ(window->firstResponderObject(), nullptr);
}

TEST(Responder, TheChainRunsFromViewsToTheirScreenAndOnUpward) {
    UITestHost host;
    auto parent = std::make_shared<NoteScreen>();
    auto window = host.show(parent);
    auto child = std::make_shared<NoteScreen>();
    parent->addChild(child);
    parent->box->addSubview(child->view());

    EXPECT_EQ(child->label->nextResponder(), child->box);
    EXPECT_EQ(child->box->nextResponder(), child->view());
    EXPECT_EQ(child->view()->nextResponder(), child);  // a root view passes to its screen
    EXPECT_EQ(child->nextResponder(), parent->box);    // a screen to its view's superview
    EXPECT_EQ(parent->nextResponder(), window);

    // The first answer wins: the child has no note, so its parent's note decides copy.
    parent->note = "parent's";
    EXPECT_EQ(Responder::targetForAction(child->label, EditAction::copy), parent);
    child->note = "child's";
    EXPECT_EQ(Responder::targetForAction(child->label, EditAction::copy), child);
    // A no ends the search even where a responder further up would say yes.
    parent->sharing = true;
    EXPECT_EQ(Responder::targetForAction(child->label, "share:"), nullptr);
    EXPECT_EQ(Responder::targetForAction(child->label, "unknown:"), nullptr);

    // A presented screen whose view is out of the hierarchy passes to its presenter.
    auto loose = std::make_shared<NoteScreen>();
    EXPECT_EQ(loose->nextResponder(), nullptr);
    child->removeFromParent();
    child->view()->removeFromSuperview();
    EXPECT_EQ(child->nextResponder(), nullptr);
}

// The edit menu shown on a view offers the system's copy and paste and the app's items only as
// the responder chain allows, starting at the focused responder or else at the view.
TEST(Responder, TheEditMenuShowsWhatTheChainOffersAndSendsTheChoiceThere) {
    struct Case {
        const char* what;
        const char* focus;  // "none", "text" or "screen"
        std::string typed;
        TextRange selection;
        std::optional<std::string> pasteboard;
        std::string note;
        bool sharing;
        std::vector<std::string> items;
        std::string choose;
        std::vector<std::string> performed;
        std::optional<std::string> pasteboardAfter;
        std::string textAfter;
    };
    const Case cases[] = {
        {"nothing offered", "none", "", {}, std::nullopt, "", false, {}, "", {}, std::nullopt, ""},
        {"text with a selection copies it", "text", "hello world", {6, 5}, std::nullopt, "", false, {"Copy"}, "Copy", {}, "world",
         "hello world"},
        {"text pastes over its selection", "text", "hello world", {0, 5}, "howdy", "", false, {"Copy", "Paste"}, "Paste", {},
         "howdy", "howdy world"},
        {"no selection: the screen's copy", "text", "hello", {5, 0}, std::nullopt, "note", true, {"Copy", "Share"}, "Copy",
         {"copy:"}, std::nullopt, "hello"},
        {"unfocused: asked from the label up", "none", "", {}, "x", "note", true, {"Copy", "Share"}, "Share", {}, "x", ""},
        {"the screen focused refuses paste", "screen", "", {}, "x", "", true, {"Share"}, "", {}, "x", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        UITestHost host;
        auto screen = std::make_shared<NoteScreen>();
        host.show(screen);
        screen->note = c.note;
        screen->sharing = c.sharing;
        screen->text->setText(c.typed);
        if (std::string(c.focus) == "text") {
            ASSERT_TRUE(screen->text->becomeFirstResponder());
        } else if (std::string(c.focus) == "screen") {
            ASSERT_TRUE(screen->becomeFirstResponder());
        }
        screen->text->setSelectedRange(c.selection);
        host.app.pasteboard().setString(c.pasteboard);

        int shared = 0;
        EditMenu& menu = host.app.editMenu();
        menu.setMenuItems({{"Share", [&] { ++shared; }, "share:"}, {"Always", {}}});
        menu.show({4, 4, 0, 0}, screen->label);
        ASSERT_TRUE(menu.isVisible());
        std::vector<std::string> titles;
        for (const auto& item : menu.items()) titles.push_back(item.title);
        auto expected = c.items;
        expected.push_back("Always");  // an item without an action name always shows
        EXPECT_EQ(titles, expected);

        if (c.choose.empty()) continue;
        ASSERT_TRUE(host.driver.chooseEditMenuItem(c.choose)) << host.driver.lastError();
        EXPECT_FALSE(menu.isVisible());
        EXPECT_EQ(screen->performed, c.performed);
        EXPECT_EQ(shared, c.choose == "Share" ? 1 : 0);
        EXPECT_EQ(host.app.pasteboard().string(), c.pasteboardAfter);
        EXPECT_EQ(screen->text->text(), c.textAfter);
    }
}

}  // namespace
}  // namespace qv::platform::ui
