/*
 * Exercises the chat text view and its parts on a simulated screen: placeholder and trimming,
 * signature button, counter and keyboard accessory. The fixture shows a screen that owns one text
 * view, so the placeholder exists before a test body starts. Typing, taps, time and the keyboard
 * go through the test host, and the tests read back views, recorded animations and posted notices.
 * One test skips the fixture to check a counter that has no superview.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "foundation/styles/UIColorPalette.h"
#include "messaging/screens/ChatTextView.h"
#include "platform/ui/testing/UITestHost.h"

namespace qv {
namespace {

// Records the edits the composer hears.
class RecordingTextDelegate : public ui::TextViewDelegate {
public:
    // Keeps a copy of the text per notice, so back() is what the composer heard last.
    void textViewDidChange(ui::TextView& view) override { changes.push_back(view.text()); }
    std::vector<std::string> changes;
};

// A screen holding one composer text view near its bottom, as the conversation screen does.
class ComposerScreen : public ui::ViewController {
public:
    void viewDidLoad() override {
        view()->setBackgroundColor(ui::Color::white());
        textView->setTranslatesAutoresizingMaskIntoConstraints(false);
        textView->setAccessibilityIdentifier("composer");
        // Entering the superview is what builds the placeholder that the first test finds.
        view()->addSubview(textView);
        ui::LayoutConstraint::activate({
            textView->leadingAnchor().constraintEqualTo(view()->leadingAnchor(), 16),
            view()->trailingAnchor().constraintEqualTo(textView->trailingAnchor(), 16),
            view()->bottomAnchor().constraintEqualTo(textView->bottomAnchor(), 40),
        });
    }
    std::shared_ptr<ChatTextView> textView = ChatTextView::make();
};

class ChatTextViewTest : public ::testing::Test {
protected:
    ChatTextViewTest() {
        window = host.show(screen);
        textView = screen->textView;
    }
    // Declared first, so it is built before the screen and window and destroyed after them.
    ui::testing::UITestHost host;
    std::shared_ptr<ComposerScreen> screen = std::make_shared<ComposerScreen>();
    std::shared_ptr<ui::Window> window;
    std::shared_ptr<ChatTextView> textView;
};

TEST_F(ChatTextViewTest, LooksAndPlaceholderFollowTheText) {
    EXPECT_EQ(textView->textContainerInset(), (ui::EdgeInsets{6, 12, 6, 12}));
    EXPECT_EQ(textView->layer().cornerRadius, 16);
    EXPECT_EQ(textView->layer().borderWidth, 0.5);
    ASSERT_TRUE(textView->placeholderLabel());
    EXPECT_EQ(textView->placeholderLabel()->text(), "Enter a message\u2026");
    EXPECT_FALSE(textView->placeholderLabel()->isHidden());

    auto delegate = std::make_shared<RecordingTextDelegate>();
    textView->setDelegate(delegate);
    // Typing takes the relay's path, while setText below calls the delegate directly; both must
    // update the placeholder and be heard.
    ASSERT_TRUE(host.driver.typeText("composer", "Hi"));
    EXPECT_TRUE(textView->placeholderLabel()->isHidden());
    EXPECT_EQ(delegate->changes.back(), "Hi");  // the composer still hears each edit
    textView->setText("");  // set in code, on screen: an edit too
    EXPECT_FALSE(textView->placeholderLabel()->isHidden());
    EXPECT_EQ(delegate->changes.back(), "");

    struct Case { std::string text; bool hasText; std::optional<std::string> trimmed; bool placeholder; };
    // Blank text is the odd case: hasText is false, yet the placeholder stays hidden because the
    // field is not empty.
    for (const Case& c : {Case{"  \n ", false, std::nullopt, false}, Case{" hello \n", true, "hello", false},
                          Case{"", false, std::nullopt, true}}) {
        textView->setText(c.text);
        EXPECT_EQ(textView->hasText(), c.hasText) << c.text;
        EXPECT_EQ(textView->trimmedText(), c.trimmed) << c.text;
        EXPECT_EQ(!textView->placeholderLabel()->isHidden(), c.placeholder) << c.text;
    }

    textView->setTextContainerInset({6, 20, 6, 12});
    // The new constant shows in the frame after layout: inset 20 plus the fixed 4 gives x 24.
    window->layoutIfNeeded();
    EXPECT_EQ(textView->placeholderLabel()->frame().x, 24);
}

TEST_F(ChatTextViewTest, SignatureButtonComesOnceAndLeavesTheInsetsAsTheyWere) {
    const auto before = textView->textContainerInset();
    int taps = 0;
    textView->setSignatureTapped([&] { ++taps; });
    textView->setShowSignature(true);
    // The second call must do nothing; otherwise the stored insets would be the widened ones and
    // the check after hiding would fail.
    textView->setShowSignature(true);
    ASSERT_TRUE(textView->signatureButton());
    EXPECT_EQ(host.driver.findAll("composer.signature").size(), 1u);
    EXPECT_EQ(textView->textContainerInset(), (ui::EdgeInsets{before.top, before.left, 20, 40}));
    host.settle();
    ASSERT_TRUE(host.driver.tap("composer.signature")) << host.driver.lastError();
    EXPECT_EQ(taps, 1);
    EXPECT_FALSE(host.app.haptics().empty());
    textView->setShowSignature(false);
    EXPECT_EQ(textView->textContainerInset(), before);
    EXPECT_FALSE(textView->signatureButton());
    EXPECT_FALSE(host.driver.exists("composer.signature"));
}

TEST_F(ChatTextViewTest, CounterAppearsFromItsThresholdAndMarksTheOverflow) {
    auto counter = textView->counter();
    ASSERT_TRUE(counter->label());
    EXPECT_EQ(counter->alpha(), 0);  // built at count 0, threshold 0: hidden
    // Storing a threshold changes nothing visible; the next count applies it.
    counter->setMinCharCountForAppearance(155);
    counter->setMaxAllowedCharCount(620);
    struct Case { uint64_t count; double alpha; std::string text; bool red; bool pops; };
    // The order matters, since each count starts from the alpha the last one left: 154 stays
    // hidden, 155 fades in at the threshold, 620 is still within the limit, 621 passes it and 100
    // fades out.
    const Case cases[] = {
        {154, 0, "154 / 620", false, false},
        {155, 1, "155 / 620", false, false},
        {620, 1, "620 / 620", false, false},
        {621, 1, "621 / 620", true, true},
        {100, 0, "100 / 620", false, false},
    };
    for (const auto& c : cases) {
        const auto animations = host.app.viewAnimations().size();
        counter->setCurrentCharCount(c.count);
        // One second outlasts the 0.5 s fade-in and the pop, so alpha and transform are read at
        // rest.
        host.advanceBy(std::chrono::seconds(1));
        const auto& label = counter->label()->attributedText();
        ASSERT_TRUE(label);
        EXPECT_EQ(label->string(), c.text);
        EXPECT_EQ(counter->alpha(), c.alpha) << c.count;
        // In "621 / 620", index 0 is a digit of the count and index 5 is the space after the
        // slash, past the coloured range.
        EXPECT_EQ(label->attributesAt(0).foregroundColor == UIColor::qvrnRed(), c.red) << c.count;
        EXPECT_EQ(label->attributesAt(5).foregroundColor, UIColor::qvrnGray()) << c.count;  // the limit never turns red
        bool popped = false;
        // The pop is told by its 0.2 s duration, as the fades last 0.3 and 0.5 s. Starting from
        // the saved size leaves out earlier cases.
        for (auto i = animations; i < host.app.viewAnimations().size(); ++i) popped |= host.app.viewAnimations()[i].duration == 0.2;
        EXPECT_EQ(popped, c.pops) << c.count;
        EXPECT_EQ(counter->label()->transform(), ui::AffineTransform::identity());
    }

    // A lower limit while a picture is attached, then the usual one: the red goes at once.
    counter->setCurrentCharCount(600);
    counter->setMaxAllowedCharCount(564);
    // No time needs to pass: 600 is over 564, and the limit setter rewrites the label itself.
    EXPECT_EQ(counter->label()->attributedText()->attributesAt(0).foregroundColor, UIColor::qvrnRed());
    counter->setMaxAllowedCharCount(620);
    EXPECT_EQ(counter->label()->attributedText()->attributesAt(0).foregroundColor, UIColor::qvrnGray());

    // The counter sits across the text view's top edge, centred.
    window->layoutIfNeeded();
    const auto frame = counter->frame();
    const auto field = textView->frame();
    // The counter centres on a 1-point anchor, which puts it half a point below the edge; the
    // tolerance allows for that.
    EXPECT_NEAR(frame.y + frame.height / 2, field.y, 1);
    EXPECT_NEAR(frame.x + frame.width / 2, field.x + field.width / 2, 1);
    EXPECT_GE(frame.width, 50);
}

TEST(ChatTextViewCharCounter, CountsWithoutAViewUntilBuilt) {
    ui::testing::UITestHost host;
    auto counter = std::make_shared<ChatTextViewCharCounter>();
    ui::View lonely;
    counter->attachToView(lonely);  // no superview: stays unplaced
    EXPECT_FALSE(counter->superview());
    // With no label yet, the count is stored and the call returns before any animation.
    counter->setCurrentCharCount(7);
    EXPECT_EQ(counter->currentCharCount(), 7u);
    EXPECT_FALSE(counter->label());
}

// While the keyboard is dragged its accessory reports where it is; the keyboard's own arrival,
// in its first 0.3 s, reports nothing.
TEST_F(ChatTextViewTest, TheKeyboardAccessoryReportsDragsOnceTheKeyboardIsUp) {
    std::vector<ui::Point> moves;
    auto observer = host.app.runtime().notificationCenter.addObserver(
        AccInputTrackView::kKeyboardDidMoveNotification, nullptr, [&](const platform::Notification& note) {
            if (auto point = note.object.as<ui::Point>()) moves.push_back(*point);
        });
    auto accessory = std::dynamic_pointer_cast<AccInputTrackView>(textView->inputAccessoryView());
    ASSERT_TRUE(accessory);
    EXPECT_EQ(textView->inputAccessoryView(), accessory);  // made once
    EXPECT_EQ(accessory->frame().size(), (ui::Size{1, 1}));
    ASSERT_TRUE(textView->becomeFirstResponder());
    auto& keyboard = host.app.keyboard();
    const double top = keyboard.frame().y;
    // This drag falls within the first 0.3 s, while the shown flag is still false.
    keyboard.trackInteractiveDismissal(top + 10);
    host.settle();
    EXPECT_TRUE(moves.empty());  // the keyboard is still coming

    host.driver.wait(AccInputTrackView::kShownDelay);
    EXPECT_TRUE(accessory->keyboardIsShown());
    keyboard.trackInteractiveDismissal(top + 40);
    host.settle();
    // One move gives one notice, whose y is the accessory's window origin and matches the dragged
    // keyboard's top.
    ASSERT_EQ(moves.size(), 1u);
    EXPECT_EQ(moves[0].y, top + 40);

    // Hiding clears the flag directly, with no delay like the one on showing.
    textView->resignFirstResponder();
    host.settle();
    EXPECT_FALSE(accessory->keyboardIsShown());
}

}  // namespace
}  // namespace qv
