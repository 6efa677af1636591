/*
 * Checks debounce, throttle, watch and poll by the exact virtual millisecond at which their blocks
 * run. Most tests schedule blocks that append a label with the current time to a list, move the
 * test clock forward by hand, and compare the whole list, so a missing, extra, early or misordered
 * run shows up. Two tests leave that pattern: one cancels from a second thread and must serve the
 * main queue meanwhile, and one polls on the real clock.
 */
#include "foundation/NamedTimers.h"

#include <atomic>
#include <cmath>
#include <cstdio>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/RealClock.h"
#include "platform/testing/RunLoopWait.h"
#include "platform/testing/TestRuntime.h"

namespace qv {
namespace {

using namespace std::chrono_literals;

// `rt` must stay ahead of `timers`: members are built in declaration order, and `timers` is
// constructed from `rt.runtime`.
struct NamedTimersTest : ::testing::Test {
    platform::testing::TestRuntime rt;
    NamedTimers timers{rt.runtime};
    std::vector<std::string> ran;

    // Milliseconds of virtual time since the test started.
    long long nowMs() const { return rt.clock.now().time_since_epoch() / 1ms; }
    // The time is read when the block runs, not when it is made, so a block recorded at 0 ms with
    // a 0.4 s delay yields "label@400". It captures `this`, so it must not run once the fixture is
    // gone.
    NamedTimers::Block record(std::string label) {
        return [this, label] { ran.push_back(label + "@" + std::to_string(nowMs())); };
    }
};

TEST_F(NamedTimersTest, DebounceRunsOnlyTheLastBlockOfABurstPerName) {
    // Three calls 0.1 s apart with 0.4 s: only the third runs, 0.4 s after it. Another name
    // called in the middle of the burst keeps its own slot.
    timers.debounce("a", 0.4, record("a1"));
    rt.advanceBy(100ms);
    timers.debounce("a", 0.4, record("a2"));
    timers.debounce("b", 0.4, record("b1"));
    rt.advanceBy(100ms);
    timers.debounce("a", 0.4, record("a3"));
    rt.advanceBy(2s);
    // b1 was set at 100 ms and falls due at 500; a3 was set at 200 ms and falls due at 600. Runs
    // of a1 at 400 or a2 at 500 would appear here if a later call did not replace the pending one.
    EXPECT_EQ(ran, (std::vector<std::string>{"b1@500", "a3@600"}));
}

TEST_F(NamedTimersTest, DebounceRunsAtTheLastCallsDelayWhetherLongerOrShorterThanBefore) {
    // A longer delay than the pending one moves the run later; a shorter one brings it forward.
    timers.debounce("longer", 0.2, record("l1"));
    timers.debounce("shorter", 1.0, record("s1"));
    rt.advanceBy(100ms);
    timers.debounce("longer", 1.0, record("l2"));
    timers.debounce("shorter", 0.2, record("s2"));
    rt.advanceBy(150ms);
    // The clock stands at 250 ms. l1 was due at 200, so an empty list shows that the longer call
    // replaced it; s2, set at 100 ms with 0.2 s, is due at 300.
    EXPECT_TRUE(ran.empty());
    rt.advanceBy(50ms);
    EXPECT_EQ(ran, (std::vector<std::string>{"s2@300"}));
    rt.advanceBy(2s);
    // s1 was due at 1000 and stays absent, so bringing a run forward also drops the old one. l2
    // runs at 100 + 1000 ms.
    EXPECT_EQ(ran, (std::vector<std::string>{"s2@300", "l2@1100"}));
}

TEST_F(NamedTimersTest, CancelDebounceDropsOnlyThatName) {
    timers.debounce("a", 0.4, record("a"));
    timers.debounce("b", 0.4, record("b"));
    timers.cancelDebounce("a");
    timers.cancelDebounce("never.scheduled");
    rt.advanceBy(1s);
    EXPECT_EQ(ran, (std::vector<std::string>{"b@400"}));
}

TEST_F(NamedTimersTest, CancelDebounceFromAnotherThreadWaitsForTheMainQueue) {
    timers.debounce("a", 0.4, record("a"));
    // Written by the worker and polled by this thread, hence atomic.
    std::atomic<bool> done{false};
    std::thread worker([&] {
        timers.cancelDebounce("a");
        done = true;
    });
    // The worker waits for the main queue: serve it until the worker is through (bounded).
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (!done && std::chrono::steady_clock::now() < deadline) rt.loop.runPending();
    // Joining before serving the loop would deadlock: the worker would wait for the main queue
    // while this thread waited for the worker.
    worker.join();
    ASSERT_TRUE(done);
    // The only advance in this test, so the block due at 400 ms was still pending when the cancel
    // reached it.
    rt.advanceBy(1s);
    EXPECT_TRUE(ran.empty());
}

TEST_F(NamedTimersTest, DebounceBlockMayScheduleItsNameAgain) {
    // The name is debounced again from inside its own running block, and finishing that block must
    // not wipe out the new entry. The second run comes at 400 + 400 ms, within the same
    // `advanceBy`.
    timers.debounce("a", 0.4, [this] {
        ran.push_back("first@" + std::to_string(nowMs()));
        timers.debounce("a", 0.4, record("again"));
    });
    rt.advanceBy(2s);
    EXPECT_EQ(ran, (std::vector<std::string>{"first@400", "again@800"}));
}

TEST_F(NamedTimersTest, ThrottleRunsTheFirstBlockAtTheEndOfTheWindowAndLosesTheRest) {
    EXPECT_FALSE(timers.isThrottling("t"));
    timers.throttle("t", 1.0, record("first"));
    rt.advanceBy(100ms);
    EXPECT_TRUE(timers.isThrottling("t"));
    EXPECT_FALSE(timers.isThrottling("other"));
    timers.throttle("t", 1.0, record("second"));
    timers.throttle("other", 1.0, record("other"));
    // The clock is now exactly at 1000 ms, the end of the window for "t": its block has run and
    // the name is already free, while "other", opened at 100 ms, stays throttled until 1100.
    rt.advanceBy(900ms);
    EXPECT_EQ(ran, (std::vector<std::string>{"first@1000"}));
    EXPECT_FALSE(timers.isThrottling("t"));
    EXPECT_TRUE(timers.isThrottling("other"));
    timers.throttle("t", 1.0, record("third"));  // the window is over: accepted again
    rt.advanceBy(5s);
    EXPECT_EQ(ran, (std::vector<std::string>{"first@1000", "other@1100", "third@2000"}));
}

TEST(NamedTimers, WatchFailsUnlessEndedInTime) {
    struct Case {
        const char* name;
        bool restart;            // a second watchBegin 0.5 s into the first
        bool endAfterOneSecond;  // watchEnd 1 s after the start
        std::vector<std::string> expected;
    };
    // The watch starts at 0 ms and expires at 1500. A restart at 500 ms moves expiry to 2000 and
    // swaps the block too, so "first" must not appear. `watchEnd` comes at 1000 ms, ahead of both
    // deadlines.
    const Case cases[] = {
        {"expires", false, false, {"first@1500"}},
        {"ended in time", false, true, {}},
        {"restarted", true, false, {"second@2000"}},
        {"restarted then ended", true, true, {}},
    };
    for (const auto& c : cases) {
        // A new runtime for each case starts the clock at zero again, so the expected times hold
        // for every row.
        platform::testing::TestRuntime local;
        NamedTimers named(local.runtime);
        std::vector<std::string> seen;
        auto at = [&](std::string label) {
            // `label` is copied because the parameter is gone once `at` returns; the list and the
            // clock outlive the block and are taken by reference.
            return [&, label] {
                seen.push_back(label + "@" + std::to_string(local.clock.now().time_since_epoch() / 1ms));
            };
        };
        named.watchBegin("w", 1.5, at("first"));
        local.advanceBy(500ms);
        if (c.restart) named.watchBegin("w", 1.5, at("second"));
        local.advanceBy(500ms);
        if (c.endAfterOneSecond) named.watchEnd("w");
        local.advanceBy(5s);
        EXPECT_EQ(seen, c.expected) << c.name;
    }
}

TEST_F(NamedTimersTest, WatchEndWithoutAWatchDoesNothing) {
    timers.watchBegin("w", 1.0, record("w"));
    // Ending a name that has no watch must leave the running watch "w" alone.
    timers.watchEnd("unknown");
    rt.advanceBy(1s);
    EXPECT_EQ(ran, (std::vector<std::string>{"w@1000"}));
}

TEST(NamedTimers, PollChecksEveryTickUntilItPassesOrTheLimitIsPassed) {
    struct Case {
        const char* name;
        double passAt;  // the first elapsed time at which the check passes; 0: never
        std::vector<std::string> expected;
    };
    const Case cases[] = {
        // A check at the limit itself still counts; the failure comes at the tick after it.
        {"never passes", 0, {"check 0.5@500", "check 1.0@1000", "failed@1500"}},
        {"passes at the limit", 1.0, {"check 0.5@500", "check 1.0@1000", "done@1000"}},
        {"passes on the first tick", 0.5, {"check 0.5@500", "done@500"}},
    };
    for (const auto& c : cases) {
        platform::testing::TestRuntime rt;
        NamedTimers timers(rt.runtime);
        std::vector<std::string> seen;
        auto stamp = [&] { return "@" + std::to_string(rt.clock.now().time_since_epoch() / 1ms); };
        auto check = [&](double elapsed) {
            char text[32];
            std::snprintf(text, sizeof text, "check %.1f", elapsed);
            seen.push_back(text + stamp());
            // Without the test for zero, a `passAt` of 0 would pass on the first tick, as every
            // elapsed time is at least 0.
            return c.passAt > 0 && elapsed >= c.passAt;
        };
        timers.poll(0.5, 1.0, check, [&] { seen.push_back("done" + stamp()); },
                    [&] { seen.push_back("failed" + stamp()); });
        // Runs far beyond the limit, so a check or a second outcome after the poll has ended would
        // land in the list.
        rt.advanceBy(5s);
        EXPECT_EQ(seen, c.expected) << c.name;
        EXPECT_EQ(rt.clock.pendingTimers(), 0u) << c.name;  // the polling timer is gone
    }
}

TEST_F(NamedTimersTest, PollWithoutCompletionOrFailedBlockJustStops) {
    int checks = 0;
    // Both outcome blocks are left out, so passing the limit must end the poll with nothing to
    // call.
    timers.poll(0.3, 1.0, [&](double) { ++checks; return false; });
    rt.advanceBy(5s);
    EXPECT_EQ(checks, 3);  // 0.3, 0.6, 0.9; the tick at 1.2 passes the limit
    EXPECT_EQ(rt.clock.pendingTimers(), 0u);
}

TEST_F(NamedTimersTest, PollFloorsTicksThatCouldNotAdvance) {
    // NaN compares false with everything, so a floor that only asks whether the tick is too small
    // would let it through.
    for (double tick : {0.0, -1.0, std::nan("")}) {
        std::vector<int64_t> checks;
        bool failed = false;
        timers.poll(
            tick, 0.05,
            [&](double) {
                checks.push_back(rt.clock.now().time_since_epoch() / 1ms);
                return false;
            },
            {}, [&] { failed = true; });
        // Each round leaves the clock 1 s further on, so the first check is measured from this
        // round's start: 10 ms, then 1010, then 2010.
        const int64_t start = rt.clock.now().time_since_epoch() / 1ms;
        rt.advanceBy(1s);
        // With ticks raised to 10 ms and a limit of 50 ms, checks come at 10, 20, 30, 40 and 50;
        // the tick at 60 reports failure.
        ASSERT_EQ(checks.size(), 5u) << tick;
        EXPECT_EQ(checks.front(), start + 10) << tick;
        EXPECT_TRUE(failed) << tick;
        EXPECT_EQ(rt.clock.pendingTimers(), 0u) << tick;
    }
}

// On the real clock, a zero tick still ends at its limit.
TEST(NamedTimersRealClock, PollWithAZeroTickReachesItsLimit) {
    platform::RunLoop loop;
    platform::RealClock clock(loop);
    platform::NotificationCenter center(loop);
    platform::SeededRandom random;
    platform::Runtime runtime{loop, clock, center, random};
    NamedTimers timers(runtime);

    const auto started = std::chrono::steady_clock::now();
    int checks = 0;
    bool failed = false;
    // The comma operator counts the check and then returns false, so only the limit can end this
    // poll.
    timers.poll(0, 0.2, [&](double) { return ++checks, false; }, {}, [&] { failed = true; });
    // The 5 s bound turns a poll that never ends into a failure instead of a hang.
    ASSERT_TRUE(platform::testing::runLoopUntil(loop, [&] { return failed; }, 5s));
    EXPECT_GE(std::chrono::steady_clock::now() - started, 200ms);
    EXPECT_LE(checks, 20);  // one per 10 ms at most
}

TEST_F(NamedTimersTest, DestroyingTheTablesCancelsEverythingPending) {
    auto captured = std::make_shared<int>(0);
    {
        NamedTimers scoped(rt.runtime);
        scoped.debounce("d", 1.0, [captured, this] { ran.push_back("d"); });
        scoped.throttle("t", 1.0, [captured, this] { ran.push_back("t"); });
        scoped.watchBegin("w", 1.0, [captured, this] { ran.push_back("w"); });
        scoped.poll(0.5, 10.0, [captured](double) { return false; }, {}, [this] { ran.push_back("p"); });
        // One local reference plus one each in the debounce, throttle, watch and poll check
        // blocks; the poll's failure block captures only `this`. A leftover copy of any block
        // would raise the count.
        EXPECT_EQ(captured.use_count(), 5);
    }
    EXPECT_EQ(captured.use_count(), 1);  // the blocks and their captures are released
    // Passes the 1 s due times and the poll's 10 s limit, so anything still scheduled would have
    // run.
    rt.advanceBy(20s);
    EXPECT_TRUE(ran.empty());
}

}  // namespace
}  // namespace qv
