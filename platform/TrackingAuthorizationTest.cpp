#include "platform/TrackingAuthorization.h"

#include <gtest/gtest.h>

#include <optional>

#include "platform/UserDefaults.h"
#include "platform/testing/TemporaryFolder.h"
#include "platform/testing/TestRuntime.h"

namespace qv::platform {
namespace {

TEST(TrackingAuthorization, PromptsOnlyWhileUndeterminedAndAnswersLaterOnTheQueue) {
    using S = TrackingAuthorizationStatus;
    struct Case {
        S initial;
        S userAnswer;
        S answered;
        int prompts;
    };
    for (const Case& c : {Case{S::notDetermined, S::authorized, S::authorized, 1},
                          Case{S::notDetermined, S::denied, S::denied, 1},
                          Case{S::restricted, S::authorized, S::restricted, 0},
                          Case{S::authorized, S::denied, S::authorized, 0}}) {
        SCOPED_TRACE(static_cast<int>(c.initial));
        testing::TestRuntime rt;
        TrackingAuthorizationCenter center(rt.loop, c.initial);
        center.userAnswer = c.userAnswer;
        std::optional<S> answer;
        center.requestTrackingAuthorization([&answer](S status) { answer = status; });
        EXPECT_FALSE(answer);  // later, on the queue
        rt.runUntilIdle();
        EXPECT_EQ(answer, c.answered);
        EXPECT_EQ(center.trackingAuthorizationStatus(), c.answered);
        EXPECT_EQ(center.isAuthorized(), c.answered == S::authorized);
        EXPECT_EQ(center.promptsShown(), c.prompts);
        // Asked again, the user is not prompted again.
        center.requestTrackingAuthorization(nullptr);
        rt.runUntilIdle();
        EXPECT_EQ(center.promptsShown(), c.prompts);
    }
}

// A user who takes a while: the prompt's answer comes on the clock once that time has passed,
// even when the center is gone by then; a status already known still comes back at once.
TEST(TrackingAuthorization, APromptsAnswerComesOnceTheUserHasTakenTheirTime) {
    using namespace std::chrono_literals;
    using S = TrackingAuthorizationStatus;
    testing::TestRuntime rt;
    std::optional<S> prompted;
    std::optional<S> known;
    {
        TrackingAuthorizationCenter center(rt.loop);
        center.userAnswer = S::authorized;
        center.answerClock = &rt.clock;
        center.answerTime = 500ms;
        center.requestTrackingAuthorization([&](S status) { prompted = status; });
        center.requestTrackingAuthorization([&](S status) { known = status; });
        rt.runUntilIdle();
        EXPECT_EQ(known, S::authorized);
        EXPECT_FALSE(prompted);
        rt.advanceBy(400ms);
        EXPECT_FALSE(prompted);
    }
    rt.advanceBy(100ms);
    EXPECT_EQ(prompted, S::authorized);
}

TEST(TrackingAuthorization, StartsUndeterminedAndFollowsTheSystemSetting) {
    testing::TestRuntime rt;
    TrackingAuthorizationCenter center(rt.loop);
    EXPECT_EQ(center.trackingAuthorizationStatus(), TrackingAuthorizationStatus::notDetermined);
    EXPECT_FALSE(center.isAuthorized());
    center.userChanges(TrackingAuthorizationStatus::authorized);
    EXPECT_TRUE(center.isAuthorized());
}

// The answer outlives the run, as the platform keeps it: the next launch is not prompted again
// and reads the answer (or the later change in the system settings) whatever it starts from.
TEST(TrackingAuthorization, TheSystemsDefaultsKeepTheAnswerAcrossLaunches) {
    using S = TrackingAuthorizationStatus;
    testing::TemporaryFolder folder;
    testing::TestRuntime rt;
    {
        UserDefaults kept(folder.path(), "system");
        TrackingAuthorizationCenter center(rt.loop, S::notDetermined, &kept);
        center.userAnswer = S::authorized;
        center.requestTrackingAuthorization(nullptr);
        rt.runUntilIdle();
        ASSERT_EQ(center.promptsShown(), 1);
    }
    {
        UserDefaults kept(folder.path(), "system");
        TrackingAuthorizationCenter center(rt.loop, S::notDetermined, &kept);
        EXPECT_EQ(center.trackingAuthorizationStatus(), S::authorized);
        center.requestTrackingAuthorization(nullptr);
        rt.runUntilIdle();
        EXPECT_EQ(center.promptsShown(), 0);
        center.userChanges(S::denied);
    }
    UserDefaults kept(folder.path(), "system");
    EXPECT_EQ(TrackingAuthorizationCenter(rt.loop, S::notDetermined, &kept).trackingAuthorizationStatus(), S::denied);
    // A value the platform never wrote leaves the starting status.
    for (const Value& odd : {Value(int64_t{7}), Value(int64_t{-1}), Value(std::string("authorized"))}) {
        kept.setObject(odd, TrackingAuthorizationCenter::kKeptStatusKey);
        EXPECT_EQ(TrackingAuthorizationCenter(rt.loop, S::restricted, &kept).trackingAuthorizationStatus(), S::restricted);
    }
}

}  // namespace
}  // namespace qv::platform
