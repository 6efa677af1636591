#include "foundation/views/AnimatedImageView.h"

#include <gtest/gtest.h>

#include <chrono>

#include "foundation/views/WidgetTestSupport.h"
#include "platform/ui/testing/UITestHost.h"

namespace qv {
namespace {

using namespace std::chrono_literals;
using ui::testing::UITestHost;

// An animated picture plays its frames in turn, evenly over its duration, for its rounds, then
// rests on the last; a still picture takes the slot and stops it.
TEST(AnimatedImageView, PlaysAnAnimatedPictureAndRestsAfterItsRounds) {
    UITestHost host;
    auto screen = std::make_shared<ui::ViewController>();
    auto view = std::make_shared<AnimatedImageView>();
    view->setFrame({0, 0, 40, 40});
    screen->view()->addSubview(view);
    host.show(screen);
    const auto first = testing::namedPicture("sticker.1", {40, 40});
    const auto second = testing::namedPicture("sticker.2", {40, 40});
    auto animated = std::make_shared<AnimatedPicture>(AnimatedPicture{{first, second}, 0.4, 2});
    view->setAnimatedImage(animated);
    EXPECT_EQ(view->animatedImage(), animated);

    struct Step {
        std::chrono::milliseconds after;
        ui::PictureRef shown;
        bool playing;
    };
    const Step steps[] = {
        {100ms, first, true},   // 0.1 s
        {150ms, second, true},  // 0.25 s: each frame stays 0.2 s
        {200ms, first, true},   // 0.45 s: the second round
        {400ms, second, false}, // 0.85 s: two rounds played, resting on the last frame
        {1000ms, second, false},
    };
    for (const Step& step : steps) {
        host.advanceBy(step.after);
        EXPECT_EQ(view->image(), step.shown) << step.after.count();
        EXPECT_EQ(view->isAnimating(), step.playing) << step.after.count();
    }

    view->setAnimatedImage(std::make_shared<AnimatedPicture>(AnimatedPicture{{first, second}, 0.4}));
    EXPECT_TRUE(view->isAnimating());
    const auto still = testing::namedPicture("photo", {40, 40});
    view->setStillImage(still);
    EXPECT_FALSE(view->animatedImage());
    EXPECT_FALSE(view->isAnimating());
    host.advanceBy(1s);
    EXPECT_EQ(view->image(), still);
    view->setAnimatedImage(nullptr);
    EXPECT_FALSE(view->image());
}

}  // namespace
}  // namespace qv
