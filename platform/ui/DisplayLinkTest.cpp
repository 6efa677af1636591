/*
 * Steps display links on the test host's virtual clock and counts their callbacks. The tests cover
 * the frame rate and its rounding, the timestamps a callback sees, the absence of timers while a
 * link is stopped, and the release of the callback's captures when it invalidates its own link.
 */
#include "platform/ui/DisplayLink.h"

#include <gtest/gtest.h>

#include <chrono>
#include <vector>

#include "platform/ui/testing/UITestHost.h"

namespace qv::platform::ui {
namespace {

using namespace std::chrono_literals;
using testing::UITestHost;

TEST(DisplayLink, CallsOncePerFrameAtThePreferredRate) {
    struct Case {
        int preferred;
        int perSecond;
    } cases[] = {{0, 60}, {60, 60}, {120, 60}, {30, 30}, {20, 20}, {24, 20} /* 2.5 refreshes round to 3 */, {1, 1}};
    for (const auto& c : cases) {
        // A fresh host for each case starts the clock without an earlier case's link.
        UITestHost host;
        int frames = 0;
        auto link = DisplayLink::create([&](DisplayLink&) { ++frames; });
        link->setPreferredFramesPerSecond(c.preferred);
        host.advanceBy(1s);
        EXPECT_EQ(frames, 0) << c.preferred;  // nothing until it is added
        link->addToRunLoop();
        host.advanceBy(1s);
        EXPECT_EQ(frames, c.perSecond) << c.preferred;
    }
}

TEST(DisplayLink, GivesTheFrameTimesOfTheClock) {
    UITestHost host;
    std::vector<double> stamps;
    auto link = DisplayLink::create([&](DisplayLink& l) {
        stamps.push_back(l.timestamp());
        // Ten a second is six refreshes a frame: 6 / 60 = 0.1 s.
        EXPECT_NEAR(l.targetTimestamp() - l.timestamp(), 0.1, 1e-9);
    });
    link->setPreferredFramesPerSecond(10);
    link->addToRunLoop();
    const double start = host.app.currentMediaTime();
    host.advanceBy(300ms);
    // Frames fall at 100, 200 and 300 ms: the first comes one interval after adding, not at once.
    ASSERT_EQ(stamps.size(), 3u);
    for (std::size_t i = 0; i < stamps.size(); ++i) EXPECT_NEAR(stamps[i], start + 0.1 * static_cast<double>(i + 1), 1e-6) << i;
    EXPECT_DOUBLE_EQ(link->duration(), 1.0 / 60);
}

// Paused, invalidated or dropped, a link holds no timer: an idle screen never wakes the loop.
TEST(DisplayLink, HoldsNoTimerWhilePausedInvalidatedOrDropped) {
    UITestHost host;
    // The host may hold timers of its own, so later counts are compared with this one rather than
    // with zero.
    const std::size_t before = host.rt.clock.pendingTimers();
    int frames = 0;
    auto link = DisplayLink::create([&](DisplayLink&) { ++frames; });
    link->addToRunLoop();
    EXPECT_EQ(host.rt.clock.pendingTimers(), before + 1);

    link->setPaused(true);
    EXPECT_EQ(host.rt.clock.pendingTimers(), before);
    host.advanceBy(1s);
    EXPECT_EQ(frames, 0);

    link->setPaused(false);
    // A tenth of a second holds six refreshes of 1/60 s.
    host.advanceBy(100ms);
    EXPECT_EQ(frames, 6);

    link->invalidate();
    EXPECT_FALSE(link->isValid());
    EXPECT_EQ(host.rt.clock.pendingTimers(), before);
    // Resuming and adding are the two ways to start a timer; both must find the link invalid.
    link->setPaused(true);
    link->setPaused(false);
    link->addToRunLoop();  // an invalidated link stays stopped
    host.advanceBy(1s);
    EXPECT_EQ(frames, 6);
    EXPECT_EQ(host.rt.clock.pendingTimers(), before);

    auto dropped = DisplayLink::create([&](DisplayLink&) { ++frames; });
    dropped->addToRunLoop();
    dropped.reset();
    EXPECT_EQ(host.rt.clock.pendingTimers(), before);
    host.advanceBy(1s);
    EXPECT_EQ(frames, 6);
}

TEST(DisplayLink, ACallbackMayInvalidateItsLinkAndReleasesWhatItHolds) {
    UITestHost host;
    auto owner = std::make_shared<int>(0);
    std::weak_ptr<int> watch = owner;
    int frames = 0;
    auto link = DisplayLink::create([&frames, owner](DisplayLink& l) {
        if (++frames == 3) l.invalidate();
    });
    // Leaves the callback's copy as the only owner. The link itself outlives the check below, so
    // the pointer can expire only because invalidating dropped the callback.
    owner.reset();
    link->addToRunLoop();
    host.advanceBy(1s);
    EXPECT_EQ(frames, 3);
    EXPECT_TRUE(watch.expired());
}

}  // namespace
}  // namespace qv::platform::ui
