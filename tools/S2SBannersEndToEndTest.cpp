// Server-to-server banners end to end: the local service pushes a banner configuration with a
// server-to-server entry above the house and answers the app's "ad" request on the ad stream
// with a creative; the app renders it, shows it in the banner holder, opens its web link in the
// app's browser once the user tapped it, and every report reaches the service. Real TLS and
// sockets on loopback, every wait bounded; timers on the virtual clock.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "ads/testing/TestBannerHolder.h"
#include "apps/quenvora/HeadlessApp.h"
#include "platform/adsdk/MraidRenderer.h"
#include "platform/testing/RunLoopWait.h"
#include "platform/testing/TestCertificates.h"
#include "platform/testing/TestRuntime.h"
#include "platform/ui/Application.h"
#include "platform/ui/GestureRecognizer.h"
#include "tools/LocalAds.h"
#include "tools/LocalProfile.h"
#include "tools/LocalService.h"
#include "tools/testing/LocalServiceApp.h"

namespace qv {
namespace {

using namespace std::chrono_literals;
using platform::testing::TestCertificates;

constexpr const char* kBannerDocument =
    R"({"adConfigs": [)"
    R"({"partnerID": "s2s", "ecpm": "5", "cycle_time": 30, "tag_id": "s2s", "log_vendor": "cm1_s2s", "cooldown": 1, "valid_placements": ["~middle"]},)"
    R"({"partnerID": "house", "ecpm": "0.0005", "cycle_time": 3, "tag_id": "h", "log_vendor": "cm1_house", "cooldown": 1, "valid_placements": ["~middle"]}]})";

class S2SBannersEndToEndTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        certificates = TestCertificates::generate();
        archive = std::make_shared<XmppAccountArchive>();
    }
    static void TearDownTestSuite() { certificates.reset(); }

    void SetUp() override {
        ASSERT_TRUE(certificates);
        folder = std::filesystem::temp_directory_path() /
                 ("s2s-end-to-end-" + std::to_string(::getpid()) + "-" +
                  ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::remove_all(folder);
        service = LocalService::start(rt.loop.context(), certificates->certFile(), certificates->keyFile());
        ASSERT_TRUE(service);
        LocalAds::Script script;
        script.bannerDocument = kBannerDocument;
        script.supportedPartners = "internal_vormelian_house_banners,s2s";
        script.creative = LocalAds::Creative{"acme", 600, 9, "https://creatives.example/", "<div>Acme & Co</div>"};
        ads = LocalAds::start(rt.loop.context(), certificates->certFile(), certificates->keyFile(), script);
        ASSERT_TRUE(ads);
        profile = std::make_shared<LocalProfile>();
        service->addFeature(profile);
        service->addFeature(ads);
    }
    void TearDown() override {
        app.reset();
        archive->saveQueue().sync([] {});
        ads.reset();
        service.reset();
        std::filesystem::remove_all(folder);
    }

    void startApp() {
        const auto options = testing::localServiceOptions(service->port(), certificates->caFile(), folder);
        HeadlessApp::Parts parts{rt.runtime, device, applicationState, analytics, crashLog};
        testing::useLocalServiceParts(parts, archive, timers, endpoints);
        auto made = HeadlessApp::create(std::move(parts), options);
        ASSERT_TRUE(made.app) << made.error;
        app = std::move(made.app);
        app->ads()->setOpenBrowser([this](const std::string& url) { opened.push_back(url); });
        app->start();
        ASSERT_TRUE(advanceUntil([&] { return app->hub()->multiplexor()->logged() && app->hub()->adWorld()->stream()->isReady(); }));
    }
    bool advanceUntil(const std::function<bool()>& done, std::chrono::milliseconds step = 50ms) {
        const auto deadline = std::chrono::steady_clock::now() + 20s;
        while (!done()) {
            if (std::chrono::steady_clock::now() >= deadline) return false;
            rt.advanceBy(step);
            platform::testing::runLoopUntil(rt.loop, done, 2ms);
        }
        return true;
    }
    std::vector<const LocalAds::StreamReport*> reportsOf(std::string_view action) const {
        std::vector<const LocalAds::StreamReport*> found;
        for (const auto& report : ads->streamReports) {
            if (report.name == "ad" && report.attribute("action_type") == action) found.push_back(&report);
        }
        return found;
    }
    std::vector<const LocalAds::StreamReport*> requests() const {
        std::vector<const LocalAds::StreamReport*> found;
        for (const auto& report : ads->streamReports) {
            if (report.name == "ad" && report.attribute("type") == "request") found.push_back(&report);
        }
        return found;
    }

    static inline std::unique_ptr<TestCertificates> certificates;
    static inline std::shared_ptr<XmppAccountArchive> archive;

    platform::testing::TestRuntime rt;
    CUtilDeviceProfile device{DeviceInfo{}, rt.clock};
    ApplicationState applicationState;
    platform::ui::Application application{rt.runtime};
    platform::AnalyticsSdk analytics;
    platform::CrashReportLog crashLog{std::filesystem::temp_directory_path() /
                                      ("s2s-end-to-end-crash-" + std::to_string(::getpid()) + ".log")};
    NamedTimers timers{rt.runtime};
    EndpointRegistry endpoints;
    std::filesystem::path folder;
    std::unique_ptr<LocalService> service;
    std::shared_ptr<LocalAds> ads;
    std::shared_ptr<LocalProfile> profile;
    std::shared_ptr<testing::TestBannerHolder> holder = std::make_shared<testing::TestBannerHolder>();
    std::unique_ptr<HeadlessApp> app;
    std::vector<std::string> opened;
};

TEST_F(S2SBannersEndToEndTest, TheServicesCreativeIsShownItsLinkOpensAndEveryReportArrives) {
    ASSERT_NO_FATAL_FAILURE(startApp());
    auto manager = app->ads()->viewManager();
    manager->useNewBannerHolderVC(holder);
    application.setApplicationState(platform::ui::Application::State::Inactive);
    application.setApplicationState(platform::ui::Application::State::Active);

    // The request goes out with the app's user agent; the creative answered outbids the house.
    ASSERT_TRUE(advanceUntil([&] { return !requests().empty(); }));
    EXPECT_EQ(requests().front()->attribute("ctag"), "s2s");
    EXPECT_FALSE(requests().front()->attribute("ua").empty());
    std::shared_ptr<platform::adsdk::MraidView> shown;
    ASSERT_TRUE(advanceUntil([&] {
        shown = std::dynamic_pointer_cast<platform::adsdk::MraidView>(manager->currentAd() ? manager->currentAd()->view() : nullptr);
        return shown != nullptr;
    }));
    EXPECT_EQ(shown->superview(), holder->adBannerHolderView());
    ASSERT_TRUE(advanceUntil([&] { return !reportsOf("impression_complete").empty() && shown->isViewable(); }));

    // Tapped, its web link opens in the app's browser and the click is reported.
    ASSERT_FALSE(shown->gestureRecognizers().empty());
    manager->tapReceived(*shown->gestureRecognizers().front());
    shown->openBrowser("https://shop.example/offer");
    EXPECT_EQ(opened, std::vector<std::string>{"https://shop.example/offer"});
    ASSERT_TRUE(advanceUntil([&] { return !reportsOf("click").empty(); }));

    // The attempt, and every step of the banner's life under the creative's vendor, reached the
    // service.
    EXPECT_FALSE(reportsOf("sdk_first_attempt").empty());
    for (const char* action : {"sdk_load", "show", "impression_complete", "click"}) {
        const auto found = reportsOf(action);
        ASSERT_FALSE(found.empty()) << action;
        EXPECT_NE(found.back()->attribute("vendor").find("acme"), std::string::npos) << action << " " << found.back()->xml;
    }
}

}  // namespace
}  // namespace qv
