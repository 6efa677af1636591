#include "platform/ui/AnimatedImage.h"

#include <gtest/gtest.h>

#include <chrono>

#include "platform/testing/TestGif.h"
#include "platform/ui/testing/UITestHost.h"

namespace qv::platform::ui {
namespace {

using namespace std::chrono_literals;
using platform::testing::animatedGif;
using testing::UITestHost;

// Three 1 x 1 frames: red for 0.1 s, green for 0.2 s, blue for 0.3 s.
const Bytes kThreeFrames = animatedGif(1, 1, {{0, 0, 1, 1, 1, 10, {0}}, {0, 0, 1, 1, 1, 20, {1}}, {0, 0, 1, 1, 1, 30, {2}}});

// A screen whose view holds one animated image view.
struct Screen {
    UITestHost host;
    std::shared_ptr<ViewController> controller = std::make_shared<ViewController>();
    std::shared_ptr<AnimatedImageView> view = std::make_shared<AnimatedImageView>();

    Screen() {
        view->setFrame({0, 0, 100, 100});
        view->setAccessibilityIdentifier("gif");
        controller->view()->addSubview(view);
        host.show(controller);
    }
    uint8_t shownRed() const { return view->image()->bitmap()->pixelAt(0, 0)[0]; }
};

TEST(AnimatedImage, ReadsEveryFrameOfAGifAndKeepsItsBytes) {
    auto image = AnimatedImage::withGifData(kThreeFrames);
    ASSERT_TRUE(image);
    EXPECT_EQ(image->frameCount(), 3u);
    EXPECT_EQ(image->data(), kThreeFrames);
    EXPECT_DOUBLE_EQ(image->delayAt(1), 0.2);
    EXPECT_NEAR(image->loopDuration(), 0.6, 1e-9);
    EXPECT_EQ(image->size(), (Size{1, 1}));
    EXPECT_EQ(image->posterImage(), image->frameAt(0));
    EXPECT_FALSE(AnimatedImage::withGifData({'G', 'I', 'F', '8', '9', 'a'}));
    EXPECT_FALSE(AnimatedImage::withGifData({}));
}

TEST(AnimatedImage, ViewShowsEachFrameForItsDelayAndLoops) {
    Screen s;
    s.view->setAnimatedImage(AnimatedImage::withGifData(kThreeFrames));
    EXPECT_TRUE(s.view->isAnimating());
    EXPECT_EQ(s.shownRed(), 0xFF);
    struct Step {
        std::chrono::milliseconds after;
        std::size_t frame;
    } steps[] = {{90ms, 0}, {20ms, 1} /* 0.11 s */, {200ms, 2} /* 0.31 s */, {280ms, 2}, {20ms, 0} /* 0.61 s */,
                 {100ms, 1},
                 // A stall of whole loops lands where the clock says.
                 {6000ms, 1}};
    for (const auto& step : steps) {
        s.host.advanceBy(step.after);
        EXPECT_EQ(s.view->currentFrameIndex(), step.frame) << step.after.count();
        EXPECT_EQ(s.view->image(), s.view->animatedImage()->frameAt(step.frame)) << step.after.count();
    }
    EXPECT_EQ(s.host.driver.dump(),
              "Window frame=(0,0,390,844) key\n"
              "  View frame=(0,0,390,844)\n"
              "    AnimatedImageView#gif frame=(0,0,100,100) image=\"bitmap 1x1\" frame=2/3 animating\n");
}

// A picture with a loop count plays that many rounds and rests on its last frame, its link
// stopped; 0 plays for ever. Frames made elsewhere play the same way.
TEST(AnimatedImage, ViewPlaysAsManyRoundsAsTheLoopCountSays) {
    const PictureRef red = AnimatedImage::withGifData(kThreeFrames)->frameAt(0);
    const PictureRef green = AnimatedImage::withGifData(kThreeFrames)->frameAt(1);
    struct Case {
        unsigned loopCount;
        std::chrono::milliseconds after;
        bool playing;
        unsigned loops;
        std::size_t frame;
    };
    const Case cases[] = {
        {0, 1150ms, true, 4, 1},    // 0.25 s a round: 4.6 rounds
        {1, 150ms, true, 0, 1},     // still in its only round
        {1, 300ms, false, 1, 1},    // played once, resting on the last frame
        {2, 450ms, true, 1, 1},     // into the second round
        {2, 1150ms, false, 2, 1},   // two rounds, then rest
        {3, 60000ms, false, 3, 1},  // a long stall cannot play more rounds than asked
    };
    for (const Case& c : cases) {
        Screen s;
        const std::size_t idle = s.host.rt.clock.pendingTimers();
        auto image = AnimatedImage::withFrames({red, green}, {0.1, 0.15}, c.loopCount);
        ASSERT_TRUE(image);
        EXPECT_EQ(image->loopCount(), c.loopCount);
        EXPECT_NEAR(image->loopDuration(), 0.25, 1e-9);
        s.view->setAnimatedImage(image);
        s.host.advanceBy(c.after);
        EXPECT_EQ(s.view->isAnimating(), c.playing) << c.loopCount << " after " << c.after.count();
        EXPECT_EQ(s.view->completedLoops(), c.loops) << c.loopCount << " after " << c.after.count();
        EXPECT_EQ(s.view->currentFrameIndex(), c.frame) << c.loopCount << " after " << c.after.count();
        EXPECT_EQ(s.view->image(), image->frameAt(c.frame)) << c.loopCount;
        if (!c.playing) {
            EXPECT_LT(s.host.rt.clock.pendingTimers(), idle + 1) << "a played-out picture holds no timer";
            // Asked to play again, it starts over from the first frame.
            s.view->startAnimating();
            EXPECT_TRUE(s.view->isAnimating());
            EXPECT_EQ(s.view->currentFrameIndex(), 0u);
            s.host.advanceBy(110ms);
            EXPECT_EQ(s.view->currentFrameIndex(), 1u);
        }
    }
    // Frames with no delay of their own stay a tenth of a second; no frames, no picture.
    EXPECT_DOUBLE_EQ(AnimatedImage::withFrames({red, green}, {0})->delayAt(1), 0.1);
    EXPECT_FALSE(AnimatedImage::withFrames({}, {}));
}

// Hidden, off the window or stopped, the view holds no timer; shown again it goes on from
// the frame it was on.
TEST(AnimatedImage, ViewStopsWhenHiddenOffTheWindowOrStopped) {
    Screen s;
    s.view->setAnimatedImage(AnimatedImage::withGifData(kThreeFrames));
    const std::size_t running = s.host.rt.clock.pendingTimers();
    s.host.advanceBy(150ms);
    ASSERT_EQ(s.view->currentFrameIndex(), 1u);

    struct Case {
        const char* name;
        std::function<void()> stop;
        std::function<void()> resume;
    } cases[] = {
        {"hidden", [&] { s.view->setHidden(true); }, [&] { s.view->setHidden(false); }},
        {"off the window", [&] { s.view->removeFromSuperview(); }, [&] { s.controller->view()->addSubview(s.view); }},
        {"stopped", [&] { s.view->stopAnimating(); }, [&] { s.view->startAnimating(); }},
    };
    for (const auto& c : cases) {
        const std::size_t frame = s.view->currentFrameIndex();
        c.stop();
        EXPECT_FALSE(s.view->isAnimating()) << c.name;
        EXPECT_EQ(s.host.rt.clock.pendingTimers(), running - 1) << c.name;
        s.host.advanceBy(10s);
        EXPECT_EQ(s.view->currentFrameIndex(), frame) << c.name;
        c.resume();
        EXPECT_TRUE(s.view->isAnimating()) << c.name;
        s.host.advanceBy(std::chrono::milliseconds(static_cast<int>(s.view->animatedImage()->delayAt(frame) * 1000) + 5));
        EXPECT_EQ(s.view->currentFrameIndex(), (frame + 1) % 3) << c.name;
    }
}

TEST(AnimatedImage, ViewWaitsForAWindowAndNeverRunsForOneFrame) {
    UITestHost host;
    const std::size_t idle = host.rt.clock.pendingTimers();
    auto view = std::make_shared<AnimatedImageView>();
    view->setAnimatedImage(AnimatedImage::withGifData(kThreeFrames));
    EXPECT_FALSE(view->isAnimating());
    host.advanceBy(1s);
    EXPECT_EQ(view->currentFrameIndex(), 0u);

    auto controller = std::make_shared<ViewController>();
    controller->view()->addSubview(view);
    host.show(controller);
    EXPECT_TRUE(view->isAnimating());

    view->setAnimatedImage(AnimatedImage::withGifData(animatedGif(1, 1, {{0, 0, 1, 1, 1, 10, {0}}})));
    EXPECT_FALSE(view->isAnimating());
    EXPECT_EQ(host.rt.clock.pendingTimers(), idle);
    ASSERT_TRUE(view->image());

    view->setAnimatedImage(nullptr);
    EXPECT_FALSE(view->isAnimating());
}

}  // namespace
}  // namespace qv::platform::ui
