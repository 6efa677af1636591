// The app ended while work it queued is still on its way: the loop, which outlives the app, runs
// that work out without reaching anything the app owned.
#include "apps/quenvora/AppDelegate.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>

#include "apps/quenvora/testing/LaunchedAppFixture.h"
#include "contacts/AddressBook.h"
#include "contacts/screens/ContactDetailsViewController.h"
#include "contacts/screens/EditContactViewController.h"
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

// The user leaves a contact's card open with its editor pushed over it, the push still moving,
// when the app goes: the screens go with the app, while what they reach (the contacts' back end
// and what it works with) is still there, and nothing of them is left for the clock to run or drop.
TEST_F(AppDelegateTeardownTest, DetailScreensLeftOpenGoWithTheApp) {
    ASSERT_NO_FATAL_FAILURE(signInWithAnnInTheAddressBook());

    ASSERT_TRUE(driver().tap("Contacts")) << driver().lastError();
    ASSERT_TRUE(waitWhileTimePasses([&] { return driver().exists("contact.Ann Lee"); })) << driver().dump();
    ASSERT_TRUE(driver().tap("contact.Ann Lee")) << driver().lastError();
    std::shared_ptr<ContactDetailsViewController> card;
    ASSERT_TRUE(waitWhileTimePasses([&] { return (card = std::dynamic_pointer_cast<ContactDetailsViewController>(visibleDetail())) != nullptr; }));
    ASSERT_TRUE(waitWhileTimePasses([&] { return driver().canTouch(driver().find("Edit")); })) << driver().lastError();
    ASSERT_TRUE(driver().tap("Edit")) << driver().lastError();
    std::shared_ptr<EditContactViewController> editor = std::dynamic_pointer_cast<EditContactViewController>(visibleDetail());
    ASSERT_TRUE(editor) << "shown: " << (visibleDetail() ? visibleDetail()->title() : std::string("none"));
    ASSERT_GT(application->transitionsInFlight(), 0);  // the editor's push has not ended

    std::weak_ptr<ContactDetailsViewController> cardLeft = card;
    std::weak_ptr<EditContactViewController> editorLeft = editor;
    card.reset();
    editor.reset();
    delegate.reset();
    EXPECT_TRUE(cardLeft.expired());
    EXPECT_TRUE(editorLeft.expired());
    EXPECT_TRUE(application->windows().empty());
    EXPECT_EQ(application->transitionsInFlight(), 0);
    // Time goes on for the process: nothing of the app's screens is left to run.
    rt.advanceBy(2s);
}

}  // namespace
}  // namespace qv
