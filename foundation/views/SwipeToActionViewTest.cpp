#include "foundation/views/SwipeToActionView.h"

#include <gtest/gtest.h>

#include "platform/ui/testing/UITestHost.h"

namespace qv {
namespace {

using namespace std::chrono_literals;
using ui::testing::UITestHost;

// A 300-point control on a screen: the track is 40 high, the handle travels 300 - 2 x 4 - 32 =
// 260 points, and the action fires beyond 255.
struct Swipe {
    Swipe() {
        host.show(screen);
        control->setFrame({20, 400, 300, 70});
        screen->view()->addSubview(control);
        control->layoutIfNeeded();
    }
    double offset() const { return control->dragHorizontalContstraint()->constant(); }
    // Puts a finger on the handle and moves it by `dx` points across the screen, then by each of
    // `then`, without lifting.
    void press() { ASSERT_TRUE(host.driver.drag(control->dragIconView(), {{16, 16}}, false)); }
    void moveBy(double dx) {
        // The handle moves under the finger: the point in its coordinates shifts by its offset.
        ASSERT_TRUE(host.driver.moveFinger({{16 + dx - offset(), 16}}));
    }
    void drag(std::initializer_list<double> moves, bool lift = true) {
        press();
        for (double dx : moves) moveBy(dx);
        if (lift) {
            ASSERT_TRUE(host.driver.liftFinger());
        }
    }

    UITestHost host;
    std::shared_ptr<ui::ViewController> screen = std::make_shared<ui::ViewController>();
    std::shared_ptr<SwipeToActionView> control = SwipeToActionView::make("Block caller", "Swipe to block");
    int fired = 0;
};

TEST(SwipeToActionView, IsAPillTrackWithItsHandleAtTheStart) {
    Swipe s;
    EXPECT_EQ(s.control->buttonView()->frame(), (ui::Rect{0, 0, 300, 40}));
    EXPECT_EQ(s.control->buttonView()->layer().cornerRadius, 20);
    EXPECT_EQ(s.control->titleLabel()->text(), "Block caller");
    EXPECT_EQ(s.control->titleLabel()->textColor(), ui::Color::systemRed());
    EXPECT_EQ(s.control->subTitleLabel()->text(), "Swipe to block");
    EXPECT_EQ(s.control->subTitleLabel()->alpha(), 0.7);
    EXPECT_EQ(s.control->highlightImageView()->alpha(), 0);
    EXPECT_EQ(s.offset(), 0);
    EXPECT_EQ(s.control->dragHorizontalContstraint()->describe(), "ImageView.centerX = View.centerX");
}

TEST(SwipeToActionView, FiresOnceNearTheEndOrSpringsBack) {
    struct Case {
        double to;
        bool fires;
        double rests;  // the handle's offset after the lift has settled
    };
    for (const Case& c : {Case{250, false, 0}, Case{256, true, 256}, Case{400, true, 260}}) {
        SCOPED_TRACE(c.to);
        Swipe s;
        s.control->setActionHandler([&s] { ++s.fired; });
        s.drag({20, c.to / 2, c.to}, false);
        EXPECT_EQ(s.fired, c.fires ? 1 : 0);
        s.moveBy(c.to + 2);  // the finger keeps moving: it never fires twice
        ASSERT_TRUE(s.host.driver.liftFinger());
        EXPECT_EQ(s.fired, c.fires ? 1 : 0);
        EXPECT_TRUE(s.control->dragIconView()->transform().isIdentity());
        const auto& last = s.host.app.viewAnimations().back();
        if (c.fires) {
            EXPECT_FALSE(s.control->actionHandler());
            EXPECT_EQ(last.delay, 0.3);  // popped to 1.05, then shrinking and fading
            EXPECT_EQ(s.control->transform(), ui::AffineTransform::scale(0.3, 0.3));
            EXPECT_EQ(s.control->alpha(), 0);
            EXPECT_EQ(s.offset(), std::min(c.to + 2, 260.0));  // spent: no spring back
        } else {
            EXPECT_EQ(last.duration, 0.2);
            EXPECT_EQ(s.offset(), c.rests);
        }
    }
}

TEST(SwipeToActionView, NeverGoesLeftOfItsStart) {
    Swipe s;
    s.control->setActionHandler([&s] { ++s.fired; });
    s.drag({-20, -60}, false);
    EXPECT_EQ(s.offset(), 0);
    s.moveBy(50);
    s.moveBy(-10);  // back left of the start: the handle stays where it was
    EXPECT_EQ(s.offset(), 50);
    ASSERT_TRUE(s.host.driver.liftFinger());
    EXPECT_EQ(s.offset(), 0);

    // Without an action the handle follows but does not come back.
    s.control->setActionHandler({});
    s.drag({20, 100});
    EXPECT_EQ(s.offset(), 100);
    EXPECT_EQ(s.fired, 0);
}

TEST(SwipeToActionView, TheGlowSweepsUntilStoppedAndReturnsWithTheApp) {
    Swipe s;
    const auto glows = [&] {
        int count = 0;
        for (const auto& a : s.host.app.viewAnimations()) count += a.kind == ui::Application::ViewAnimation::Kind::Keyframes;
        return count;
    };
    s.control->startHighlightAnimation();
    EXPECT_TRUE(s.control->isAnimated());
    EXPECT_EQ(glows(), 0);  // on the next turn of the main queue
    s.host.settle();
    ASSERT_EQ(glows(), 1);
    const auto& glow = s.host.app.viewAnimations().back();
    EXPECT_EQ(glow.duration, 2.5);
    EXPECT_EQ(glow.options, ui::AnimationOptionRepeat);
    using Keyframe = ui::Application::ViewAnimation::Keyframe;
    EXPECT_EQ(glow.keyframes, (std::vector<Keyframe>{{0, 0.1}, {0.9, 0.1}, {0, 1}}));
    EXPECT_EQ(s.control->highlightImageView()->center().x, 300);

    s.host.rt.center.post(ui::Application::willEnterForegroundNotification);
    s.host.settle();
    EXPECT_EQ(glows(), 2);
    s.control->stopHighlightAnimation();
    s.host.rt.center.post(ui::Application::willEnterForegroundNotification);
    s.host.settle();
    EXPECT_EQ(glows(), 2);

    // Off screen, a running glow waits.
    s.control->startHighlightAnimation();
    s.host.settle();
    s.control->removeFromSuperview();
    s.host.rt.center.post(ui::Application::willEnterForegroundNotification);
    s.host.settle();
    EXPECT_EQ(glows(), 3);
}

}  // namespace
}  // namespace qv
