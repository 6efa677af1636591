// The app ended while work it queued is still on its way: the loop, which outlives the app, runs
// that work out without reaching anything the app owned.
#include "apps/quenvora/AppDelegate.h"

#include <gtest/gtest.h>

#include "apps/quenvora/testing/LaunchedAppFixture.h"
#include "platform/TrackingAuthorization.h"
#include "platform/UserDefaults.h"

namespace qv {
namespace {

using namespace std::chrono_literals;

class AppDelegateTeardownTest : public testing::LaunchedAppFixture {
protected:
    AppDelegateTeardownTest() : LaunchedAppFixture("app-delegate-teardown") {}
};

TEST_F(AppDelegateTeardownTest, APermissionAnswerOnItsWayWhenTheAppGoesRecordsNothing) {
    // The user takes half a second to answer, whenever during the sign-in the prompt comes.
    phoneOptions.trackingAnswerTime = 500ms;
    ASSERT_NO_FATAL_FAILURE(signInToMainScreen());
    // The start-up requests come to the tracking prompt, whose answer the platform hands back
    // later on the main queue: the app goes right after the prompt, the answer still on its way.
    ASSERT_TRUE(waitFor([&] { return delegate->trackingAuthorization().promptsShown() == 1; }));
    const auto defaultsFile = delegate->app().container().standardUserDefaults().filePath();
    delegate.reset();
    rt.advanceBy(1s);

    // The answer came after the app had gone: nothing of it was stored.
    platform::UserDefaults stored(defaultsFile.parent_path(), defaultsFile.stem().string());
    EXPECT_EQ(stored.filePath(), defaultsFile);
    EXPECT_EQ(stored.objectForKey("idfa_permission_key"), std::nullopt);
}

}  // namespace
}  // namespace qv
