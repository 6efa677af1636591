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
#include "platform/testing/TestCertificates.h"
#include "platform/testing/TestRuntime.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/testing/UITestHost.h"
#include "tools/LocalCallHistory.h"
#include "tools/LocalProfile.h"
#include "tools/LocalService.h"
#include "tools/testing/LocalServiceApp.h"

namespace qv {
namespace {

using namespace std::chrono_literals;
using platform::testing::TestCertificates;
namespace ui = platform::ui;

class RecentsEndToEndTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        certificates = TestCertificates::generate();
        archive = std::make_shared<XmppAccountArchive>();
    }
    static void TearDownTestSuite() { certificates.reset(); }

    void SetUp() override {
        ASSERT_TRUE(certificates);
        folder = std::filesystem::temp_directory_path() /
                 ("recents-end-to-end-" + std::to_string(::getpid()) + "-" +
                  ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::remove_all(folder);
        service = LocalService::start(rt.loop.context(), certificates->certFile(), certificates->keyFile());
        ASSERT_TRUE(service);
        profile = std::make_shared<LocalProfile>(LocalProfile::Script{std::nullopt});  // no account yet
        history = std::make_shared<LocalCallHistory>();
        service->addFeature(profile);
        service->addFeature(history);

        const auto options = testing::localServiceOptions(service->port(), certificates->caFile(), folder);
        HeadlessApp::Parts parts{rt.runtime, device, applicationState, analytics, crashLog};
        testing::useLocalServiceParts(parts, archive, timers, endpoints);
        parts.log = [this](const std::string& line) { log.push_back(line); };
        auto made = HeadlessApp::create(std::move(parts), options);
        ASSERT_TRUE(made.app) << made.error;
        app = std::move(made.app);
        app->start();
        ASSERT_TRUE(waitFor([&] { return app->hub()->multiplexor() && app->hub()->multiplexor()->ready(); }));
    }
    void TearDown() override {
        app.reset();
        archive->saveQueue().sync([] {});
        service.reset();
        std::filesystem::remove_all(folder);
    }

    bool waitFor(const std::function<bool()>& done) { return platform::testing::runLoopUntil(rt.loop, done); }


    static inline std::unique_ptr<TestCertificates> certificates;
    static inline std::shared_ptr<XmppAccountArchive> archive;

    platform::testing::TestRuntime rt;
    CUtilDeviceProfile device{DeviceInfo{}, rt.clock};
    ApplicationState applicationState;
    platform::AnalyticsSdk analytics;
    platform::CrashReportLog crashLog{std::filesystem::temp_directory_path() /
                                      ("recents-end-to-end-crash-" + std::to_string(::getpid()) + ".log")};
    NamedTimers timers{rt.runtime};
    EndpointRegistry endpoints;
    std::filesystem::path folder;
    std::unique_ptr<LocalService> service;
    std::shared_ptr<LocalProfile> profile;
    std::shared_ptr<LocalCallHistory> history;
    std::unique_ptr<HeadlessApp> app;
    std::vector<std::string> log;
};

TEST_F(RecentsEndToEndTest, TheSyncedCallLogShowsAndTheScreensRequestsReachTheService) {
    profile->script.attributes = ZRStanza::Attributes{{"did", "+15550001234"}};
    profile->push(*service->connection());
    ASSERT_TRUE(waitFor([&] { return app->hub()->multiplexor()->logged() && app->history()->isReady(); }));

    ui::testing::UITestHost host{rt};
    auto navigation = std::make_shared<testing::RecordingNavigation>();
    CallsViewController::Links links;
    links.history = app->history();
    links.callLogHandler = [this] { return std::dynamic_pointer_cast<XmppCallLogBlock>(app->hub()->world()->callLogHandler()); };
    links.voicemailHandler = [this] { return std::dynamic_pointer_cast<VoicemailStanzaHandler>(app->hub()->world()->voicemailHandler()); };
    links.isLogged = [this] { return app->hub()->multiplexor()->logged(); };
    auto screen = std::make_shared<CallsViewController>(rt.runtime, navigation, links);
    auto window = host.show(std::make_shared<ui::NavigationController>(screen));
    ASSERT_TRUE(waitFor([&] { return history->markAllReads == 1; }));

    const int64_t now = javaTime(rt.clock.wallNow());
    history->boxOf(*service->connection()).calls = {
        {"c1", "+15550002222", false, true, false, true, 0, now - 60'000, "Bo"},
        {"c2", "+15550003333", true, false, true, false, 75, now - 30'000, std::nullopt},
    };
    history->notifyCallLog(*service->connection());
    ASSERT_TRUE(waitFor([&] { return screen->allCalls().size() == 2; }));
    EXPECT_EQ(screen->tableView()->numberOfRows(0), 2u);
    EXPECT_TRUE(host.driver.exists("Bo"));

    screen->deleteCallHistoryForIndexPath({0, 1});
    ASSERT_TRUE(waitFor([&] { return history->deletedCalls.size() == 1; }));
    EXPECT_EQ(history->deletedCalls[0], "c1");
    EXPECT_EQ(screen->tableView()->numberOfRows(0), 1u);
}

}  // namespace
}  // namespace qv
