/*
 * Checks a counter badge through its label, its size constraints, its layer and the animations
 * that the test host records. Each test opens a UITestHost before it makes a badge, then drives
 * the badge through its setters and reads the result back straight away, except where a layout
 * pass or a step of the host's clock has to come first. Expected sizes are measured from the
 * badge's own label, so no glyph width is written down here.
 */
#include "foundation/views/BadgeCounterView.h"

#include <gtest/gtest.h>

#include <limits>

#include "platform/ui/testing/UITestHost.h"

namespace qv {
namespace {

using namespace std::chrono_literals;
using ui::testing::UITestHost;

// With the padding of 3, a short count (narrower than its line less 2) makes a square 6 taller
// than its text, and a longer one a pill 12 points wider than its text.
TEST(BadgeCounterView, ShowsTheCountCappedAndSizedToItsText) {
    constexpr auto kNoCap = std::numeric_limits<std::int64_t>::max();
    struct Case {
        std::int64_t max;
        std::int64_t counter;
        const char* text;
        bool circle;
    };
    // A count equal to the cap is shown in full and the first one above it turns into the cap with
    // a plus sign: 99 stays "99", 100 becomes "99+".
    const Case cases[] = {
        {99, 99, "99", false},
        {99, 100, "99+", false},
        {kNoCap, 7, "7", true},
        {kNoCap, 123456, "123456", false},
        {kNoCap, -3, "-3", false},
    };
    UITestHost host;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        auto badge = BadgeCounterView::make();
        badge->setMaxCounter(c.max);
        badge->setCounter(c.counter);
        EXPECT_EQ(badge->label()->text(), c.text);
        EXPECT_FALSE(badge->isHidden());
        const ui::Size text = badge->label()->sizeThatFits({0, 0});
        // Guards the table itself: if a font put a row's text on the other side of the limit, this
        // fails instead of leaving the width check below to test the wrong shape.
        EXPECT_EQ(text.width < text.height - 2, c.circle);
        EXPECT_DOUBLE_EQ(badge->heightConstraint()->constant(), text.height + 6);
        EXPECT_DOUBLE_EQ(badge->widthConstraint()->constant(), c.circle ? text.height + 6 : text.width + 12);
        EXPECT_TRUE(badge->widthConstraint()->isActive());
    }
}

TEST(BadgeCounterView, HidesAtZeroUnlessToldNotTo) {
    UITestHost host;
    auto badge = BadgeCounterView::make();
    EXPECT_TRUE(badge->isHidden());  // it starts at 0
    badge->setCounter(1);
    EXPECT_FALSE(badge->isHidden());
    badge->setCounter(0);
    EXPECT_TRUE(badge->isHidden());

    // The flag and the cap wait for the next change of the count; without the flag, the
    // badge keeps whatever it showed.
    badge->setHideOnZero(false);
    // The cap of 9 first shows in the last step, at a count of 10, since 2 and 0 lie below it.
    badge->setMaxCounter(9);
    EXPECT_TRUE(badge->isHidden());
    EXPECT_EQ(badge->label()->text(), "0");
    badge->setCounter(2);
    EXPECT_TRUE(badge->isHidden());
    // Shown by hand, because with the flag off even a count of 2 did not bring the badge back.
    // Only a visible badge can prove that a later 0 leaves it alone.
    badge->setHidden(false);
    badge->setCounter(0);
    EXPECT_FALSE(badge->isHidden());
    EXPECT_EQ(badge->label()->text(), "0");
    badge->setCounter(10);
    EXPECT_EQ(badge->label()->text(), "9+");
}

TEST(BadgeCounterView, PaddingAndFontSizeResizeIt) {
    UITestHost host;
    auto badge = BadgeCounterView::make();
    badge->setCounter(123);
    badge->setPadding(5);
    const ui::Size small = badge->label()->sizeThatFits({0, 0});
    EXPECT_DOUBLE_EQ(badge->heightConstraint()->constant(), small.height + 10);
    // The height takes the padding twice and the width four times: with 5 that is 10 and 20.
    EXPECT_DOUBLE_EQ(badge->widthConstraint()->constant(), small.width + 20);
    badge->setFontSize(20);
    EXPECT_EQ(badge->label()->font(), ui::Font::system(20, ui::FontWeight::Bold));
    const ui::Size large = badge->label()->sizeThatFits({0, 0});
    EXPECT_GT(large.width, small.width);
    EXPECT_DOUBLE_EQ(badge->heightConstraint()->constant(), large.height + 10);
    EXPECT_DOUBLE_EQ(badge->widthConstraint()->constant(), large.width + 20);

    // The badge has no superview here, so the test gives it the frame its constraints ask for. The
    // layout pass then has a height from which to round the ends, with a radius of half of it.
    badge->setFrame({0, 0, large.width + 20, large.height + 10});
    badge->layoutIfNeeded();
    EXPECT_EQ(badge->layer().cornerRadius, (large.height + 10) / 2);
}

TEST(BadgeCounterView, BumpsOnAnimatedChangesAndCanLetTheFirstThrough) {
    UITestHost host;
    auto badge = BadgeCounterView::make();
    // A running total of the animations recorded so far, so the numbers expected below add up from
    // step to step.
    const auto bumps = [&] { return host.app.viewAnimations().size(); };

    badge->setCounterAnimated(0, false);  // the same count: nothing
    EXPECT_EQ(bumps(), 0u);
    badge->setCounterAnimated(3, true);  // the first is let through once
    EXPECT_EQ(badge->label()->text(), "3");
    EXPECT_TRUE(badge->isFistAnimationIgnored());
    EXPECT_EQ(bumps(), 0u);

    // The flag is true again, but the one free pass is spent, so this change animates.
    badge->setCounterAnimated(4, true);
    ASSERT_EQ(bumps(), 1u);
    EXPECT_EQ(host.app.viewAnimations().back().duration, 0.3);
    EXPECT_EQ(badge->transform(), ui::AffineTransform::scale(1.2, 1.2));
    // The bump has two stages, growing to 1.2 in 0.3 seconds and shrinking back in 0.15. The
    // second is recorded only once the clock has covered the first.
    host.advanceBy(300ms);
    ASSERT_EQ(bumps(), 2u);
    EXPECT_EQ(host.app.viewAnimations().back().duration, 0.15);
    EXPECT_TRUE(badge->transform().isIdentity());

    // The clock does not move after this change, so only its growing stage is added: 2 + 1 = 3.
    badge->setCounterAnimated(5, false);
    EXPECT_EQ(bumps(), 3u);
}

TEST(BadgeCounterView, ReappliesItsBorderWhenTheAppearanceChanges) {
    UITestHost host;
    auto badge = BadgeCounterView::make();
    EXPECT_EQ(badge->layer().borderWidth, 0);
    badge->traitCollectionDidChange(badge->traitCollection());
    EXPECT_EQ(badge->layer().borderWidth, 0);  // no colour, no border

    badge->setBorderColor(ui::Color::white());
    EXPECT_EQ(badge->layer().borderWidth, 0.5);
    EXPECT_EQ(badge->layer().borderColor, ui::Color::white());
    // Wiped by hand so that the 0.5 expected below can come only from the trait change, not from
    // the setter above.
    badge->layer().borderWidth = 0;
    badge->traitCollectionDidChange(badge->traitCollection());
    EXPECT_EQ(badge->layer().borderWidth, 0.5);
}

}  // namespace
}  // namespace qv
