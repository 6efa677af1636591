// The recents screen against the local service over loopback TLS: the service's call log shows,
// the screen's read mark and deletions reach the service.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "apps/quenvora/HeadlessApp.h"
#include "foundation/DateExtensions.h"
#include "foundation/views/testing/RecordingNavigation.h"
#include "history/VoicemailStanzaHandler.h"
#include "history/XmppCallLogBlock.h"
#include "history/screens/CallsViewController.h"
#include "platform/testing/RunLoopWait.h"
#include "platform/testing/TestRuntime.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/testing/UITestHost.h"
#include "tools/LocalCallHistory.h"
#include "tools/LocalProfile.h"
#include "tools/LocalService.h"
#include "tools/testing/LocalServiceAppTest.h"

namespace qv {
namespace {

using namespace std::chrono_literals;
namespace ui = platform::ui;

// Runs the app against the local service with two scripted parts, a profile and a call history.
// The test keeps shared pointers to both after handing them to startApp, so it can change what
// they serve and read what the app asked of them.
class RecentsEndToEndTest : public testing::LocalServiceAppTest {
protected:
    RecentsEndToEndTest() : LocalServiceAppTest("recents-end-to-end") {}

    void SetUp() override {
        profile = std::make_shared<LocalProfile>(LocalProfile::Script{std::nullopt});  // no account yet
        history = std::make_shared<LocalCallHistory>();
        startApp({profile, history});
    }

    std::shared_ptr<LocalProfile> profile;
    std::shared_ptr<LocalCallHistory> history;
};

TEST_F(RecentsEndToEndTest, TheSyncedCallLogShowsAndTheScreensRequestsReachTheService) {
    // The app started without an account, so the number is put into the script now and pushed over
    // the live connection. Login and a ready history follow later, hence the wait before a screen
    // is built on them.
    profile->script.attributes = ZRStanza::Attributes{{"did", "+15550001234"}};
    profile->push(*service->connection());
    ASSERT_TRUE(waitFor([&] { return app->hub()->multiplexor()->logged() && app->history()->isReady(); }));

    ui::testing::UITestHost host{rt};
    auto navigation = std::make_shared<testing::RecordingNavigation>();
    CallsViewController::Links links;
    links.history = app->history();
    // The handlers are looked up when the screen asks, not when the links are built; a handler of
    // another class comes out of the cast as null.
    links.callLogHandler = [this] { return std::dynamic_pointer_cast<XmppCallLogBlock>(app->hub()->world()->callLogHandler()); };
    links.voicemailHandler = [this] { return std::dynamic_pointer_cast<VoicemailStanzaHandler>(app->hub()->world()->voicemailHandler()); };
    links.isLogged = [this] { return app->hub()->multiplexor()->logged(); };
    auto screen = std::make_shared<CallsViewController>(rt.runtime, navigation, links);
    auto window = host.show(std::make_shared<ui::NavigationController>(screen));
    // Showing the screen is what sends the read mark: the test makes no call for it, and the two
    // calls below are not in the box yet.
    ASSERT_TRUE(waitFor([&] { return history->markAllReads == 1; }));

    const int64_t now = javaTime(rt.clock.wallNow());
    // c1 is 60 seconds old and c2 30, so with the newest first c2 is row 0 and c1 is row 1. Their
    // numbers differ, so each has a row of its own.
    history->boxOf(*service->connection()).calls = {
        {"c1", "+15550002222", false, true, false, true, 0, now - 60'000, "Bo"},
        {"c2", "+15550003333", true, false, true, false, 75, now - 30'000, std::nullopt},
    };
    history->notifyCallLog(*service->connection());
    ASSERT_TRUE(waitFor([&] { return screen->allCalls().size() == 2; }));
    EXPECT_EQ(screen->tableView()->numberOfRows(0), 2u);
    EXPECT_TRUE(host.driver.exists("Bo"));

    // Section 0, row 1 is the older call, so c1 is the identifier the service must receive.
    screen->deleteCallHistoryForIndexPath({0, 1});
    ASSERT_TRUE(waitFor([&] { return history->deletedCalls.size() == 1; }));
    EXPECT_EQ(history->deletedCalls[0], "c1");
    EXPECT_EQ(screen->tableView()->numberOfRows(0), 1u);
}

}  // namespace
}  // namespace qv
