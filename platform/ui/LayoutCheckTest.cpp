/*
 * Builds small view trees in a test host and compares the faults `LayoutCheck` finds in them with
 * an expected phrase. The helpers give each view an identifier, because the fault texts name views
 * by it. Most layouts sit in one table, where a broken arrangement is often followed by a close
 * variant that must pass, so both sides of a rule are pinned down. Those cases read the faults
 * straight from `faultsIn`, while the last test takes a snapshot through the host and reads what
 * the host collected.
 */
#include "platform/ui/LayoutCheck.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "platform/ui/Button.h"
#include "platform/ui/Label.h"
#include "platform/ui/ScrollView.h"
#include "platform/ui/TextView.h"
#include "platform/ui/testing/UITestHost.h"

namespace qv::platform::ui {
namespace {

using testing::UITestHost;

// The identifier doubles as the title, so a button made here also has drawn text, and a fault
// names it as `Button#id`.
std::shared_ptr<Button> button(const std::string& id, Rect frame) {
    auto b = std::make_shared<Button>();
    b->setAccessibilityIdentifier(id);
    b->setTitle(id, ControlStateNormal);
    b->setFrame(frame);
    return b;
}

// Faults name the label by `id`, not by `text`. The font stays at its default, so a case that
// depends on line height sets its own font or styled text.
std::shared_ptr<Label> label(const std::string& id, const std::string& text, Rect frame) {
    auto l = std::make_shared<Label>();
    l->setAccessibilityIdentifier(id);
    l->setText(text);
    l->setFrame(frame);
    return l;
}

// Joins the faults into one text, so a case can look for a phrase in any of them.
std::string joined(const std::vector<std::string>& faults) {
    std::string out;
    // The line break after each fault keeps a phrase from matching across the end of one fault and
    // the start of the next.
    for (const auto& f : faults) out += f + "\n";
    return out;
}

TEST(LayoutCheck, FindsWhatAPersonWouldSeeAsBroken) {
    struct Case {
        const char* what;
        std::function<void(View& root)> arrange;
        std::string fault;  // a phrase the faults hold; empty: none at all
    };
    const std::vector<Case> cases = {
        {"controls side by side", [](View& r) {
             // The left button ends at x = 120 and the right one starts at 130, which leaves a gap
             // of 10.
             r.addSubview(button("left", {20, 100, 100, 44}));
             r.addSubview(button("right", {130, 100, 100, 44}));
         }, ""},
        {"controls on each other", [](View& r) {
             // The buttons share x 320 to 344 and y 110 to 144. The expected text names them in
             // the order they were added.
             r.addSubview(button("phone", {300, 100, 44, 44}));
             r.addSubview(button("info", {320, 110, 44, 44}));
         }, "controls overlap: Button#phone (300,100,44,44) in ViewController and Button#info (320,110,44,44)"},
        {"an overlap the screen means", [](View& r) {
             r.addSubview(button("card", {0, 100, 390, 80}));
             auto inner = button("close", {340, 110, 30, 30});
             // The mark goes on the view that lies on top. Its frame is wholly inside the card's,
             // so the two controls do overlap.
             inner->setIntendedOverlap(true);
             r.addSubview(inner);
         }, ""},
        {"texts on each other", [](View& r) {
             r.addSubview(label("name", "Anna Lee", {20, 100, 200, 20}));
             r.addSubview(label("number", "(555) 000-1001", {20, 110, 200, 20}));
         }, "texts overlap: Label#name"},
        {"a wide frame with short text beside another", [](View& r) {
             // The frames share x 280 to 300, but "Ann" is drawn from the left edge and the time
             // against the right edge at 370. Comparing frames instead of drawn text would report
             // a fault here.
             r.addSubview(label("name", "Ann", {20, 100, 300, 20}));
             auto right = label("time", "9:41", {280, 100, 90, 20});
             right->setTextAlignment(TextAlignment::Right);
             r.addSubview(right);
         }, ""},
        {"text on a control", [](View& r) {
             r.addSubview(button("call", {20, 100, 100, 44}));
             r.addSubview(label("caption", "Call me", {40, 110, 100, 20}));
         }, "text lies on a control: Label#caption"},
        {"a button's own title", [](View& r) { r.addSubview(button("Continue", {20, 100, 200, 44})); }, ""},
        {"a control with no size", [](View& r) { r.addSubview(button("done", {20, 100, 0, 0})); },
         "Button#done (20,100,0,0) in ViewController is shown with zero size"},
        {"a control reaching past the window", [](View& r) { r.addSubview(button("cancel", {-56, 100, 48, 44})); },
         "Button#cancel (-56,100,48,44) in ViewController reaches outside the window"},
        {"text clipped without an ellipsis", [](View& r) {
             auto l = label("value", "A long value that cannot fit", {20, 100, 60, 20});
             // Clipping has to be asked for: the next case has the same text and frame in the
             // label's default mode, and expects no fault.
             l->setLineBreakMode(LineBreakMode::Clip);
             r.addSubview(l);
         }, "Label#value (20,100,60,20) in ViewController: its text is cut at its edge without an ellipsis"},
        {"text truncated with an ellipsis", [](View& r) {
             r.addSubview(label("value", "A long value that cannot fit", {20, 100, 60, 20}));
         }, ""},
        {"wrapped lines taller than the frame", [](View& r) {
             // Twelve words wrapped at a width of 80 need several lines, and a height of 22 has no
             // room for them.
             auto l = label("transcript", "One two three four five six seven eight nine ten eleven twelve", {20, 100, 80, 22});
             l->setNumberOfLines(0);
             l->setLineBreakMode(LineBreakMode::WordWrap);
             r.addSubview(l);
         }, "Label#transcript (20,100,80,22) in ViewController: its text is cut at its edge without an ellipsis"},
        {"no line fits", [](View& r) { r.addSubview(label("title", "Messages", {20, 100, 200, 8})); },
         "Label#title (20,100,200,8) in ViewController: no line of its text fits"},
        {"a line of smaller styled text in a frame lower than the label's own font", [](View& r) {
             // The label's font is the default 17 points; its text is drawn in 13 points only.
             auto l = label("mine", "", {20, 100, 300, std::ceil(Font::system(13).lineHeight())});
             TextAttributes small;
             small.font = Font::system(13);
             AttributedString text("MY NUMBER: ", small);
             // Both runs carry the 13-point font, so no drawn character needs the taller line of
             // the label's own font.
             text.append(AttributedString("(212) 555-1234", small));
             l->setAttributedText(text);
             r.addSubview(l);
         }, ""},
        {"a styled run taller than the frame", [](View& r) {
             // A height of 20 is enough for the default font, as other cases show, so the fault
             // can only come from the 24-point run.
             auto l = label("mine", "", {20, 100, 300, 20});
             TextAttributes large;
             large.font = Font::system(24);
             AttributedString text("MY NUMBER: ", large);
             l->setAttributedText(text);
             r.addSubview(l);
         }, "Label#mine (20,100,300,20) in ViewController: no line of its text fits"},
        {"a badge and a button in a text view's insets, clear of its text", [](View& r) {
             auto composer = std::make_shared<TextView>();
             composer->setTextContainerInset({6, 12, 20, 40});
             composer->setText(std::string(150, 'a'));
             composer->setFrame({20, 100, 300, 150});
             r.addSubview(composer);
             // The counter spans y 95 to 106, across the text view's top edge at 100. The button
             // below ends at (316, 246), inside the corner at (320, 250). Both overlap the text
             // view's frame, so the case passes only if its drawn text is what counts.
             auto counter = label("counter", "155 / 620", {130, 95, 60, 11});  // on the top edge
             counter->setFont(Font::system(9));
             r.addSubview(counter);
             r.addSubview(button("signature", {276, 224, 40, 22}));           // in the bottom right corner
         }, ""},
        {"a button on a text view's text", [](View& r) {
             auto composer = std::make_shared<TextView>();
             composer->setTextContainerInset({6, 12, 20, 40});
             composer->setText(std::string(150, 'a'));
             composer->setFrame({20, 100, 300, 150});
             r.addSubview(composer);
             // The composer is set up as in the case before; here the button lies near the top,
             // where the text runs.
             r.addSubview(button("signature", {200, 110, 40, 22}));
         }, "text lies on a control: TextView"},
        {"text cut by a clipping box", [](View& r) {
             auto box = std::make_shared<View>(Rect{0, 100, 100, 40});
             box->setAccessibilityIdentifier("box");
             box->setClipsToBounds(true);
             // The label is wide enough for its text, but it starts at x = 60 in a box 100 wide,
             // so only 40 points show. The fault therefore names the box as the edge that cuts.
             box->addSubview(label("header", "Header", {60, 10, 80, 20}));
             r.addSubview(box);
         }, "its text is cut at the edge of View#box"},
        {"text scrolled half out of a list", [](View& r) {
             auto scroll = std::make_shared<ScrollView>();
             scroll->setFrame({0, 100, 390, 100});
             scroll->setContentSize({390, 400});
             // The row spans y 90 to 110 of the content and the scroll view shows 100, so its
             // lower half is cut. Scrolling can bring it into view, unlike the text in the box
             // above.
             scroll->addSubview(label("row", "Row", {20, 90, 100, 20}));
             r.addSubview(scroll);
         }, ""},
        {"a list's text scrolled under a bar's button", [](View& r) {
             auto scroll = std::make_shared<ScrollView>();
             scroll->setFrame({0, 0, 390, 844});
             scroll->setContentSize({390, 2000});
             // The row lies at y 780 to 800, behind the button that spans 770 to 819.
             scroll->addSubview(label("row", "Blocked Numbers", {20, 780, 200, 20}));
             r.addSubview(scroll);
             r.addSubview(button("tab", {0, 770, 130, 49}));
         }, ""},
        {"text under an opaque view drawn over it", [](View& r) {
             r.addSubview(label("under", "Under", {20, 100, 100, 20}));
             r.addSubview(label("other", "Other", {20, 105, 100, 20}));
             // The sheet must be added last and have an opaque background. It covers both labels,
             // which overlap from y = 105 to 120 and would otherwise be reported.
             auto sheet = std::make_shared<View>(Rect{0, 90, 390, 200});
             sheet->setBackgroundColor(Color::white());
             r.addSubview(sheet);
         }, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new host for each case keeps views and collected faults from carrying over.
        UITestHost host;
        host.layoutFaults.failTest = false;
        auto screen = std::make_shared<ViewController>();
        auto window = host.show(screen);
        c.arrange(*screen->view());
        // The check starts at the window, not the screen's view, so the window's edges are part of
        // what is tested.
        const auto faults = LayoutCheck::faultsIn(*window);
        // The empty phrase needs its own branch: searching for an empty string always succeeds, so
        // a clean case would pass whatever was found.
        if (c.fault.empty()) {
            EXPECT_TRUE(faults.empty()) << joined(faults);
        } else {
            // One fault holding the phrase is enough; further faults do not fail the case.
            EXPECT_NE(joined(faults).find(c.fault), std::string::npos) << joined(faults);
        }
    }
}

// Both buttons have the same frame, so they would be reported as overlapping if the two screens
// were compared with each other.
TEST(LayoutCheck, AScreenPresentedOverAnotherIsLookedAtOnItsOwn) {
    UITestHost host;
    auto below = std::make_shared<ViewController>();
    auto window = host.show(below);
    below->view()->addSubview(button("below", {20, 100, 100, 44}));
    auto above = std::make_shared<ViewController>();
    above->loadViewIfNeeded();
    above->view()->addSubview(button("above", {20, 100, 100, 44}));
    below->present(above, false);
    host.settle();
    EXPECT_TRUE(LayoutCheck::faultsIn(*window).empty()) << joined(LayoutCheck::faultsIn(*window));
}

TEST(LayoutCheck, ASnapshotReportsItsFaultsToTheHandler) {
    UITestHost host;
    host.layoutFaults.failTest = false;
    auto screen = std::make_shared<ViewController>();
    host.show(screen);
    // The buttons share x 60 to 120, which gives exactly one overlap to report.
    screen->view()->addSubview(button("a", {20, 100, 100, 44}));
    screen->view()->addSubview(button("b", {60, 100, 100, 44}));
    host.driver.dump();
    host.driver.dump();  // the same fault again is told once
    // This has to be an assertion that stops the test, since `front()` on an empty list is
    // undefined.
    ASSERT_EQ(host.layoutFaults.faults.size(), 1u);
    EXPECT_NE(host.layoutFaults.faults.front().find("controls overlap: Button#a"), std::string::npos);
}

}  // namespace
}  // namespace qv::platform::ui
