/*
 * Drives the script with a virtual clock, so answers and expiries arrive at exact moments without
 * waiting. One test plays four scripted steps and then the fallback; the other destroys requests
 * early and counts the callbacks that still run. The callbacks write to locals by reference, so
 * each request is declared after them and goes first.
 */
#include "platform/adsdk/AdSdkScript.h"

#include <gtest/gtest.h>

#include "platform/VirtualClock.h"

namespace qv::platform::adsdk {
namespace {

using namespace std::chrono_literals;

TEST(AdSdkScript, EachRequestPlaysItsStepAtItsTimeThenTheFallback) {
    VirtualClock clock;
    AdSdkScript script(clock);
    script.steps = {{AdSdkOutcome::fill, 300ms, 0.6, 2s},
                    {AdSdkOutcome::noFill, 50ms},
                    {AdSdkOutcome::error, 0ms},
                    {AdSdkOutcome::noAnswer, 0ms}};
    script.fallback = {AdSdkOutcome::fill, 1s};

    struct Case {
        AdSdkOutcome outcome;
        Clock::Duration answersAfter;  // none for a request that is never answered
        bool expires;
    };
    // The fourth step also has a delay of 0 ms, yet it stays silent because the outcome is checked
    // before the delay. The fifth request finds steps empty and takes the fallback.
    const Case cases[] = {{AdSdkOutcome::fill, 300ms, true},
                          {AdSdkOutcome::noFill, 50ms, false},
                          {AdSdkOutcome::error, 0ms, false},
                          {AdSdkOutcome::noAnswer, Clock::Duration::max(), false},
                          {AdSdkOutcome::fill, 1s, false}};
    int index = 0;
    for (const Case& c : cases) {
        std::optional<AdSdkOutcome> answer;
        bool expired = false;
        // A step of 0 ms answers within the request call.
        auto request = script.request({"load", {{"unit", std::to_string(index)}}},
                                      {[&](const AdSdkStep& step) { answer = step.outcome; }, [&] { expired = true; }});
        EXPECT_EQ(request->step().outcome, c.outcome) << index;
        if (c.answersAfter == Clock::Duration::max()) {
            clock.advanceBy(1h);
            EXPECT_FALSE(answer) << index;
        } else {
            if (c.answersAfter > 0ms) {
                // Stopping 1 ms short proves the answer is not early: for 300 ms, nothing at 299
                // ms and the fill at 300 ms.
                clock.advanceBy(c.answersAfter - 1ms);
                EXPECT_FALSE(answer) << index;
                clock.advanceBy(1ms);
            }
            EXPECT_EQ(answer, c.outcome) << index;
            EXPECT_TRUE(request->answered()) << index;
        }
        // The first case's expiry is counted from its answer, so it falls due exactly at the end
        // of this advance, at 300 ms + 2 s = 2300 ms.
        clock.advanceBy(2s);
        EXPECT_EQ(expired, c.expires) << index;
        ++index;
    }
    ASSERT_EQ(script.recordsOf("load").size(), 5u);
    EXPECT_EQ(script.recordsOf("load")[3].passed.at("unit"), "3");
}

TEST(AdSdkScript, DroppingTheRequestCancelsItsAnswerAndExpiry) {
    VirtualClock clock;
    AdSdkScript script(clock);
    script.fallback = {AdSdkOutcome::fill, 100ms, std::nullopt, 1s};
    int calls = 0;
    auto unanswered = script.request({"load", {}}, {[&](const AdSdkStep&) { ++calls; }, [&] { ++calls; }});
    unanswered.reset();
    // The expiry adds 10 rather than 1, so a wrong total tells which callback ran.
    auto loaded = script.request({"load", {}}, {[&](const AdSdkStep&) { ++calls; }, [&] { calls += 10; }});
    clock.advanceBy(100ms);
    EXPECT_EQ(calls, 1);  // only the second request answered
    loaded.reset();
    clock.advanceBy(1h);
    EXPECT_EQ(calls, 1);  // and its expiry never came
}

}  // namespace
}  // namespace qv::platform::adsdk
