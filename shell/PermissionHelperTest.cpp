/*
 * Checks both halves of the helper against the test runtime, whose loop serves as the main queue.
 * The photo library test runs each starting status through a real library object; the query test
 * hands in lambdas and leaves some out.
 */
#include "shell/PermissionHelper.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/testing/TemporaryFolder.h"
#include "platform/testing/TestRuntime.h"

namespace qv {
namespace {

TEST(PermissionHelper, ThePhotoLibraryAnswerComesOnTheMainQueue) {
    using A = platform::PhotoLibrary::Authorization;
    struct Case {
        A status;
        bool userGrants;
        std::string answer;  // granted, undetermined
    };
    // For the four settled statuses userGrants is set against the expected answer, which proves
    // that a settled status wins over it. Only notDetermined takes its answer from the user, so
    // "undetermined" is expected in no case.
    const std::vector<Case> cases = {
        {A::restricted, true, "no"},          {A::denied, true, "no"},
        {A::authorized, false, "yes"},        {A::limited, false, "yes"},
        {A::notDetermined, true, "yes"},      {A::notDetermined, false, "no"},
    };
    for (const auto& c : cases) {
        platform::testing::TestRuntime rt;
        platform::testing::TemporaryFolder folder;
        auto library = std::make_shared<platform::PhotoLibrary>(folder.path(), c.status);
        library->setAnswersRequestWith(c.userGrants);
        PermissionHelper helper({rt.loop, {}, {}, {}, {}, {}, library});
        std::vector<std::string> answers;
        helper.askForPhotoLibraryWithReceiver([&answers](bool granted, bool undetermined) {
            answers.push_back(undetermined ? "undetermined" : granted ? "yes" : "no");
        });
        EXPECT_TRUE(answers.empty());  // never on the caller's turn
        rt.runUntilIdle();
        EXPECT_EQ(answers, std::vector<std::string>{c.answer}) << static_cast<int>(c.status);
    }
}

TEST(PermissionHelper, QueriesAreReadAfreshAndMissingOnesAreNo) {
    platform::testing::TestRuntime rt;
    bool token = false;
    // The slots go by position: contacts, location, microphone, push token, tracking, library.
    // Location and tracking are left empty and must read as no; the token lambda holds a
    // reference, so changing the variable changes the next answer.
    PermissionHelper helper({rt.loop, [] { return true; }, {}, [] { return false; }, [&token] { return token; }, {}, nullptr});
    EXPECT_TRUE(helper.isContactsPermissionGranted());
    EXPECT_FALSE(helper.isLocatioPermisionGranted());
    EXPECT_FALSE(helper.isMicPermissionGranted());
    EXPECT_FALSE(helper.isPushPermissionGranted());  // allowed, but no token yet
    token = true;
    EXPECT_TRUE(helper.isPushPermissionGranted());
    EXPECT_FALSE(helper.isIdfaPermissionGranted());
}

}  // namespace
}  // namespace qv
