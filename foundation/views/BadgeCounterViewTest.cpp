#include "foundation/views/BadgeCounterView.h"

#include <gtest/gtest.h>

#include <limits>

#include "platform/ui/testing/UITestHost.h"

namespace qv {
namespace {

using namespace std::chrono_literals;
using ui::testing::UITestHost;

// Bold 12-point digits are 6 points wide and 14.4 high, so with the padding of 3 a short count
// makes a 20.4 square and a longer one a pill 12 points wider than its text.
TEST(BadgeCounterView, ShowsTheCountCappedAndSizedToItsText) {
    constexpr auto kNoCap = std::numeric_limits<std::int64_t>::max();
    struct Case {
        std::int64_t max;
        std::int64_t counter;
        const char* text;
        double width;
    };
    const Case cases[] = {
        {99, 99, "99", 20.4},   // 12 wide: still less than 14.4 - 2, a circle
        {99, 100, "99+", 30},   // 18 wide: a pill
        {kNoCap, 7, "7", 20.4},
        {kNoCap, 123456, "123456", 48},
        {kNoCap, -3, "-3", 20.4},
    };
    UITestHost host;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        auto badge = BadgeCounterView::make();
        badge->setMaxCounter(c.max);
        badge->setCounter(c.counter);
        EXPECT_EQ(badge->label()->text(), c.text);
        EXPECT_FALSE(badge->isHidden());
        EXPECT_DOUBLE_EQ(badge->widthConstraint()->constant(), c.width);
        EXPECT_DOUBLE_EQ(badge->heightConstraint()->constant(), 20.4);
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
    badge->setMaxCounter(9);
    EXPECT_TRUE(badge->isHidden());
    EXPECT_EQ(badge->label()->text(), "0");
    badge->setCounter(2);
    EXPECT_TRUE(badge->isHidden());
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
    EXPECT_DOUBLE_EQ(badge->heightConstraint()->constant(), 24.4);
    EXPECT_DOUBLE_EQ(badge->widthConstraint()->constant(), 38);
    badge->setFontSize(20);  // "123" is 30 wide and 24 high
    EXPECT_EQ(badge->label()->font(), ui::Font::system(20, ui::FontWeight::Bold));
    EXPECT_DOUBLE_EQ(badge->heightConstraint()->constant(), 34);
    EXPECT_DOUBLE_EQ(badge->widthConstraint()->constant(), 50);

    badge->setFrame({0, 0, 50, 34});
    badge->layoutIfNeeded();
    EXPECT_EQ(badge->layer().cornerRadius, 17);
}

TEST(BadgeCounterView, BumpsOnAnimatedChangesAndCanLetTheFirstThrough) {
    UITestHost host;
    auto badge = BadgeCounterView::make();
    const auto bumps = [&] { return host.app.viewAnimations().size(); };

    badge->setCounterAnimated(0, false);  // the same count: nothing
    EXPECT_EQ(bumps(), 0u);
    badge->setCounterAnimated(3, true);  // the first is let through once
    EXPECT_EQ(badge->label()->text(), "3");
    EXPECT_TRUE(badge->isFistAnimationIgnored());
    EXPECT_EQ(bumps(), 0u);

    badge->setCounterAnimated(4, true);
    ASSERT_EQ(bumps(), 1u);
    EXPECT_EQ(host.app.viewAnimations().back().duration, 0.3);
    EXPECT_EQ(badge->transform(), ui::AffineTransform::scale(1.2, 1.2));
    host.advanceBy(300ms);
    ASSERT_EQ(bumps(), 2u);
    EXPECT_EQ(host.app.viewAnimations().back().duration, 0.15);
    EXPECT_TRUE(badge->transform().isIdentity());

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
    badge->layer().borderWidth = 0;
    badge->traitCollectionDidChange(badge->traitCollection());
    EXPECT_EQ(badge->layer().borderWidth, 0.5);
}

}  // namespace
}  // namespace qv
