#include "platform/TrackingAuthorization.h"

#include <gtest/gtest.h>

#include <optional>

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

TEST(TrackingAuthorization, StartsUndeterminedAndFollowsTheSystemSetting) {
    testing::TestRuntime rt;
    TrackingAuthorizationCenter center(rt.loop);
    EXPECT_EQ(center.trackingAuthorizationStatus(), TrackingAuthorizationStatus::notDetermined);
    EXPECT_FALSE(center.isAuthorized());
    center.userChanges(TrackingAuthorizationStatus::authorized);
    EXPECT_TRUE(center.isAuthorized());
}

}  // namespace
}  // namespace qv::platform
