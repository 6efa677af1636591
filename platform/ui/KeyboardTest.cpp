#include "platform/ui/Keyboard.h"

#include <gtest/gtest.h>

#include "platform/ui/Application.h"
#include "platform/ui/ScrollView.h"
#include "platform/ui/TextField.h"
#include "platform/ui/TextView.h"
#include "platform/ui/testing/UITestHost.h"

namespace qv::platform::ui {
namespace {

using testing::UITestHost;

// A screen with a scroll view holding two text fields and a text view.
struct KeyboardScreen {
    UITestHost host;
    std::shared_ptr<ViewController> screen = std::make_shared<ViewController>();
    std::shared_ptr<ScrollView> scroll = std::make_shared<ScrollView>();
    std::shared_ptr<TextField> name = TextField::create();
    std::shared_ptr<TextField> phone = TextField::create();
    std::shared_ptr<TextView> notes = std::make_shared<TextView>();
    std::shared_ptr<Window> window;
    // The keyboard notifications in the order posted, with the frame each carried.
    std::vector<std::pair<std::string, double>> posted;
    std::vector<platform::ObserverToken> tokens;

    KeyboardScreen() {
        scroll->setFrame({0, 0, 390, 844});
        scroll->setContentInsetAdjustmentBehavior(ScrollView::ContentInsetAdjustmentBehavior::Never);
        name->setFrame({20, 100, 350, 40});
        name->setAccessibilityIdentifier("name");
        phone->setFrame({20, 160, 350, 40});
        phone->setAccessibilityIdentifier("phone");
        notes->setFrame({20, 220, 350, 100});
        notes->setAccessibilityIdentifier("notes");
        for (const auto& v : std::vector<std::shared_ptr<View>>{name, phone, notes}) scroll->addSubview(v);
        screen->view()->addSubview(scroll);
        window = host.show(screen);
        for (const char* n : {Application::keyboardWillShowNotification, Application::keyboardDidShowNotification,
                              Application::keyboardWillHideNotification, Application::keyboardDidHideNotification}) {
            tokens.push_back(host.rt.center.addObserver(n, nullptr, [this](const platform::Notification& note) {
                const auto* end = note.userInfo.find("frameEnd");
                posted.emplace_back(note.name, end ? *end->find("y")->asReal() : -1);
            }));
        }
    }
    Keyboard& keyboard() { return host.app.keyboard(); }
};

TEST(Keyboard, ComesWithTextFocusAndGoesWithIt) {
    KeyboardScreen s;
    s.notes->setEditable(false);
    ASSERT_TRUE(s.host.driver.typeText("name", "Ann"));
    EXPECT_TRUE(s.keyboard().isShown());
    EXPECT_TRUE(s.host.app.isKeyboardVisible());
    EXPECT_EQ(s.keyboard().owner(), s.name);
    EXPECT_EQ(s.keyboard().frame(), (Rect{0, 844 - Keyboard::kPhoneHeight, 390, Keyboard::kPhoneHeight}));
    const double top = 844 - Keyboard::kPhoneHeight;
    EXPECT_EQ(s.posted, (std::vector<std::pair<std::string, double>>{{"KeyboardWillShow", top}, {"KeyboardDidShow", top}}));

    // Moving between fields keeps it up and tells again where it is.
    s.posted.clear();
    ASSERT_TRUE(s.phone->becomeFirstResponder());
    EXPECT_EQ(s.keyboard().owner(), s.phone);
    EXPECT_EQ(s.posted.size(), 2u);

    // A view that takes no text (a read-only text view cannot even take focus) leaves it alone.
    EXPECT_FALSE(s.notes->becomeFirstResponder());
    EXPECT_TRUE(s.keyboard().isShown());

    s.posted.clear();
    ASSERT_TRUE(s.phone->resignFirstResponder());
    EXPECT_FALSE(s.keyboard().isShown());
    EXPECT_FALSE(s.host.app.isKeyboardVisible());
    EXPECT_EQ(s.keyboard().frame(), Rect{});
    EXPECT_EQ(s.posted, (std::vector<std::pair<std::string, double>>{{"KeyboardWillHide", 844}, {"KeyboardDidHide", 844}}));

    // A focused field that stops taking input gives the keyboard up, and cannot take it while disabled.
    ASSERT_TRUE(s.phone->becomeFirstResponder());
    s.phone->setEnabled(false);
    EXPECT_FALSE(s.phone->isFirstResponder());
    EXPECT_FALSE(s.keyboard().isShown());
    EXPECT_FALSE(s.phone->becomeFirstResponder());
    s.phone->setEnabled(true);
    EXPECT_TRUE(s.phone->becomeFirstResponder());

    // A focused field taken off the screen takes the keyboard with it.
    ASSERT_TRUE(s.name->becomeFirstResponder());
    s.name->removeFromSuperview();
    EXPECT_FALSE(s.keyboard().isShown());
}

// A tap on a text field or an editable text view gives it the focus and brings the keyboard up;
// a read-only text view takes no focus.
TEST(Keyboard, ComesUpWhenATextInputIsTapped) {
    struct Case {
        const char* tapped;
        bool notesEditable;
        const char* owner;  // none: the keyboard stays down
    };
    for (const Case c : {Case{"name", true, "name"}, Case{"notes", true, "notes"}, Case{"notes", false, nullptr}}) {
        KeyboardScreen s;
        s.notes->setEditable(c.notesEditable);
        ASSERT_TRUE(s.host.driver.tap(c.tapped)) << c.tapped << ": " << s.host.driver.lastError();
        EXPECT_EQ(s.keyboard().isShown(), c.owner != nullptr) << c.tapped;
        if (c.owner) {
            ASSERT_TRUE(s.keyboard().owner()) << c.tapped;
            EXPECT_EQ(s.keyboard().owner()->accessibilityIdentifier(), c.owner);
            EXPECT_EQ(s.posted.size(), 2u) << c.tapped;  // will and did show
        }
    }
    // A drag across a text view scrolls it and leaves the focus where it was.
    KeyboardScreen s;
    ASSERT_TRUE(s.host.driver.drag(s.notes, {{100, 60}, {100, 40}, {100, 20}}));
    EXPECT_FALSE(s.keyboard().isShown());
}

TEST(Keyboard, CarriesTheFocusedInputsKeyboardTypeAndReturnKey) {
    KeyboardScreen s;
    s.phone->setKeyboardType(KeyboardType::PhonePad);
    s.phone->setReturnKeyType(ReturnKeyType::Next);
    s.phone->setAutocorrectionType(TextAutocorrectionType::No);
    s.notes->setKeyboardType(KeyboardType::ASCIICapable);
    s.notes->setReturnKeyType(ReturnKeyType::Send);
    s.notes->setEnablesReturnKeyAutomatically(true);
    s.notes->setAutocorrectionType(TextAutocorrectionType::Yes);
    ASSERT_TRUE(s.phone->becomeFirstResponder());
    EXPECT_EQ(s.keyboard().traits(),
              (TextInputTraits{KeyboardType::PhonePad, ReturnKeyType::Next, false, TextAutocorrectionType::No}));
    ASSERT_TRUE(s.notes->becomeFirstResponder());
    EXPECT_EQ(s.keyboard().traits(),
              (TextInputTraits{KeyboardType::ASCIICapable, ReturnKeyType::Send, true, TextAutocorrectionType::Yes}));
    ASSERT_TRUE(s.name->becomeFirstResponder());
    EXPECT_EQ(s.keyboard().traits(), TextInputTraits{});
    // The text tree names a field's or a text view's own choice of autocorrection, and only that.
    struct Case {
        std::shared_ptr<View> view;
        const char* shown;
    };
    for (const Case& c : {Case{s.phone, "autocorrection=no"}, Case{s.notes, "autocorrection=yes"}, Case{s.name, nullptr}}) {
        const std::string line = s.host.driver.dump(*c.view);
        if (c.shown) {
            EXPECT_NE(line.find(c.shown), std::string::npos) << line;
        } else {
            EXPECT_EQ(line.find("autocorrection"), std::string::npos) << line;
        }
    }
}

// The titles of the keys, row by row (keys sharing a top edge), for a keyboard type.
std::vector<std::string> keyRows(const Keyboard& keyboard) {
    std::vector<std::string> rows;
    double top = -1;
    for (const Keyboard::Key& key : keyboard.keys()) {
        if (key.frame.y != top) rows.emplace_back();
        top = key.frame.y;
        rows.back() += (rows.back().empty() ? "" : " ") + key.title + (key.letters.empty() ? "" : "/" + key.letters);
    }
    return rows;
}

TEST(Keyboard, TheFocusedInputsKeyboardTypePicksTheKeys) {
    struct Case {
        KeyboardType type;
        std::vector<std::string> rows;
    };
    const Case cases[] = {
        {KeyboardType::Default,
         {"Q W E R T Y U I O P", "A S D F G H J K L", "\u21E7 \u232B Z X C V B N M", "123 space return"}},
        {KeyboardType::EmailAddress,
         {"Q W E R T Y U I O P", "A S D F G H J K L", "\u21E7 \u232B Z X C V B N M", "123 space @ . return"}},
        {KeyboardType::NumberPad, {"1 2/ABC 3/DEF", "4/GHI 5/JKL 6/MNO", "7/PQRS 8/TUV 9/WXYZ", "0 \u232B"}},
        {KeyboardType::PhonePad, {"1 2/ABC 3/DEF", "4/GHI 5/JKL 6/MNO", "7/PQRS 8/TUV 9/WXYZ", "+*# 0/+ \u232B"}},
    };
    for (const Case& c : cases) {
        KeyboardScreen s;
        s.name->setKeyboardType(c.type);
        ASSERT_TRUE(s.host.driver.tap("name"));
        EXPECT_EQ(keyRows(s.keyboard()), c.rows) << static_cast<int>(c.type);
        // Every key lies on the keys' part of the screen, clear of the others.
        const Rect frame = s.keyboard().frame();
        const auto keys = s.keyboard().keys();
        for (std::size_t i = 0; i < keys.size(); ++i) {
            EXPECT_GT(keys[i].frame.width, 20) << keys[i].title;
            EXPECT_TRUE(frame.contains(keys[i].frame.origin()) && keys[i].frame.maxX() <= frame.maxX() &&
                        keys[i].frame.maxY() <= frame.maxY())
                << keys[i].title;
            for (std::size_t j = i + 1; j < keys.size(); ++j) {
                const Rect& a = keys[i].frame;
                const Rect& b = keys[j].frame;
                const bool overlap = a.x < b.maxX() && b.x < a.maxX() && a.y < b.maxY() && b.y < a.maxY();
                EXPECT_FALSE(overlap) << keys[i].title << " on " << keys[j].title;
            }
        }
    }
    // Without the focus there are no keys to show.
    KeyboardScreen s;
    EXPECT_TRUE(s.keyboard().keys().empty());
}

TEST(Keyboard, KeysTypeIntoTheFocusedInputAndANumberPadHasNoLetters) {
    KeyboardScreen s;
    s.phone->setKeyboardType(KeyboardType::NumberPad);
    EXPECT_FALSE(s.host.driver.tapKey("1"));
    EXPECT_EQ(s.host.driver.lastError(), "the keyboard is not shown");
    ASSERT_TRUE(s.host.driver.tap("phone"));
    ASSERT_TRUE(s.host.driver.typeOnKeys("2125"));
    EXPECT_FALSE(s.host.driver.typeOnKeys("5a"));
    EXPECT_EQ(s.host.driver.lastError(), "the keyboard shows no key \"a\"");
    ASSERT_TRUE(s.host.driver.tapKey("\u232B"));
    EXPECT_EQ(s.phone->text(), "2125");  // the 5 before the refused letter, then deleted

    // The letters keyboard types small letters and spaces, deletes and returns.
    bool returned = false;
    s.name->addAction(ControlEventEditingDidEndOnExit, [&](Control&) { returned = true; });
    ASSERT_TRUE(s.host.driver.tap("name"));
    ASSERT_TRUE(s.host.driver.typeOnKeys("ann lee"));
    ASSERT_TRUE(s.host.driver.tapKey("\u232B"));
    ASSERT_TRUE(s.host.driver.tapKey("return"));
    EXPECT_EQ(s.name->text(), "ann le");
    EXPECT_TRUE(returned);
    EXPECT_FALSE(s.host.driver.tapKey("5"));
}

TEST(Keyboard, ShowsTheInputAccessoryOnTopOfTheKeys) {
    KeyboardScreen s;
    auto bar = std::make_shared<View>(Rect{0, 0, 1, 44});
    bar->setAccessibilityIdentifier("composer.bar");
    s.notes->setInputAccessoryView(bar);
    ASSERT_TRUE(s.host.driver.typeText("notes", "hi"));
    const double height = Keyboard::kPhoneHeight + 44;
    EXPECT_EQ(s.keyboard().frame(), (Rect{0, 844 - height, 390, height}));
    EXPECT_EQ(bar->superview(), s.window);
    EXPECT_EQ(bar->frame(), (Rect{0, 844 - height, 390, 44}));
    EXPECT_TRUE(s.host.driver.exists("composer.bar"));

    // A field without one: the accessory leaves and the keyboard is lower.
    ASSERT_TRUE(s.name->becomeFirstResponder());
    EXPECT_EQ(bar->superview(), nullptr);
    EXPECT_EQ(s.keyboard().frame().height, Keyboard::kPhoneHeight);

    // Turning the device moves the keyboard and its accessory to the new bottom edge.
    ASSERT_TRUE(s.notes->becomeFirstResponder());
    s.host.app.rotateTo(InterfaceOrientation::LandscapeLeft);
    EXPECT_EQ(s.keyboard().frame(), (Rect{0, 390 - height, 844, height}));
    EXPECT_EQ(bar->frame(), (Rect{0, 390 - height, 844, 44}));
    ASSERT_TRUE(s.notes->resignFirstResponder());
    EXPECT_EQ(bar->superview(), nullptr);
}

TEST(Keyboard, FollowsAFingerPullingItDownAndGoesPastHalfway) {
    struct Case {
        const char* name;
        double fingerTo;  // where the finger stops, in window coordinates
        double pulledWhileDown;
        bool dismissed;
    };
    const double height = Keyboard::kPhoneHeight + 44;
    const double top = 844 - height;
    const Case cases[] = {
        {"above the keyboard: nothing moves", top - 50, 0, false},
        {"a little way in: springs back", top + 60, 60, false},
        {"past halfway: goes", top + height / 2 + 10, height / 2 + 10, true},
        {"below the screen: no further than its height", 2000, height, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        KeyboardScreen s;
        auto bar = std::make_shared<View>(Rect{0, 0, 1, 44});
        s.notes->setInputAccessoryView(bar);
        s.scroll->setKeyboardDismissMode(ScrollView::KeyboardDismissMode::Interactive);
        ASSERT_TRUE(s.notes->becomeFirstResponder());
        ASSERT_TRUE(s.host.driver.drag(s.scroll, {{200, 300}, {200, 400}, {200, c.fingerTo}}, false));
        EXPECT_EQ(s.keyboard().frame().y, top + c.pulledWhileDown);
        EXPECT_EQ(bar->frame().y, top + c.pulledWhileDown);
        EXPECT_TRUE(s.keyboard().isShown());
        ASSERT_TRUE(s.host.driver.liftFinger());
        EXPECT_EQ(s.keyboard().isShown(), !c.dismissed);
        EXPECT_EQ(s.notes->isFirstResponder(), !c.dismissed);
        EXPECT_EQ(s.host.app.isKeyboardVisible(), !c.dismissed);
        if (!c.dismissed) {
            EXPECT_EQ(bar->frame().y, top);
        }
    }
}

TEST(Keyboard, DismissModesOfAScrollView) {
    struct Case {
        ScrollView::KeyboardDismissMode mode;
        bool dismissedByDrag;
    };
    for (const Case& c : {Case{ScrollView::KeyboardDismissMode::None, false}, Case{ScrollView::KeyboardDismissMode::OnDrag, true},
                          Case{ScrollView::KeyboardDismissMode::Interactive, false}}) {
        KeyboardScreen s;
        s.scroll->setKeyboardDismissMode(c.mode);
        ASSERT_TRUE(s.name->becomeFirstResponder());
        s.scroll->dragBy(0, 100);
        EXPECT_EQ(s.keyboard().isShown(), !c.dismissedByDrag) << static_cast<int>(c.mode);
        // A finger dragged over the content, well above the keys.
        ASSERT_TRUE(s.name->becomeFirstResponder());
        ASSERT_TRUE(s.host.driver.drag(s.scroll, {{200, 400}, {200, 300}}));
        EXPECT_EQ(s.keyboard().isShown(), !c.dismissedByDrag) << static_cast<int>(c.mode);
    }
}

}  // namespace
}  // namespace qv::platform::ui
