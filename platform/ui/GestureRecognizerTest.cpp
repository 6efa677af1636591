/*
 * Drives tap, long press, pan and swipe recognisers on a view and checks which states their
 * actions see and which touches still reach the view. Most tests build a `Fixture`, send touches
 * through the host's driver, or straight to the window where they choose the phases themselves,
 * and move time on with `advanceBy`. The actions push each state into a vector owned by the test,
 * so the order of the transitions is compared as well as the outcome. The last test sets up its
 * own run loop and real clock instead of the fixture.
 */
#include "platform/ui/GestureRecognizer.h"

#include <gtest/gtest.h>

#include <boost/asio/io_context.hpp>

#include "platform/RealClock.h"
#include "platform/testing/RunLoopWait.h"
#include "platform/ui/Button.h"
#include "platform/ui/testing/UITestHost.h"

namespace qv::platform::ui {
namespace {

using testing::UITestHost;
using State = GestureRecognizer::State;

// A screen with one square view that counts the touches it is given.
class TouchCounter : public View {
public:
    void touchesEnded(const Touch&) override { ++ended; }
    void touchesCancelled(const Touch&) override { ++cancelled; }
    int ended = 0;
    int cancelled = 0;
};

// Puts the 200 by 200 pad at the origin of a shown screen. `host` and `pad` are members with
// initialisers, so both exist before the constructor's body uses them.
struct Fixture {
    Fixture() {
        auto screen = std::make_shared<ViewController>();
        host.show(screen);
        pad->setFrame({0, 0, 200, 200});
        pad->setAccessibilityIdentifier("pad");
        screen->view()->addSubview(pad);
    }
    // The states the recogniser's actions saw.
    template <typename R>
    std::shared_ptr<R> add(std::vector<State>& seen) {
        // The state is read inside the action, at the moment of the transition. `seen` is captured
        // by reference, so the vector must be alive whenever an action runs.
        auto r = std::make_shared<R>([&seen](GestureRecognizer& g) { seen.push_back(g.state()); });
        pad->addGestureRecognizer(r);
        return r;
    }

    UITestHost host;
    std::shared_ptr<TouchCounter> pad = std::make_shared<TouchCounter>();
};

TEST(GestureRecognizer, LongPressBeginsAfterItsMinimumDurationOnTheClock) {
    struct Case {
        double held;
        std::vector<State> seen;
        int viewEnded;
    };
    const Case cases[] = {
        {0.49, {}, 1},                            // too short: the view gets its tap
        {0.5, {State::Began, State::Ended}, 0},   // recognised: the view's touch is cancelled
        {2.0, {State::Began, State::Ended}, 0},
    };
    // A new fixture for each case starts the touch counts at zero and leaves no timer from the
    // case before.
    for (const Case& c : cases) {
        Fixture f;
        std::vector<State> seen;
        auto press = f.add<LongPressGestureRecognizer>(seen);
        ASSERT_TRUE(f.host.driver.longPress("pad", c.held));
        EXPECT_EQ(seen, c.seen) << c.held;
        EXPECT_EQ(f.pad->ended, c.viewEnded) << c.held;
        // The view hears of the end of its one touch exactly once, as ended or as cancelled, so
        // the two counts add up to 1.
        EXPECT_EQ(f.pad->cancelled, 1 - c.viewEnded) << c.held;
    }
}

TEST(GestureRecognizer, LongPressFailsWhenTheFingerWandersAndIsCancelledWithTheTouch) {
    Fixture f;
    std::vector<State> seen;
    auto press = f.add<LongPressGestureRecognizer>(seen);
    auto window = f.pad->window();
    window->sendTouch(Touch{f.pad, {100, 100}, Touch::Phase::Began});
    window->sendTouch(Touch{f.pad, {100, 115}, Touch::Phase::Moved});  // beyond the allowed 10 points
    // Twice the default half second passes with the finger still down, so a press that had kept
    // its timer after the 15 point move would begin here.
    f.host.advanceBy(std::chrono::seconds(1));
    window->sendTouch(Touch{f.pad, {100, 115}, Touch::Phase::Ended});
    EXPECT_EQ(press->state(), State::Failed);
    EXPECT_TRUE(seen.empty());

    // A second sequence on the same recogniser shows that a failure lasts only until the next
    // touch. `seen` is still empty at this point, so the states compared below all come from this
    // press.
    window->sendTouch(Touch{f.pad, {100, 100}, Touch::Phase::Began});
    f.host.advanceBy(std::chrono::milliseconds(600));
    window->sendTouch(Touch{f.pad, {100, 100}, Touch::Phase::Cancelled});
    EXPECT_EQ(seen, (std::vector<State>{State::Began, State::Cancelled}));
}

TEST(GestureRecognizer, TapAndLongPressShareATouchButOnlyOneWins) {
    Fixture f;
    std::vector<State> taps;
    std::vector<State> presses;
    f.add<TapGestureRecognizer>(taps);
    f.add<LongPressGestureRecognizer>(presses);
    ASSERT_TRUE(f.host.driver.tap("pad"));
    EXPECT_EQ(taps, std::vector<State>{State::Ended});
    EXPECT_TRUE(presses.empty());
    ASSERT_TRUE(f.host.driver.longPress("pad"));
    // The count is still the 1 from the first tap: lifting the finger after a recognised press is
    // not taken for another tap.
    EXPECT_EQ(taps.size(), 1u);
    EXPECT_EQ(presses, (std::vector<State>{State::Began, State::Ended}));
}

TEST(GestureRecognizer, DoubleTapNeedsTwoQuickTaps) {
    Fixture f;
    std::vector<State> seen;
    auto doubleTap = f.add<TapGestureRecognizer>(seen);
    doubleTap->setNumberOfTapsRequired(2);
    ASSERT_TRUE(f.host.driver.tap("pad"));
    f.host.advanceBy(std::chrono::milliseconds(500));  // too slow: starts over
    ASSERT_TRUE(f.host.driver.tap("pad"));
    EXPECT_TRUE(seen.empty());
    // The late second tap counts as the first of a new pair, and the third, 200 ms after it,
    // completes that pair. Three taps therefore give one `Ended`.
    f.host.advanceBy(std::chrono::milliseconds(200));
    ASSERT_TRUE(f.host.driver.tap("pad"));
    EXPECT_EQ(seen, std::vector<State>{State::Ended});
}

TEST(GestureRecognizer, ASingleTapWaitsForTheDoubleTapToFail) {
    struct Case {
        const char* name;
        // An empty list means a single tap. {200, 100} means three taps: the first two make the
        // double tap, and the third opens a new wait that runs out, which lets one single tap
        // through.
        std::vector<int> gapsMs;  // before each tap after the first
        int singles;
        int doubles;
    };
    const Case cases[] = {
        {"one tap: the single tap after the double tap gave up", {}, 1, 0},
        {"two quick taps: only the double tap", {200}, 0, 1},
        {"two slow taps: two single taps", {500}, 2, 0},
        {"three quick taps: a double tap, then a single", {200, 100}, 1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Fixture f;
        int singles = 0;
        int doubles = 0;
        auto single = std::make_shared<TapGestureRecognizer>([&](GestureRecognizer&) { ++singles; });
        auto twice = std::make_shared<TapGestureRecognizer>([&](GestureRecognizer&) { ++doubles; });
        twice->setNumberOfTapsRequired(2);
        // Both recognisers see the same taps; this link is what holds the single one back. Without
        // it the first tap would count as a single at once and the check for 0 below would fail.
        single->requireGestureRecognizerToFail(twice);
        f.pad->addGestureRecognizer(single);
        f.pad->addGestureRecognizer(twice);
        ASSERT_TRUE(f.host.driver.tap("pad"));
        // Nothing is decided while a second tap may still come.
        EXPECT_EQ(singles, 0);
        for (int gap : c.gapsMs) {
            f.host.advanceBy(std::chrono::milliseconds(gap));
            ASSERT_TRUE(f.host.driver.tap("pad"));
        }
        // Lets the wait for another tap run out after the last one, so a single tap still held
        // back is delivered before the counts are compared.
        f.host.advanceBy(std::chrono::seconds(1));
        EXPECT_EQ(singles, c.singles);
        EXPECT_EQ(doubles, c.doubles);
    }
}

TEST(GestureRecognizer, PanFollowsTheFingerAndSwipesNeedTheirDirection) {
    Fixture f;
    std::vector<State> pans;
    std::vector<State> lefts;
    auto pan = f.add<PanGestureRecognizer>(pans);
    // With the default of true the recognised pan would cancel the pad's touch, and `ended` would
    // stay 0 below.
    pan->setCancelsTouchesInView(false);
    auto left = f.add<SwipeGestureRecognizer>(lefts);
    left->setDirection(SwipeGestureRecognizer::Left);
    // The first move of 25 points already passes the pan's 10, so it gives `Began`, the other
    // three give `Changed` and the lift gives `Ended`.
    ASSERT_TRUE(f.host.driver.swipe("pad", Driver::Direction::Right));
    // 100 points in four moves of 25 over 25 ms each: 1000 points per second.
    EXPECT_EQ(pans, (std::vector<State>{State::Began, State::Changed, State::Changed, State::Changed, State::Ended}));
    EXPECT_EQ(pan->translation(), (Point{100, 0}));
    EXPECT_DOUBLE_EQ(pan->velocity().x, 1000);
    EXPECT_EQ(left->state(), State::Failed);
    EXPECT_EQ(f.pad->ended, 1);  // the pan lets the view see its touches

    // Alone, the swipe recognises a stroke its way (with the pan it would lose to the pan).
    f.pad->removeGestureRecognizer(*pan);
    ASSERT_TRUE(f.host.driver.swipe("pad", Driver::Direction::Left));
    EXPECT_EQ(lefts, std::vector<State>{State::Ended});
}

TEST(GestureRecognizer, ADragFollowsItsPathAndMayKeepTheFingerDown) {
    Fixture f;
    std::vector<State> pans;
    auto pan = f.add<PanGestureRecognizer>(pans);
    // The pad sits 50 points in, so translations read the same in its coordinates and the
    // window's; a view offset from it measures from its own origin.
    f.pad->setFrame({50, 50, 200, 200});
    auto inner = std::make_shared<View>(Rect{20, 30, 10, 10});
    f.pad->addSubview(inner);
    // The path is in the pad's coordinates and its first point is where the finger goes down. The
    // step of 20 points begins the pan and the next one changes it; the final false keeps the
    // finger down, so there is no `Ended` yet. The last point lies above the pad, and the pan goes
    // on following it.
    ASSERT_TRUE(f.host.driver.drag(f.pad, {{10, 10}, {30, 10}, {60, -20}}, false));
    EXPECT_EQ(pans, (std::vector<State>{State::Began, State::Changed}));
    EXPECT_EQ(pan->translationIn(f.pad.get()), (Point{50, -30}));
    // A translation is a difference of two points, so the inner view's offset cancels out: (40,
    // -50) minus (-10, -20) is again (50, -30).
    EXPECT_EQ(pan->translationIn(inner.get()), (Point{50, -30}));
    EXPECT_EQ(pan->locationIn(f.pad.get()), (Point{60, -20}));
    ASSERT_TRUE(f.host.driver.moveFinger({{60, 20}}));
    // Still measured from the first touch at (10, 10), not from the last move: (60, 20) minus (10,
    // 10).
    EXPECT_EQ(pan->translationIn(f.pad.get()), (Point{50, 10}));
    EXPECT_FALSE(f.host.driver.tap("pad"));  // the finger is still down
    EXPECT_EQ(f.host.driver.lastError(), "a finger is still down");
    ASSERT_TRUE(f.host.driver.liftFinger());
    EXPECT_EQ(pans.back(), State::Ended);
    // With no finger down there is nothing to lift or move, and a drag without points has nowhere
    // to start; the driver reports each as false.
    EXPECT_FALSE(f.host.driver.liftFinger());
    EXPECT_FALSE(f.host.driver.moveFinger({{1, 1}}));
    EXPECT_FALSE(f.host.driver.drag(f.pad, {}));
}

TEST(GestureRecognizer, ControlsKeepTheirTapsFromTheirAncestorsRecognisers) {
    Fixture f;
    std::vector<State> taps;
    f.add<TapGestureRecognizer>(taps);
    auto button = std::make_shared<Button>();
    button->setTitle("Go", ControlStateNormal);
    button->setFrame({10, 10, 60, 44});
    int pressed = 0;
    button->addAction(ControlEventTouchUpInside, [&](Control&) { ++pressed; });
    f.pad->addSubview(button);
    // The button is found by its title. It lies inside the pad, so the pad's tap recogniser would
    // be a candidate for this touch too.
    ASSERT_TRUE(f.host.driver.tap("Go"));
    EXPECT_EQ(pressed, 1);
    EXPECT_TRUE(taps.empty());
}

// Real time: the long press waits on the loop's real clock, no virtual time involved.
TEST(GestureRecognizer, LongPressOnTheRealClock) {
    // Each object is built from those above it, and destruction runs in reverse, so the
    // application goes before the loop and clock it was given. It is made current before the
    // window and screen are created.
    platform::RunLoop loop;
    platform::RealClock clock(loop);
    platform::NotificationCenter center(loop);
    platform::SeededRandom random{7};
    platform::Runtime runtime{loop, clock, center, random};
    Application app(runtime);
    app.makeCurrent();
    auto window = std::make_shared<Window>();
    auto screen = std::make_shared<ViewController>();
    window->setRootViewController(screen);
    window->makeKeyAndVisible();
    bool began = false;
    auto press = std::make_shared<LongPressGestureRecognizer>([&](GestureRecognizer& g) {
        if (g.state() == State::Began) began = true;
    });
    press->setMinimumPressDuration(0.05);
    screen->view()->addGestureRecognizer(press);

    // Taken before the touch is sent, so the measured time covers the whole press.
    const auto start = std::chrono::steady_clock::now();
    window->sendTouch(Touch{screen->view(), {10, 10}, Touch::Phase::Began});
    // The five seconds are only a limit for a press that does not begin; the loop stops as soon as
    // `began` is set.
    ASSERT_TRUE(platform::testing::runLoopUntil(loop, [&] { return began; }, std::chrono::seconds(5)));
    // Only the lower bound is checked, since a busy machine may run the timer late but it must not
    // fire early.
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(50));
    window->sendTouch(Touch{screen->view(), {10, 10}, Touch::Phase::Ended});
    EXPECT_EQ(press->state(), State::Ended);
}

}  // namespace
}  // namespace qv::platform::ui
