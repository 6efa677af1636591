/*
 * Tests the bounded SRV look-up with a scripted DNS resolver, a virtual clock and an event loop
 * that the test drives itself. Nothing completes until the loop runs or time is advanced, so a
 * test can look at the state before and after each step. The fixture's `resolve` writes every
 * completion into an `Outcome`, whose call count shows that the completion ran once or not at all.
 */
#include "session/MultiplexorSRVResolver.h"

#include <gtest/gtest.h>

#include "platform/testing/TestRuntime.h"

namespace qv {
namespace {

using namespace std::chrono_literals;
using platform::SrvRecord;

struct Outcome {
    std::vector<SRVQueryRecord> records;
    std::optional<SRVResolverError> error;
    int calls = 0;
};

class MultiplexorSRVResolverTest : public ::testing::Test {
protected:
    // The completion writes to `outcome` by reference, so the outcome must live until the
    // completion has run or the resolver is released. The tests also keep the returned pointer, as
    // dropping it would cancel the look-up.
    std::shared_ptr<MultiplexorSRVResolver> resolve(const std::string& name, Outcome& outcome, double timeout = 3.0) {
        return MultiplexorSRVResolver::resolveSRVName(
            {dns, rt.clock, rt.random, rt.loop}, name, timeout, [&outcome, this](auto records, auto error) {
                // Every look-up made through this helper also checks that its completion runs on
                // the main loop.
                EXPECT_TRUE(rt.loop.isCurrent());
                outcome.records = std::move(records);
                outcome.error = std::move(error);
                ++outcome.calls;
            });
    }
    static std::vector<std::string> targets(const std::vector<SRVQueryRecord>& records) {
        std::vector<std::string> names;
        for (const auto& record : records) names.push_back(record.target());
        return names;
    }

    platform::testing::TestRuntime rt;
    // Built on `rt.loop`, so it has to be declared after `rt`.
    platform::ScriptedSrvResolver dns{rt.loop};
};

TEST_F(MultiplexorSRVResolverTest, CompletesWithTheRecordsInConnectionOrder) {
    // The answer is scripted with the least preferred record first, so merely passing the records
    // through would fail the order check.
    dns.setAnswer("_qvrn._tcp.example.test", {
                                                 {.priority = 20, .weight = 100, .port = 1, .target = "c.example.test.", .ttl = 60},
                                                 {.priority = 10, .weight = 1, .port = 2, .target = "a.example.test.", .ttl = 60},
                                                 {.priority = 10, .weight = 0, .port = 3, .target = "b.example.test.", .ttl = 60},
                                             });
    Outcome outcome;
    auto resolver = resolve("_qvrn._tcp.example.test", outcome);
    rt.runUntilIdle();
    ASSERT_EQ(outcome.calls, 1);
    EXPECT_FALSE(outcome.error);
    // Priority 10 first; within it weight 0 can only go last (its product is 0).
    EXPECT_EQ(targets(outcome.records), (std::vector<std::string>{"a.example.test.", "b.example.test.", "c.example.test."}));
    // Port 2 was scripted for a.example.test., which shows that the other fields moved together
    // with the target.
    EXPECT_EQ(outcome.records[0].port(), 2u);
    EXPECT_EQ(outcome.records[0].ttl(), 60);

    rt.advanceBy(10s);  // the watchdog was cancelled
    EXPECT_EQ(outcome.calls, 1);
}

TEST_F(MultiplexorSRVResolverTest, WeightedOrderFollowsTheSeededRandomSource) {
    // Equal priority and weight: the order is the order of the drawn random numbers, which a
    // seeded source fixes. Two runs with the same seed agree; the order matches the numbers.
    std::vector<SrvRecord> answer;
    for (int i = 0; i < 6; ++i) {
        answer.push_back({.priority = 1, .weight = 10, .port = 1, .target = "h" + std::to_string(i) + ".x.test.", .ttl = 9});
    }
    dns.setAnswer("_s._tcp.x.test", answer);
    std::vector<std::vector<std::string>> runs;
    for (int run = 0; run < 2; ++run) {
        // A new source with the same seed for each run repeats the same draws; one source shared
        // by both runs would go on to different numbers.
        platform::SeededRandom seeded(99);
        Outcome outcome;
        // Called directly, because the fixture's helper always passes the runtime's own random
        // source.
        auto resolver = MultiplexorSRVResolver::resolveSRVName({dns, rt.clock, seeded, rt.loop}, "_s._tcp.x.test", 3.0,
                                                               [&](auto records, auto error) {
                                                                   outcome.records = std::move(records);
                                                                   outcome.error = error;
                                                               });
        rt.runUntilIdle();
        ASSERT_EQ(outcome.records.size(), 6u);
        // With equal weights the larger draw goes first, so the numbers must not rise along the
        // list; equal neighbours are allowed.
        for (std::size_t i = 1; i < outcome.records.size(); ++i) {
            EXPECT_GE(outcome.records[i - 1].random(), outcome.records[i].random());
        }
        runs.push_back(targets(outcome.records));
    }
    EXPECT_EQ(runs[0], runs[1]);
}

TEST_F(MultiplexorSRVResolverTest, ReportsResolverFailures) {
    dns.setError("_gone._tcp.example.test", {.code = 4, .message = "not found", .timedOut = false});
    struct Case {
        std::string name;
        int64_t code;
    };
    // The first name reaches DNS, and its scripted code 4 is passed on unchanged. The non-ASCII
    // and the empty name are refused beforehand with -65540, yet they report through the same
    // completion and error domain.
    for (const Case& c : {Case{"_gone._tcp.example.test", 4}, Case{"_qvrn._tcp.exämple.test", -65540}, Case{"", -65540}}) {
        Outcome outcome;
        auto resolver = resolve(c.name, outcome);
        EXPECT_EQ(outcome.calls, 0) << c.name;  // always on the main queue, never inside the call
        rt.runUntilIdle();
        ASSERT_EQ(outcome.calls, 1) << c.name;
        EXPECT_TRUE(outcome.records.empty());
        ASSERT_TRUE(outcome.error) << c.name;
        EXPECT_EQ(outcome.error->domain, "kSRVResolverErrorDomain");
        EXPECT_EQ(outcome.error->code, c.code) << c.name;
    }
    // The non-ASCII name never reached the DNS resolver.
    EXPECT_EQ(dns.queries(), (std::vector<std::string>{"_gone._tcp.example.test"}));
}

TEST_F(MultiplexorSRVResolverTest, TheWatchdogEndsAQueryThatFindsNothingInTime) {
    // Answers are held back until `release`, so only the watchdog can end this query.
    dns.setHeld(true);
    Outcome outcome;
    auto resolver = resolve("_qvrn._tcp.example.test", outcome, 3.0);
    // Stopping one millisecond short and then adding it pins the timeout to exactly 3 seconds.
    rt.advanceBy(2999ms);
    EXPECT_EQ(outcome.calls, 0);
    rt.advanceBy(1ms);
    ASSERT_EQ(outcome.calls, 1);
    EXPECT_TRUE(outcome.records.empty());
    ASSERT_TRUE(outcome.error);
    // The timeout has its own error domain, which tells it apart from a failure reported by the
    // query.
    EXPECT_EQ(outcome.error->domain, "SRV resolver timeout");
    EXPECT_EQ(outcome.error->code, -1);

    dns.release();  // a late answer changes nothing: the query was stopped
    rt.runUntilIdle();
    EXPECT_EQ(outcome.calls, 1);
}

TEST_F(MultiplexorSRVResolverTest, ReleasingTheResolverEndsEverything) {
    dns.setHeld(true);
    Outcome outcome;
    auto resolver = resolve("_qvrn._tcp.example.test", outcome);
    // Drops the last reference, so the destructor cancels the timer and stops the query before
    // anything has completed.
    resolver.reset();
    dns.release();
    rt.advanceBy(5s);
    EXPECT_EQ(outcome.calls, 0);
    // The missing call alone would not prove the cancellation, since a timer left running would
    // find its weak pointer expired and do nothing; the empty timer list does.
    EXPECT_EQ(rt.clock.pendingTimers(), 0u);
}

}  // namespace
}  // namespace qv
