/*
 * Checks the badge helper from both sides: the icon number the application shows and the values
 * stored in the suite. Counts arrive as posted notifications, and the main queue is then run until
 * idle so that the handlers have finished before anything is checked. A second UserDefaults on the
 * same folder and suite name stands for the notification extension, both to read the stored values
 * and to change them behind the helper's back.
 */
#include "shell/AppBadgeHelper.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <limits>
#include <memory>
#include <thread>

#include "platform/UserDefaults.h"
#include "platform/ui/testing/UITestHost.h"

namespace qv {
namespace {

using platform::Value;
using platform::ui::Application;

class AppBadgeHelperTest : public ::testing::Test {
protected:
    // Every test gets a fresh temporary folder, so stored counts do not carry over from one test
    // to the next.
    void SetUp() override {
        std::string pattern = (std::filesystem::temp_directory_path() / "qv-badge-XXXXXX").string();
        // mkdtemp replaces the X characters in place, so `pattern` holds the real path only after
        // this call.
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        folder = pattern;
        suite = std::make_unique<platform::UserDefaults>(folder, "group.com.vormelian.main");
        // The tab is read through the fixture at each call, so a test can change `tab` after the
        // helper is built.
        helper = AppBadgeHelper::create({host.rt.runtime, *suite, host.app, [this] { return tab; }});
    }
    void TearDown() override { std::filesystem::remove_all(folder); }

    void post(const char* name, int64_t count) {
        host.rt.center.post(name, std::make_shared<int64_t>(count));
        host.rt.runUntilIdle();
    }
    // Both keys carry the same count, though the helper reads only "missedUnreadCalls".
    void postMissed(Value count) {
        host.rt.center.post(AppBadgeHelper::kMissedCallsCountNotification, nullptr,
                            Value(Value::Map{{"missedCalls", count}, {"missedUnreadCalls", count}}));
        host.rt.runUntilIdle();
    }
    // What the notification extension sees.
    int64_t shared(const char* key) {
        // A fresh object is opened for each read, so the answer comes from what was stored and not
        // from the helper's own counters.
        platform::UserDefaults extension(folder, "group.com.vormelian.main");
        return extension.integerForKey(key);
    }

    platform::ui::testing::UITestHost host;
    std::filesystem::path folder;
    std::unique_ptr<platform::UserDefaults> suite;
    // Starts away from the calls tab, which is 0, so posted missed calls are kept unless a test
    // selects that tab.
    int64_t tab = 1;
    // Declared last and so destroyed first, while the suite and the host it refers to still exist.
    std::shared_ptr<AppBadgeHelper> helper;
};

TEST_F(AppBadgeHelperTest, TheBadgeIsTheSumOfTheThreeCounts) {
    post(AppBadgeHelper::kNewVoicemailCountNotification, 3);
    postMissed(Value(int64_t{2}));
    post(AppBadgeHelper::kUnreadMessageCountNotification, 5);
    EXPECT_EQ(host.app.applicationIconBadgeNumber(), 10);
    EXPECT_EQ(shared("currentBadgeCounter"), 10);
    EXPECT_EQ(shared("newVoicemails"), 3);
    EXPECT_EQ(shared("missedCalls"), 2);
    EXPECT_EQ(shared("unreadMessages"), 5);

    // The counts fall one at a time, taking the sum from 10 to 7, then 2, then 0.
    helper->setNewVoicemails(0);
    post(AppBadgeHelper::kUnreadMessageCountNotification, 0);
    postMissed(Value(int64_t{0}));
    EXPECT_EQ(host.app.applicationIconBadgeNumber(), 0);  // cleared
    EXPECT_EQ(shared("currentBadgeCounter"), 0);
}

TEST_F(AppBadgeHelperTest, MissedCallsReadAsZeroWhileTheUserLooksAtTheCallsList) {
    struct Case {
        Application::State state;
        int64_t tab;
        int64_t missed;
    };
    const Case cases[] = {
        {Application::State::Active, AppBadgeHelper::kCallsTab, 0},
        {Application::State::Active, 2, 4},
        {Application::State::Background, AppBadgeHelper::kCallsTab, 4},
    };
    // The cases share one helper. The second leaves 4 missed calls stored, so the third would fail
    // if the calls tab cleared them in the background.
    for (const Case& c : cases) {
        host.app.setApplicationState(c.state);
        tab = c.tab;
        postMissed(Value(int64_t{4}));
        EXPECT_EQ(helper->missedCalls(), c.missed) << c.tab;
        EXPECT_EQ(host.app.applicationIconBadgeNumber(), c.missed) << c.tab;
        helper->updateBadge();
    }
}

TEST_F(AppBadgeHelperTest, CountsOfAnotherTypeAreIgnored) {
    post(AppBadgeHelper::kNewVoicemailCountNotification, 2);
    host.rt.center.post(AppBadgeHelper::kNewVoicemailCountNotification, std::make_shared<std::string>("7"));
    // A plain int is refused as well: the object has to be exactly an int64_t.
    host.rt.center.post(AppBadgeHelper::kUnreadMessageCountNotification, std::make_shared<int>(7));
    // This post also runs the queue, so the two wrong-typed posts above have been handled before
    // the checks.
    postMissed(Value("7"));
    EXPECT_EQ(host.app.applicationIconBadgeNumber(), 2);
    EXPECT_EQ(helper->missedCalls(), 0);
}

TEST_F(AppBadgeHelperTest, ResigningActiveWritesTheAppsOwnSumOverTheExtensions) {
    post(AppBadgeHelper::kUnreadMessageCountNotification, 1);
    {
        platform::UserDefaults extension(folder, "group.com.vormelian.main");
        extension.setObject(Value(int64_t{6}), "currentBadgeCounter");  // pushes counted while away
        extension.synchronize();
    }
    // Leaving the active state makes the helper write its own sum, the single unread message, over
    // the 6 stored above.
    host.app.setApplicationState(Application::State::Background);
    host.rt.runUntilIdle();
    EXPECT_EQ(shared("currentBadgeCounter"), 1);
}

TEST_F(AppBadgeHelperTest, CountsPostedOnAnotherThreadAreAppliedOnTheMainQueue) {
    std::thread poster([this] { host.rt.center.post(AppBadgeHelper::kNewVoicemailCountNotification, std::make_shared<int64_t>(4)); });
    // The join proves that the post has returned, so a badge still at 0 shows that the count is
    // waiting for the queue and not for the thread.
    poster.join();
    EXPECT_EQ(host.app.applicationIconBadgeNumber(), 0);  // not yet: waits for the main queue
    host.rt.runUntilIdle();
    EXPECT_EQ(host.app.applicationIconBadgeNumber(), 4);
}

// The total kept is the badge shown, within the badge's bound, so that a push the extension
// adds to it later starts from what the user sees.
TEST_F(AppBadgeHelperTest, DamagedStoredCountsKeepTheBadgeAndTheSharedTotalWithinTheBound) {
    struct Case { int64_t unread; int64_t total; };
    // With the 5 voicemails posted below, the first sum overflows and is held at the limit, the
    // second passes the bound by 5, and the third is -4, which shows as 0.
    for (const Case c : {Case{std::numeric_limits<int64_t>::max(), kMaxBadgeTotal}, Case{kMaxBadgeTotal, kMaxBadgeTotal},
                         Case{-9, 0}}) {
        {
            platform::UserDefaults extension(folder, "group.com.vormelian.main");
            extension.setObject(Value(c.unread), "unreadMessages");
            extension.synchronize();
        }
        // Changing the stored unread count does not recompute the badge by itself; this post makes
        // the helper add up the damaged value.
        post(AppBadgeHelper::kNewVoicemailCountNotification, 5);
        EXPECT_EQ(shared("currentBadgeCounter"), c.total) << c.unread;
        EXPECT_EQ(host.app.applicationIconBadgeNumber(), c.total) << c.unread;
    }
}

}  // namespace
}  // namespace qv
