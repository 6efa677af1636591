// Native ads against the local service over real loopback TLS: the native configuration the
// service pushes at login reaches the app, a slot built from it fills from the house ad and two
// stand-in networks and rotates by price, and every report reaches the service on the ad stream.
// A new module replaces the document; the profile's "hn" false pauses the slot. Ad timers run on
// the virtual clock, which moves on while the loop waits on real I/O.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "ads/native/NativeAdCoordinator.h"
#include "ads/native/NativeAdNetworkAdapters.h"
#include "ads/native/NativeAdViewController.h"
#include "apps/quenvora/HeadlessApp.h"
#include "platform/testing/RunLoopWait.h"
#include "platform/testing/TestCertificates.h"
#include "platform/testing/TestRuntime.h"
#include "platform/ui/Application.h"
#include "platform/ui/Bundle.h"
#include "tools/LocalAds.h"
#include "tools/LocalNativeAds.h"
#include "tools/LocalProfile.h"
#include "tools/LocalService.h"
#include "tools/testing/LocalServiceApp.h"

namespace qv {
namespace {

using namespace std::chrono_literals;
using platform::testing::TestCertificates;

// Normalised prices: house 0.1 a second for 5 s, AdMob 0.9 for 10 s, Smaato 0.6 for 10 s.
constexpr const char* kNativeDocument =
    R"({"mediator_prefix": "nm_", "adapters": [)"
    R"({"partner_id": "house", "log_prefix": "h_", "ad_units": [{"form_factor": "all", "enabled": true, "cycle_time": 5, "ecpm": 0.5, "tag_id": "", "expiration_time": 300, "vendor_tag": "own"}]},)"
    R"({"partner_id": "admob", "log_prefix": "a_", "ad_units": [{"form_factor": "tablet", "enabled": true, "cycle_time": 10, "ecpm": 20, "tag_id": "t", "expiration_time": 300, "vendor_tag": "tab"},)"
    R"({"form_factor": "phone", "enabled": true, "cycle_time": 10, "ecpm": 9, "tag_id": "ca-native-1", "expiration_time": 300, "vendor_tag": "g"}]},)"
    R"({"partner_id": "smaato", "log_prefix": "s_", "ad_units": [{"form_factor": "all", "enabled": true, "cycle_time": 10, "ecpm": 6, "tag_id": "130000001", "expiration_time": 300, "vendor_tag": "m"}]}]})";

class NativeAdsEndToEndTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        certificates = TestCertificates::generate();
        archive = std::make_shared<XmppAccountArchive>();
    }
    static void TearDownTestSuite() { certificates.reset(); }

    void SetUp() override {
        ASSERT_TRUE(certificates);
        folder = std::filesystem::temp_directory_path() /
                 ("native-end-to-end-" + std::to_string(::getpid()) + "-" +
                  ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::remove_all(folder);
        service = LocalService::start(rt.loop.context(), certificates->certFile(), certificates->keyFile());
        ASSERT_TRUE(service);
        ads = LocalAds::start(rt.loop.context(), certificates->certFile(), certificates->keyFile(), {});
        ASSERT_TRUE(ads);
        profile = std::make_shared<LocalProfile>();
        natives = std::make_shared<LocalNativeAds>(LocalNativeAds::Script{kNativeDocument});
        service->addFeature(profile);
        service->addFeature(ads);
        service->addFeature(natives);
        NativeAdViewController::installNibs(platform::ui::Bundle::main());
        installNetworkNativeNibs(platform::ui::Bundle::main());
        for (auto* network : {&smaato, &admob}) {
            network->assets.title = "Title";
            network->assets.mainText = "Body";
            network->assets.ctaText = "Open";
            // Both networks answer 2 s after a request: the house ad is first on screen.
            network->script.fallback.after = 2s;
        }
        // AdMob fills once, then has nothing more: Smaato's ad follows it.
        admob.script.steps.push_back({platform::adsdk::AdSdkOutcome::fill, 2s});
        admob.script.fallback.outcome = platform::adsdk::AdSdkOutcome::noFill;

        const auto options = testing::localServiceOptions(service->port(), certificates->caFile(), folder);
        HeadlessApp::Parts parts{rt.runtime, device, applicationState, analytics, crashLog};
        testing::useLocalServiceParts(parts, archive, timers, endpoints);
        auto made = HeadlessApp::create(std::move(parts), options);
        ASSERT_TRUE(made.app) << made.error;
        app = std::move(made.app);
        application.setApplicationState(platform::ui::Application::State::Active);
        app->start();
        ASSERT_TRUE(advanceUntil([&] {
            return app->hub()->multiplexor()->logged() && app->hub()->adWorld() && app->hub()->adWorld()->stream()->isReady() &&
                   !app->serverSettings().nativeMainAdsJSON().empty();
        }));
        // The banner side has set these networks up.
        app->ads()->partners().setInitialized(AdPartnerID::admob);
        app->ads()->partners().setInitialized(AdPartnerID::smaato);
    }

    void TearDown() override {
        coordinator.reset();
        app.reset();
        archive->saveQueue().sync([] {});
        ads.reset();
        service.reset();
        std::filesystem::remove_all(folder);
    }

    // The slot as a host builds it from the configuration the app holds now, placed.
    void placeSlot() {
        auto& mediation = *app->ads();
        coordinator = NativeAdCoordinator::make(mediation.context(), mediation.partners(),
                                                app->serverSettings().nativeMainAdsJSON(), {},
                                                nativeNetworkAdapters({smaato, mobilefuse, inmobi, admob, pubmatic}));
        ASSERT_TRUE(coordinator);
        coordinator->setHostPaused(false);
        coordinator->updateRunningState();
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
    void pass(platform::Clock::Duration total) {
        for (platform::Clock::Duration passed{}; passed < total; passed += 50ms) {
            rt.advanceBy(50ms);
            platform::testing::runLoopUntil(rt.loop, [] { return false; }, 1ms);
        }
    }
    std::string shownVendor() const {
        const auto& ad = coordinator ? coordinator->currentAd() : nullptr;
        auto adapter = ad ? ad->adapter() : nullptr;
        return adapter ? adapter->tracker().vendorString() : "(none)";
    }

    static inline std::unique_ptr<TestCertificates> certificates;
    static inline std::shared_ptr<XmppAccountArchive> archive;

    platform::testing::TestRuntime rt;
    CUtilDeviceProfile device{DeviceInfo{}, rt.clock};
    ApplicationState applicationState;
    platform::ui::Application application{rt.runtime};
    platform::AnalyticsSdk analytics;
    platform::CrashReportLog crashLog{std::filesystem::temp_directory_path() /
                                      ("native-end-to-end-crash-" + std::to_string(::getpid()) + ".log")};
    NamedTimers timers{rt.runtime};
    EndpointRegistry endpoints;
    std::filesystem::path folder;
    std::unique_ptr<LocalService> service;
    std::shared_ptr<LocalAds> ads;
    std::shared_ptr<LocalProfile> profile;
    std::shared_ptr<LocalNativeAds> natives;
    platform::adsdk::NativeSdkNetwork smaato{rt.clock}, mobilefuse{rt.clock}, inmobi{rt.clock}, admob{rt.clock},
        pubmatic{rt.clock};
    std::unique_ptr<HeadlessApp> app;
    std::shared_ptr<NativeAdCoordinator> coordinator;
};

TEST_F(NativeAdsEndToEndTest, ThePushedConfigurationFillsTheSlotRotatesByPriceAndReportsEveryStep) {
    EXPECT_EQ(app->serverSettings().nativeMainAdsJSON(), kNativeDocument);
    placeSlot();
    ASSERT_EQ(coordinator->adapters().size(), 3u);  // the phone unit of AdMob; the tablet one plays no part

    ASSERT_TRUE(advanceUntil([&] { return shownVendor() == "nm_h_own"; }));
    EXPECT_FALSE(coordinator->viewController()->view()->isHidden());
    ASSERT_TRUE(advanceUntil([&] { return shownVendor() == "nm_a_g"; }));
    const auto loads = admob.script.recordsOf("loadNative");
    ASSERT_FALSE(loads.empty());
    EXPECT_EQ(loads.front().passed.at("unit"), "ca-native-1");
    // The network counts the impression; the user taps the ad.
    auto shown = admob.lastAd();
    ASSERT_TRUE(shown);
    shown->playImpression();
    shown->playClick();
    ASSERT_TRUE(advanceUntil([&] { return shownVendor() == "nm_s_m"; }));

    const std::vector<std::pair<const char*, const char*>> expected{
        {"use", "nm_h_own"},           {"show", "nm_h_own"},          {"sdk_first_attempt", "nm_a_g"},
        {"sdk_load", "nm_a_g"},        {"use", "nm_a_g"},             {"show", "nm_a_g"},
        {"impression_complete", "nm_a_g"}, {"click", "nm_a_g"},        {"sdk_next_attempt", "nm_a_g"},
        {"sdk_first_attempt", "nm_s_m"}, {"sdk_load", "nm_s_m"},      {"use", "nm_s_m"},
        {"show", "nm_s_m"}};
    ASSERT_TRUE(advanceUntil([&] { return natives->reportsOf("show", "nm_s_m") == 1; }));
    for (const auto& [action, vendor] : expected) EXPECT_GE(natives->reportsOf(action, vendor), 1u) << action << " " << vendor;
    for (const auto& report : natives->reports) {
        EXPECT_FALSE(report.attribute("id").empty());
        if (report.attribute("vendor") == "nm_s_m") {
            EXPECT_NE(report.attribute("tag").find(R"("device":"iphone")"), std::string::npos) << report.attribute("tag");
        }
    }
    EXPECT_TRUE(ads->httpReports.empty());
}

TEST_F(NativeAdsEndToEndTest, ANewModuleReplacesTheDocumentAndTheProfileFlagPausesTheSlot) {
    placeSlot();
    ASSERT_TRUE(advanceUntil([&] { return coordinator->running() && coordinator->currentAd(); }));

    // The service's profile says no native ads: the slot stops and reports nothing more.
    profile->script.attributes->set("hn", "false");
    profile->push(*service->connection());
    ASSERT_TRUE(advanceUntil([&] { return !coordinator->running(); }));
    // Nothing more is put on screen while paused (a load under way may still answer).
    const auto uses = natives->reportsOf("use");
    const auto shows = natives->reportsOf("show");
    pass(30s);
    EXPECT_FALSE(coordinator->running());
    EXPECT_EQ(natives->reportsOf("use"), uses);
    EXPECT_EQ(natives->reportsOf("show"), shows);
    profile->script.attributes->set("hn", "true");
    profile->push(*service->connection());
    ASSERT_TRUE(advanceUntil([&] { return coordinator->running(); }));

    // A new line-up: the app hears of module 6 and holds the new document.
    std::vector<int64_t> modules;
    auto token = rt.runtime.notificationCenter.addObserver("Server Settings updated", nullptr, [&](const platform::Notification& note) {
        const auto module = note.objectAs<platform::Value>();
        if (const auto* number = module ? module->asInteger() : nullptr) modules.push_back(*number);
    });
    natives->script.document = R"({"mediator_prefix": "n2_", "adapters": []})";
    natives->push(*service->connection());
    ASSERT_TRUE(advanceUntil([&] { return app->serverSettings().nativeMainAdsJSON() == natives->script.document; }));
    EXPECT_NE(std::find(modules.begin(), modules.end(), NativeAdCoordinator::kConfigurationModule), modules.end());
    // A document without adapters makes no slot.
    EXPECT_FALSE(NativeAdCoordinator::make(app->ads()->context(), app->ads()->partners(), app->serverSettings().nativeMainAdsJSON()));
}

}  // namespace
}  // namespace qv
