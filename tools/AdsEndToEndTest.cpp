// Banner mediation against the local service over real loopback TLS: the app gets its banner
// configuration pushed at login, shows the house banner and a scripted network's, and its
// reports reach the service on the ad stream, or over HTTPS while that stream is down (one by
// one or batched, as the service's settings say). An endpoint the app cannot trust gets nothing.
// Ad timers run on the virtual clock, which moves on while the loop waits on real I/O.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "ads/testing/ScriptedBannerNetwork.h"
#include "ads/testing/TestBannerHolder.h"
#include "apps/quenvora/HeadlessApp.h"
#include "platform/ui/Application.h"
#include "platform/testing/RunLoopWait.h"
#include "platform/testing/TestCertificates.h"
#include "platform/testing/TestRuntime.h"
#include "tools/LocalAds.h"
#include "tools/LocalProfile.h"
#include "tools/LocalService.h"
#include "tools/testing/LocalServiceApp.h"

namespace qv {
namespace {

using namespace std::chrono_literals;
using platform::testing::TestCertificates;

// AdMob (scripted) at 0.9 per second on screen for 10 s, the house banner at 0.0005 for 3 s.
constexpr const char* kBannerDocument =
    R"({"adConfigs": [)"
    R"({"partnerID": "admob", "ecpm": "9", "cycle_time": 10, "tag_id": "a1", "log_vendor": "cm1_admob", "cooldown": 1, "valid_placements": ["~middle"]},)"
    R"({"partnerID": "house", "ecpm": "0.0005", "cycle_time": 3, "tag_id": "h", "log_vendor": "cm1_house", "cooldown": 1, "valid_placements": ["~middle"]}]})";
constexpr const char* kAdvertisingId = "AD000000-0000-4000-8000-0000000000E2";

class AdsEndToEndTest : public ::testing::Test {
protected:
    // The user switches away and back: the application resigns active, then becomes active again.
    void comeToForeground() {
        application.setApplicationState(platform::ui::Application::State::Inactive);
        application.setApplicationState(platform::ui::Application::State::Active);
    }

    static void SetUpTestSuite() {
        certificates = TestCertificates::generate();
        strangers = TestCertificates::generate();
        archive = std::make_shared<XmppAccountArchive>();
    }
    static void TearDownTestSuite() {
        certificates.reset();
        strangers.reset();
    }

    // The service, with its ad side presenting `reportCertificate` (the trusted one unless given).
    void startService(std::optional<bool> batching, std::optional<TestCertificates::Issued> reportCertificate = std::nullopt) {
        ASSERT_TRUE(certificates && strangers);
        folder = std::filesystem::temp_directory_path() /
                 ("ads-end-to-end-" + std::to_string(::getpid()) + "-" +
                  ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::remove_all(folder);
        service = LocalService::start(rt.loop.context(), certificates->certFile(), certificates->keyFile());
        ASSERT_TRUE(service);
        LocalAds::Script script{kBannerDocument, "internal_vormelian_house_banners,admob", batching};
        const auto issued = reportCertificate.value_or(TestCertificates::Issued{certificates->certFile(), certificates->keyFile()});
        ads = LocalAds::start(rt.loop.context(), issued.certFile, issued.keyFile, script);
        ASSERT_TRUE(ads);
        profile = std::make_shared<LocalProfile>();
        service->addFeature(profile);
        service->addFeature(ads);
    }

    void startApp() {
        const auto options = testing::localServiceOptions(service->port(), certificates->caFile(), folder);
        HeadlessApp::Parts parts{rt.runtime, device, applicationState, analytics, crashLog};
        testing::useLocalServiceParts(parts, archive, timers, endpoints);
        parts.bannerNetworks = [this](AdPartnerID partner, std::vector<BannerAdPartnerConfiguration> configs)
            -> std::shared_ptr<BannerAdPartnerAdapterProtocol> {
            if (partner != AdPartnerID::admob) return nullptr;
            auto& mediation = *app->ads();
            network = BaseBannerAdapter::make<testing::ScriptedBannerNetwork>(mediation.context(), mediation.partners(),
                                                                              partner, std::move(configs));
            return network;
        };
        auto made = HeadlessApp::create(std::move(parts), options);
        ASSERT_TRUE(made.app) << made.error;
        app = std::move(made.app);
        app->start();
        // Logged in, the ad stream ready, the banner configuration taken and the coordinator made.
        ASSERT_TRUE(advanceUntil([&] {
            return app->hub()->multiplexor()->logged() && adStreamReady() &&
                   !app->serverSettings().bannerAdsJSON().empty() && app->ads()->viewManager()->coordinator();
        }));
        EXPECT_EQ(app->serverSettings().httpAdURL(), ads->reportURL());
    }

    // A screen holds the banner place and the app comes to the foreground.
    void showBanners() {
        app->ads()->viewManager()->useNewBannerHolderVC(holder);
        comeToForeground();
    }

    void TearDown() override {
        app.reset();
        network.reset();
        archive->saveQueue().sync([] {});
        ads.reset();
        service.reset();
        std::filesystem::remove_all(folder);
    }

    // Moves virtual time on in steps while the loop serves real I/O, until `done`; gives up after
    // 20 s of real time.
    bool advanceUntil(const std::function<bool()>& done, std::chrono::milliseconds step = 50ms) {
        const auto deadline = std::chrono::steady_clock::now() + 20s;
        while (!done()) {
            if (std::chrono::steady_clock::now() >= deadline) return false;
            rt.advanceBy(step);
            platform::testing::runLoopUntil(rt.loop, done, 2ms);
        }
        return true;
    }
    // Lets `total` of virtual time pass while the loop serves real I/O.
    void pass(platform::Clock::Duration total) {
        for (platform::Clock::Duration passed{}; passed < total; passed += 50ms) {
            rt.advanceBy(50ms);
            platform::testing::runLoopUntil(rt.loop, [] { return false; }, 1ms);
        }
    }
    bool adStreamReady() const { return app->hub()->adWorld()->stream()->isReady(); }
    std::string shownVendor() const {
        const auto& ad = app->ads()->viewManager()->currentAd();
        return ad ? ad->logString() : "(none)";
    }
    // The service's record of the banner reports it got on the ad stream, as "action vendor".
    std::vector<std::string> streamReports() const {
        std::vector<std::string> lines;
        for (const auto& report : ads->streamReports)
            if (report.name == "ad") lines.push_back(report.attribute("action_type") + " " + report.attribute("vendor"));
        return lines;
    }

    static DeviceInfo phone() {
        DeviceInfo info;
        info.advertisingIdentifier = kAdvertisingId;
        info.advertisingTrackingEnabled = true;
        return info;
    }

    static inline std::unique_ptr<TestCertificates> certificates;
    static inline std::unique_ptr<TestCertificates> strangers;  // an authority the app does not trust
    static inline std::shared_ptr<XmppAccountArchive> archive;

    platform::testing::TestRuntime rt;
    CUtilDeviceProfile device{phone(), rt.clock};
    ApplicationState applicationState;
    // Moves the app between the foreground and the background.
    platform::ui::Application application{rt.runtime};
    platform::AnalyticsSdk analytics;
    platform::CrashReportLog crashLog{std::filesystem::temp_directory_path() /
                                      ("ads-end-to-end-crash-" + std::to_string(::getpid()) + ".log")};
    NamedTimers timers{rt.runtime};
    EndpointRegistry endpoints;
    std::filesystem::path folder;
    std::unique_ptr<LocalService> service;
    std::shared_ptr<LocalAds> ads;
    std::shared_ptr<LocalProfile> profile;
    std::shared_ptr<testing::ScriptedBannerNetwork> network;
    std::shared_ptr<testing::TestBannerHolder> holder = std::make_shared<testing::TestBannerHolder>();
    std::unique_ptr<HeadlessApp> app;
};

TEST_F(AdsEndToEndTest, ThePushedConfigurationMediatesHouseAndNetworkBannersAndReportsOnTheAdStream) {
    startService(false);
    startApp();
    ASSERT_TRUE(app->ads()->context().bannerHandler());
    showBanners();

    // The house banner is ready at once; AdMob's loads and outbids it when the house's 3 s are up.
    ASSERT_TRUE(advanceUntil([&] { return shownVendor() == "cm1_house"; }));
    ASSERT_TRUE(advanceUntil([&] { return shownVendor() == "cm1_admob"; }));
    ASSERT_TRUE(network);
    EXPECT_EQ(network->requestedTags.front(), "a1");
    ASSERT_TRUE(advanceUntil([&] { return ads->streamReportsOf("impression_complete") >= 2; }));

    const auto reports = streamReports();
    for (const char* expected : {"system_start ", "use cm1_house", "use cm1_admob", "sdk_load cm1_admob"})
        EXPECT_NE(std::find(reports.begin(), reports.end(), expected), reports.end()) << expected;
    for (const auto& report : ads->streamReports) {
        if (report.attribute("vendor") != "cm1_admob" || report.attribute("action_type") != "use") continue;
        EXPECT_EQ(report.attribute("type"), "report2");
        EXPECT_EQ(report.attribute("placement"), "bottom");
        EXPECT_EQ(report.attribute("cycle_time"), "10.0");
        EXPECT_EQ(report.attribute("device"), "iphone");
    }
    EXPECT_TRUE(ads->httpReports.empty());

    // The account turns ad-free: mediation stops and says so.
    profile->script.attributes->set("hr", "false");
    profile->push(*service->connection());
    ASSERT_TRUE(advanceUntil([&] { return ads->streamReportsOf("system_stop") == 1; }));
    EXPECT_FALSE(app->ads()->viewManager()->coordinator()->running());
    const auto uses = ads->streamReportsOf("use");
    pass(30s);
    EXPECT_EQ(ads->streamReportsOf("use"), uses);
}

// Reports written while the ad stream is down reach the service's HTTPS endpoint: one request
// per report, or batches wrapped in "ads", as the pushed setting says.
TEST_F(AdsEndToEndTest, WhileTheAdStreamIsDownReportsArriveOverVerifiedHttps) {
    for (const bool batching : {false, true}) {
        SCOPED_TRACE(batching ? "batched" : "one by one");
        startService(batching);
        startApp();
        showBanners();
        ASSERT_TRUE(advanceUntil([&] { return shownVendor() == "cm1_admob"; }));

        ads->takeStreamDown(*service->connection());
        ASSERT_TRUE(advanceUntil([&] { return !adStreamReady(); }));
        // Reports written before the app saw it go down may still be on their way.
        platform::testing::runLoopUntil(rt.loop, [] { return false; }, 200ms);
        const auto onStream = ads->streamReports.size();
        const auto usesOnStream = ads->streamReportsOf("use");
        // AdMob's 10 s end: the next banner is used and shown, reported over HTTPS.
        ASSERT_TRUE(advanceUntil([&] {
            std::string bodies;
            for (const auto& report : ads->httpReports) bodies += report.body;
            return bodies.find("action_type=\"use\"") != std::string::npos;
        }));
        EXPECT_EQ(ads->streamReports.size(), onStream);

        for (const auto& report : ads->httpReports) {
            EXPECT_EQ(report.target, "/");
            EXPECT_EQ(report.header("platform"), "iOS");
            EXPECT_EQ(report.header("idfa"), kAdvertisingId);
            EXPECT_EQ(report.header("idfa-enabled"), "1");
            EXPECT_EQ(report.header("qvrn-id"), app->state().vormelianId());
            if (batching) {
                EXPECT_TRUE(report.body.starts_with("<ads><ad ") && report.body.ends_with("</ads>")) << report.body;
            } else {
                EXPECT_TRUE(report.body.starts_with("<ad ") && report.body.ends_with("</ad>")) << report.body;
                EXPECT_EQ(report.body.find("<ad ", 1), std::string::npos) << report.body;
            }
        }

        // Back up: the next banner's reports go on the stream again.
        ads->bringStreamUp(*service->connection());
        ASSERT_TRUE(advanceUntil([&] { return ads->streamReportsOf("use") > usesOnStream; }));

        TearDown();
    }
}

// The report endpoint must show a certificate the app trusts for its name; otherwise no report
// is sent.
TEST_F(AdsEndToEndTest, AnEndpointTheAppCannotTrustGetsNoReport) {
    auto wrongName = certificates->issue({"elsewhere.test"});
    ASSERT_TRUE(wrongName);
    const std::vector<std::pair<const char*, TestCertificates::Issued>> cases{
        {"another authority", {strangers->certFile(), strangers->keyFile()}},
        {"another name", *wrongName},
    };
    for (const auto& [name, certificate] : cases) {
        SCOPED_TRACE(name);
        startService(false, certificate);
        startApp();
        showBanners();
        ASSERT_TRUE(advanceUntil([&] { return shownVendor() == "cm1_house"; }));
        ads->takeStreamDown(*service->connection());
        ASSERT_TRUE(advanceUntil([&] { return !adStreamReady(); }));
        ASSERT_TRUE(advanceUntil([&] { return ads->refusedConnections >= 1; }));
        EXPECT_TRUE(ads->httpReports.empty());

        TearDown();
    }
}

}  // namespace
}  // namespace qv
