#include <sys/syscall.h>
#include <sys/timerfd.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/RealClock.h"
#include "platform/RunLoop.h"
#include "platform/VirtualClock.h"

namespace {
// Every move of a kernel timer by the thread that makes it: the run loop keeps its timers on one
// timerfd, and a loop run by the test's own thread moves it from there.
thread_local int timerSettings = 0;
}  // namespace

extern "C" int timerfd_settime(int fd, int flags, const struct itimerspec* value, struct itimerspec* old) noexcept {
    ++timerSettings;
    return static_cast<int>(::syscall(SYS_timerfd_settime, fd, flags, value, old));
}

namespace qv::platform {
namespace {

using namespace std::chrono_literals;

TEST(VirtualClock, FiresTimersInDueOrderAtTheirOwnTime) {
    VirtualClock clock;
    std::vector<std::string> fired;
    auto record = [&](std::string name) {
        return [&, name] { fired.push_back(name + "@" + std::to_string((clock.now().time_since_epoch() / 1ms))); };
    };
    auto late = clock.schedule(300ms, record("late"));
    auto early = clock.schedule(100ms, record("early"));
    auto tie1 = clock.schedule(200ms, record("tie1"));
    auto tie2 = clock.schedule(200ms, record("tie2"));

    clock.advanceBy(199ms);
    EXPECT_EQ(fired, (std::vector<std::string>{"early@100"}));
    clock.advanceBy(1s);
    EXPECT_EQ(fired, (std::vector<std::string>{"early@100", "tie1@200", "tie2@200", "late@300"}));
    EXPECT_EQ(clock.now().time_since_epoch(), 1199ms);
    EXPECT_FALSE(late.isActive());
}

TEST(VirtualClock, CancelledOrReleasedTimersNeverFireAndDropTheirTask) {
    VirtualClock clock;
    auto captured = std::make_shared<int>(0);
    bool fired = false;
    auto cancelled = clock.schedule(1s, [&fired, captured] { fired = true; });
    {
        auto released = clock.schedule(1s, [&fired, captured] { fired = true; });
    }
    cancelled.cancel();
    EXPECT_EQ(captured.use_count(), 1);  // both tasks and their captures are gone
    EXPECT_EQ(clock.pendingTimers(), 0u);
    clock.advanceBy(2s);
    EXPECT_FALSE(fired);
}

TEST(VirtualClock, TimerScheduledByATimerFiresWithinTheSameAdvance) {
    VirtualClock clock;
    std::vector<int> at;
    TimerHandle second;
    auto first = clock.schedule(1s, [&] {
        at.push_back(1);
        second = clock.schedule(1s, [&] { at.push_back(2); });
    });
    clock.advanceBy(2s);
    EXPECT_EQ(at, (std::vector<int>{1, 2}));
}

TEST(VirtualClock, RunsPostedMainQueueWorkBetweenTimers) {
    RunLoop loop;
    VirtualClock clock(&loop);
    std::vector<std::string> order;
    auto timer = clock.schedule(1s, [&] {
        order.push_back("timer");
        loop.async([&] { order.push_back("posted by timer"); });
    });
    auto later = clock.schedule(2s, [&] { order.push_back("later"); });
    loop.async([&] { order.push_back("posted first"); });
    clock.advanceBy(3s);
    EXPECT_EQ(order, (std::vector<std::string>{"posted first", "timer", "posted by timer", "later"}));
}

TEST(VirtualClock, WallTimeMovesWithVirtualTime) {
    VirtualClock clock;
    const auto start = clock.wallNow();
    EXPECT_EQ(start, VirtualClock::defaultStart());
    clock.advanceBy(90s);
    EXPECT_EQ(clock.wallNow() - start, 90s);
}

TEST(Clock, RepeatingTimerKeepsItsPeriodUntilCancelled) {
    VirtualClock clock;
    std::vector<long> ticks;
    auto timer = clock.scheduleRepeating(500ms, [&] { ticks.push_back(clock.now().time_since_epoch() / 1ms); });
    clock.advanceBy(1600ms);
    EXPECT_EQ(ticks, (std::vector<long>{500, 1000, 1500}));
    timer.cancel();
    clock.advanceBy(2s);
    EXPECT_EQ(ticks.size(), 3u);
}

TEST(Clock, RepeatingTimerMayCancelItselfWhileRunning) {
    VirtualClock clock;
    int runs = 0;
    TimerHandle timer;
    timer = clock.scheduleRepeating(1s, [&] {
        if (++runs == 2) timer.cancel();
    });
    clock.advanceBy(10s);
    EXPECT_EQ(runs, 2);
    EXPECT_EQ(clock.pendingTimers(), 0u);
}

TEST(Clock, RunAfterFiresWithoutAHandle) {
    VirtualClock clock;
    bool fired = false;
    clock.runAfter(5s, [&] { fired = true; });
    clock.advanceBy(4999ms);
    EXPECT_FALSE(fired);
    clock.advanceBy(1ms);
    EXPECT_TRUE(fired);
}

TEST(Clock, SecondsConvertsFractions) {
    EXPECT_EQ(seconds(0.3), 300ms);
    EXPECT_EQ(seconds(8.1), 8100ms);
}

// The real clock on a real loop: a short timer fires and a cancelled one does not. Bounded by
// a guard timer, so a broken clock fails instead of hanging.
TEST(RealClock, FiresOnTheRunLoop) {
    RunLoop loop;
    RealClock clock(loop);
    bool fired = false;
    bool cancelledFired = false;
    auto cancelled = clock.schedule(1ms, [&] { cancelledFired = true; });
    cancelled.cancel();
    auto timer = clock.schedule(2ms, [&] {
        fired = true;
        loop.stop();
    });
    auto guard = clock.schedule(10s, [&] { loop.stop(); });
    loop.run();
    EXPECT_TRUE(fired);
    EXPECT_FALSE(cancelledFired);
}

// Each firing makes the loop move its kernel timer to the next due timer; a repeating timer on
// the real clock has its next period scheduled already, so scheduling the one after it moves
// nothing: about one move per tick, where a clock that schedules one period at a time moves it
// twice per tick (to the guard, then to the new period). The moves are counted against the ticks
// that fired, on the loop's own thread only, with room for the odd early wake-up a loaded machine
// gives (the loop then moves the timer again without a tick); two moves a tick stay well above
// it. Bounded by a guard timer, as above.
TEST(RealClock, RepeatingTimerMovesTheKernelTimerOncePerPeriod) {
    constexpr int kCountedTicks = 40;
    RunLoop loop;
    RealClock clock(loop);
    auto guard = clock.schedule(10s, [&] { loop.stop(); });
    int ticks = 0;
    int settingsAtSecondTick = 0;
    int settingsOverCountedTicks = -1;
    auto timer = clock.scheduleRepeating(5ms, [&] {
        ++ticks;
        if (ticks == 2) settingsAtSecondTick = timerSettings;
        if (ticks == 2 + kCountedTicks) {
            settingsOverCountedTicks = timerSettings - settingsAtSecondTick;
            loop.stop();
        }
    });
    loop.run();
    ASSERT_EQ(ticks, 2 + kCountedTicks);
    EXPECT_GE(settingsOverCountedTicks, 1);
    EXPECT_LE(settingsOverCountedTicks, kCountedTicks + kCountedTicks / 4);

    // Cancelled, none of its scheduled periods fires.
    timer.cancel();
    auto stop = clock.schedule(30ms, [&] { loop.stop(); });
    loop.run();
    EXPECT_EQ(ticks, 2 + kCountedTicks);
}

}  // namespace
}  // namespace qv::platform
