// The voicemail list against the local service over loopback TLS: the list loads after login,
// audio comes from the voicemail file site once, and the screen's requests reach the service.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "apps/quenvora/HeadlessApp.h"
#include "foundation/DateExtensions.h"
#include "foundation/views/testing/RecordingNavigation.h"
#include "history/VoicemailStanzaHandler.h"
#include "history/screens/VoicemailExpandedTableCell.h"
#include "history/screens/VoicemailsViewController.h"
#include "platform/testing/RunLoopWait.h"
#include "platform/testing/TestRuntime.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/testing/UITestHost.h"
#include "tools/LocalCallHistory.h"
#include "tools/LocalProfile.h"
#include "tools/LocalService.h"
#include "tools/LocalVoicemailFiles.h"
#include "tools/testing/LocalServiceAppTest.h"

namespace qv {
namespace {

using namespace std::chrono_literals;
namespace ui = platform::ui;

// Keeps shared handles to the scripted profile and call history, so a test can change what the
// service answers, and read what it received, while the app is running.
class VoicemailsEndToEndTest : public testing::LocalServiceAppTest {
protected:
    VoicemailsEndToEndTest() : LocalServiceAppTest("voicemails-end-to-end") {}

    // The scripts are created first because startApp takes them. With no account in the profile,
    // the test itself decides when login happens.
    void SetUp() override {
        profile = std::make_shared<LocalProfile>(LocalProfile::Script{std::nullopt});  // no account yet
        history = std::make_shared<LocalCallHistory>();
        startApp({profile, history});
    }

    std::shared_ptr<LocalProfile> profile;
    std::shared_ptr<LocalCallHistory> history;
};

TEST_F(VoicemailsEndToEndTest, TheListLoadsAfterLoginAndAudioIsDownloadedOnce) {
    // Giving the profile its attributes and pushing them over the open connection is what logs the
    // app in.
    profile->script.attributes = ZRStanza::Attributes{{"did", "+15550001234"}};
    profile->push(*service->connection());
    // The waitTillLogged link below reads this state just once, so login has to be complete before
    // the screen is built.
    ASSERT_TRUE(waitFor([&] { return app->hub()->multiplexor()->logged(); }));

    auto files = LocalVoicemailFiles::start(rt.loop.context(), certificates->certFile(), certificates->keyFile());
    ASSERT_TRUE(files);
    std::ifstream mp3(std::string(QV_TESTDATA_DIR) + "/voicemail-2s.mp3", std::ios::binary);
    // Only the first voicemail's path gets bytes; the second one's address leads to nothing, which
    // drives the failure steps at the end.
    files->files["/vm/u1/vm1.mp3"] = Bytes(std::istreambuf_iterator<char>(mp3), {});
    const int64_t now = javaTime(rt.clock.wallNow());
    // The steps below reach vm1 as row 0 and vm2, the older one, as row 1. Both start as new, so
    // playing vm1 has something to mark as read.
    history->boxOf(*service->connection()).voicemails = {{"vm1", "+15550002222", "Bo", 2, now - 10'000, files->url("/vm/u1/vm1.mp3"), true, 0, std::nullopt},
                                  {"vm2", "+15550003333", std::nullopt, 9, now - 20'000, files->url("/vm/u1/vm2.mp3"), true, 0,
                                   std::nullopt}};

    ui::testing::UITestHost host{rt};
    // The alerts and the now-playing object are declared before the screen because its links refer
    // to them, and locals are destroyed in reverse order.
    std::vector<std::string> alerts;
    NowPlaying nowPlaying;
    VoicemailsViewController::Links links;
    // This refers into links, so filling it fills links; that must be finished before the screen
    // is made from them.
    auto& rows = links.table.rows;
    rows.findOrCreateEndpoint = [this](const std::string& phone) { return endpoints.tempContactEndpointForPhone(phone); };
    rows.formatDate = [](platform::Clock::WallTime) { return std::string("today"); };
    rows.voicemailHandler = [this] { return std::dynamic_pointer_cast<VoicemailStanzaHandler>(app->hub()->world()->voicemailHandler()); };
    // Fetches go through the app's own file cache, so the request counts below measure its
    // behaviour and not that of a substitute.
    rows.fetchCachedRemoteFile = [this](const std::optional<std::string>& url, VoicemailFileCache::Completion done) {
        app->voicemailFiles()->fetchCachedRemoteFile(url, std::move(done));
    };
    rows.removeCachedFiles = [this](const Voicemail& voicemail) { app->voicemailFiles()->removeCachedFiles(voicemail); };
    rows.showAlert = [&](const std::string& title, const std::string&) { alerts.push_back(title); };
    // Keeps playback in this test off the process-wide object.
    rows.nowPlaying = &nowPlaying;
    // Table steps are queued on the run loop and not run inline, so their effects need a wait.
    links.table.addOperation = [this](std::function<void()> step) { rt.loop.async(std::move(step)); };
    // Ignores both numbers and answers at once from the current login state.
    links.waitTillLogged = [this](double, double, std::function<void(VoicemailsViewController::LoginWait)> answer) {
        answer(app->hub()->multiplexor()->logged() ? VoicemailsViewController::LoginWait::logged
                                                   : VoicemailsViewController::LoginWait::timedOut);
    };
    auto screen = std::make_shared<VoicemailsViewController>(rt.runtime, links);
    auto window = host.show(std::make_shared<ui::NavigationController>(screen));
    ASSERT_TRUE(waitFor([&] { return screen->tableView()->numberOfRows(0) == 2; }));

    auto& table = *screen->tableView();
    // Looks the row up afresh on each call, because the expanded path changes as rows are tapped;
    // gives null while nothing is expanded.
    auto expanded = [&] {
        auto path = screen->tableDelegate()->expandedCellPath;
        return path ? std::dynamic_pointer_cast<VoicemailExpandedTableCell>(table.cellForRow(*path)) : nullptr;
    };
    auto requestsFor = [&](const std::string& target) {
        return std::count_if(files->requests.begin(), files->requests.end(), [&](const auto& r) { return r.target == target; });
    };
    for (int round = 0; round < 2; ++round) {  // expand, collapse, expand: one download
        table.userSelectRow({0, 0});
        // The player exists only once the audio has arrived, so this wait covers the fetch as well
        // as the expansion.
        ASSERT_TRUE(waitFor([&] { return expanded() && expanded()->playbackViewController()->player(); })) << round;
        // Selecting the expanded row again collapses it, and settling lets that finish before the
        // next round.
        table.userSelectRow({0, 0});
        host.settle();
    }
    // Two expansions but one request: the second was filled from the cached file.
    EXPECT_EQ(requestsFor("/vm/u1/vm1.mp3"), 1);

    table.userSelectRow({0, 0});
    ASSERT_TRUE(waitFor([&] { return expanded() && expanded()->playbackViewController()->player(); }));
    // The button is tapped repeatedly to show that using it again does not send a second read
    // request.
    ASSERT_TRUE(host.driver.tap("player.play"));
    ASSERT_TRUE(host.driver.tap("player.play"));
    ASSERT_TRUE(host.driver.tap("player.play"));
    ASSERT_TRUE(waitFor([&] { return !history->voicemailReads.empty(); }));
    // The wait above ends at the first request; settling gives a surplus one time to arrive before
    // the exact comparison.
    host.settle();
    EXPECT_EQ(history->voicemailReads, (std::vector<std::string>{"vm-mark-read vm1"}));

    // Audio the site does not have: the alert, and the next expansion asks again.
    table.userSelectRow({0, 1});
    // The alert signals that the failed download has been reported, so the row can be collapsed
    // and tried again.
    ASSERT_TRUE(waitFor([&] { return alerts.size() == 1; }));
    EXPECT_EQ(alerts[0], "Network Error");
    table.userSelectRow({0, 1});
    host.settle();
    table.userSelectRow({0, 1});
    ASSERT_TRUE(waitFor([&] { return alerts.size() == 2; }));
    // Unlike the first voicemail, each expansion made its own request, so a failed fetch leaves
    // nothing in the cache to be reused.
    EXPECT_EQ(requestsFor("/vm/u1/vm2.mp3"), 2);
}

}  // namespace
}  // namespace qv
