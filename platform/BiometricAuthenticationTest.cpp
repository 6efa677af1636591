#include "platform/BiometricAuthentication.h"

#include <gtest/gtest.h>

#include <optional>

#include "platform/testing/TestRuntime.h"

namespace qv::platform {
namespace {

using Outcome = BiometricOutcome;

TEST(BiometricAuthentication, AnswersEachPromptLaterOnTheQueueAsTheUserDoes) {
    struct Case {
        BiometryType type;
        std::optional<Outcome> userAnswer;
        Outcome answered;
        std::size_t prompts;
    };
    // The last case scripts a success on a device without biometry: the policy check comes first,
    // so the answer is notAvailable and 0 prompts are recorded.
    for (const Case& c : {Case{BiometryType::faceID, Outcome::success, Outcome::success, 1},
                          Case{BiometryType::touchID, Outcome::failed, Outcome::failed, 1},
                          Case{BiometryType::faceID, Outcome::cancelled, Outcome::cancelled, 1},
                          Case{BiometryType::none, Outcome::success, Outcome::notAvailable, 0}}) {
        SCOPED_TRACE(static_cast<int>(c.type));
        testing::TestRuntime rt;
        BiometricAuthentication device(rt.loop, c.type);
        EXPECT_EQ(device.canEvaluatePolicy(), c.type != BiometryType::none);
        EXPECT_EQ(device.biometryType(), c.type);
        device.userAnswer = c.userAnswer;
        std::optional<Outcome> answer;
        device.evaluatePolicy("Unlock the app", [&answer](Outcome outcome) { answer = outcome; });
        EXPECT_FALSE(answer);  // later, on the queue
        rt.runUntilIdle();
        EXPECT_EQ(answer, c.answered);
        EXPECT_EQ(device.promptsShown().size(), c.prompts);
        // A scripted answer is posted without being stored as pending, so no prompt is left up.
        EXPECT_FALSE(device.isPromptShown());
    }
}

TEST(BiometricAuthentication, APromptWithoutAScriptedAnswerWaitsForTheUser) {
    testing::TestRuntime rt;
    BiometricAuthentication device(rt.loop, BiometryType::touchID);
    EXPECT_FALSE(device.userResponds(Outcome::success));  // nothing is up
    std::vector<Outcome> answers;
    device.evaluatePolicy("first", [&answers](Outcome outcome) { answers.push_back(outcome); });
    // Draining the loop shows that the prompt itself is waiting, not merely a reply still in the
    // queue.
    rt.runUntilIdle();
    EXPECT_TRUE(device.isPromptShown());
    EXPECT_TRUE(answers.empty());

    // A second request takes the place of the first, which is cancelled.
    device.evaluatePolicy("second", [&answers](Outcome outcome) { answers.push_back(outcome); });
    rt.runUntilIdle();
    EXPECT_EQ(answers, std::vector<Outcome>{Outcome::cancelled});
    // Taking the pending reply brings the prompt down at once, while the reply itself runs only
    // with the loop below.
    ASSERT_TRUE(device.userResponds(Outcome::success));
    EXPECT_FALSE(device.isPromptShown());
    rt.runUntilIdle();
    // The extra parentheses keep the commas inside the braces from splitting the macro's
    // arguments.
    EXPECT_EQ(answers, (std::vector<Outcome>{Outcome::cancelled, Outcome::success}));
    EXPECT_EQ(device.promptsShown(), (std::vector<std::string>{"first", "second"}));
}

}  // namespace
}  // namespace qv::platform
