/*
 * Checks the ring's layers, its label and the animation left on the arc. The drawing test needs a
 * frame and a layout pass because redraw runs from layout; the other two skip both, since
 * setProgress changes the text and the animation directly.
 */
#include "foundation/views/CircleProgressView.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>

#include "platform/ui/testing/UITestHost.h"

namespace qv {
namespace {

using ui::testing::UITestHost;

TEST(CircleProgressView, DrawsAThinCircleAndAThickArcFromTheTop) {
    UITestHost host;
    auto ring = std::make_shared<CircleProgressView>(ui::Color::white());
    ring->setFrame({0, 0, 72, 72});
    ring->layoutIfNeeded();

    ASSERT_EQ(ring->layer().sublayers().size(), 2u);
    EXPECT_EQ(ring->layer().sublayers()[0], ring->layerCircle());
    EXPECT_EQ(ring->layer().sublayers()[1], ring->layerProgress());  // the arc above the circle
    // The expected path in a 72-point view: one clockwise turn from the top around its centre. It
    // comes from the same factory as the real one, so the comparison checks the arguments and not
    // the curve.
    const auto arc = [](double radius) {
        return ui::BezierPath::arc({36, 36}, radius, -std::numbers::pi / 2, 3 * std::numbers::pi / 2, true);
    };
    EXPECT_EQ(ring->layerCircle()->path, arc(36));
    EXPECT_EQ(ring->layerCircle()->lineWidth, 3);
    // Half the width less the inset: 36 - 5 = 31.
    EXPECT_EQ(ring->layerProgress()->path, arc(31));
    EXPECT_EQ(ring->layerProgress()->lineWidth, 7);
    EXPECT_EQ(ring->layerProgress()->strokeEnd, 0);
    EXPECT_EQ(ring->layerProgress()->strokeColor, ui::Color::white());
    EXPECT_EQ(ring->layerCircle()->fillColor, ui::Color::clear());
    ASSERT_EQ(ring->subviews().size(), 1u);
    EXPECT_EQ(ring->labelPercentage()->frame(), (ui::Rect{0, 0, 72, 72}));
    EXPECT_EQ(ring->labelPercentage()->textAlignment(), ui::TextAlignment::Center);

    // A second draw rebuilds the same, without piling up.
    ring->setProgress(0.5, 0);
    // Without this mark the layout is already up to date, and the next call would not draw again.
    ring->setNeedsLayout();
    ring->layoutIfNeeded();
    EXPECT_EQ(ring->layer().sublayers().size(), 2u);
    EXPECT_EQ(ring->subviews().size(), 1u);
    EXPECT_TRUE(ring->layerProgress()->animationForKey("animation"));  // kept across draws
}

TEST(CircleProgressView, ShowsThePercentageTruncated) {
    struct Case {
        double progress;
        const char* text;
    };
    // 0.375 tells cutting off from rounding, as 37.5 would round to 38. Progress above 1 is not
    // capped, and values with no integer part give an empty text.
    const Case cases[] = {
        {0, "0%"}, {0.375, "37%"}, {0.999, "99%"}, {1.0, "100%"}, {1.5, "150%"},
        {std::numeric_limits<double>::quiet_NaN(), ""}, {std::numeric_limits<double>::infinity(), ""},
    };
    UITestHost host;
    for (const Case& c : cases) {
        auto ring = std::make_shared<CircleProgressView>();
        ring->setProgress(c.progress, 0.2);
        EXPECT_EQ(ring->labelPercentage()->text(), c.text) << c.progress;
    }
    EXPECT_EQ(std::make_shared<CircleProgressView>()->color(), ui::Color::lightGray());
}

TEST(CircleProgressView, AnimatesEachChangeFromTheLastProgress) {
    UITestHost host;
    auto ring = std::make_shared<CircleProgressView>(ui::Color::white());
    ring->setProgress(0.2, 0.3);
    // Starts from 0.2 although the first animation has had no time to run: the start is the last
    // value asked for, not the one on screen.
    ring->setProgress(0.6, 0.5);
    EXPECT_EQ(ring->progress(), 0.6);
    // A single key, because the second animation took the place of the first.
    EXPECT_EQ(ring->layerProgress()->animationKeys(), std::vector<std::string>{"animation"});
    auto animation = std::dynamic_pointer_cast<const ui::BasicAnimation>(ring->layerProgress()->animationForKey("animation"));
    // Stops the test here if the animation is absent or of another type, before the pointer is
    // used.
    ASSERT_TRUE(animation);
    EXPECT_EQ(animation->keyPath, "strokeEnd");
    EXPECT_EQ(animation->fromValue, 0.2);
    EXPECT_EQ(animation->toValue, 0.6);
    EXPECT_EQ(animation->duration, 0.5);
    EXPECT_EQ(animation->fillMode, ui::FillMode::Both);
    EXPECT_FALSE(animation->isRemovedOnCompletion);
}

}  // namespace
}  // namespace qv
