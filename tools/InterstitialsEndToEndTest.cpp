// Interstitials end to end: the local service pushes a banner configuration with its own
// server-to-server banners, three network partners and the house, and an interstitial
// configuration; the app (its ad mediation on the
// networks' stand-in SDKs) mediates banners, prewarms an interstitial on chat exits, shows it when
// they reach the counter, serves the free number burn's load and show, and every report reaches
// the service on the ad stream. Real TLS and sockets on loopback, every wait bounded; timers on
// the virtual clock.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "ads/banner/BannerAdNetworkAdapters.h"
#include "ads/interstitial/InterstitialAdNetworks.h"
#include "ads/testing/TestBannerHolder.h"
#include "apps/quenvora/HeadlessApp.h"
#include "platform/testing/RunLoopWait.h"
#include "platform/testing/TestCertificates.h"
#include "platform/testing/TestRuntime.h"
#include "platform/ui/Application.h"
#include "tools/LocalAds.h"
#include "tools/LocalProfile.h"
#include "tools/LocalService.h"
#include "tools/testing/LocalServiceApp.h"

namespace qv {
namespace {

using namespace std::chrono_literals;
using platform::adsdk::AdSdkOutcome;
using platform::testing::TestCertificates;

// Criteo is priced highest but never fills; Meta fills; the service's own creative comes priced
// below Meta's; Tappx fills and sets Tappx up for the interstitials; the house is the floor.
constexpr const char* kBannerDocument =
    R"({"adConfigs": [)"
    R"({"partnerID": "s2s", "ecpm": "5", "cycle_time": 30, "tag_id": "s2s", "log_vendor": "cm1_s2s", "cooldown": 1, "valid_placements": ["~middle"]},)"
    R"({"partnerID": "criteo", "ecpm": "20", "cycle_time": 10, "tag_id": "cr", "app_key": "crit", "log_vendor": "cm1_criteo", "cooldown": 1, "valid_placements": ["~middle"]},)"
    R"({"partnerID": "facebook", "ecpm": "9", "cycle_time": 10, "tag_id": "fb", "log_vendor": "cm1_meta", "cooldown": 1, "valid_placements": ["~middle"]},)"
    R"({"partnerID": "tappx", "ecpm": "3", "cycle_time": 10, "tag_id": "tx", "log_vendor": "cm1_tappx", "cooldown": 1, "valid_placements": ["~middle"]},)"
    R"({"partnerID": "house", "ecpm": "0.0005", "cycle_time": 3, "tag_id": "h", "log_vendor": "cm1_house", "cooldown": 1, "valid_placements": ["~middle"]}]})";
// Stored count 0, prewarm at the second exit, shown at the third.
constexpr const char* kInterstitialDocument =
    R"({"triggerEvents": [{"event": "chat_exit", "counter": 3, "prewarmCounter": 2}], "units": [)"
    R"({"partnerID": "tappx", "unitID": "tx-i", "cpm": 2, "enabled": true, "logVendor": "tappx_inter"}]})";

class InterstitialsEndToEndTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        certificates = TestCertificates::generate();
        archive = std::make_shared<XmppAccountArchive>();
    }
    static void TearDownTestSuite() { certificates.reset(); }

    void SetUp() override {
        ASSERT_TRUE(certificates);
        folder = std::filesystem::temp_directory_path() /
                 ("interstitials-end-to-end-" + std::to_string(::getpid()) + "-" +
                  ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::remove_all(folder);
        service = LocalService::start(rt.loop.context(), certificates->certFile(), certificates->keyFile());
        ASSERT_TRUE(service);
        LocalAds::Script script;
        script.bannerDocument = kBannerDocument;
        script.supportedPartners = "internal_vormelian_house_banners,s2s,criteo,facebook,tappx";
        script.creative = LocalAds::Creative{"acme", 600, 3, "https://creatives.example/", "<div>Acme</div>"};
        script.interstitialDocument = kInterstitialDocument;
        ads = LocalAds::start(rt.loop.context(), certificates->certFile(), certificates->keyFile(), script);
        ASSERT_TRUE(ads);
        profile = std::make_shared<LocalProfile>();
        service->addFeature(profile);
        service->addFeature(ads);
        networks.banners.criteo.script.fallback = {AdSdkOutcome::noFill, 200ms};
        networks.banners.facebook.script.fallback = {AdSdkOutcome::fill, 300ms};
        networks.banners.tappx.script.fallback = {AdSdkOutcome::fill, 400ms};
        networks.interstitials.tappx.script.fallback = {AdSdkOutcome::fill, 500ms};
        networks.interstitials.hasRootViewController = [] { return true; };
    }

    void startApp() {
        const auto options = testing::localServiceOptions(service->port(), certificates->caFile(), folder);
        HeadlessApp::Parts parts{rt.runtime, device, applicationState, analytics, crashLog};
        testing::useLocalServiceParts(parts, archive, timers, endpoints);
        parts.bannerNetworks = [this](AdPartnerID partner, std::vector<BannerAdPartnerConfiguration> configs) {
            auto& mediation = *app->ads();
            return bannerNetworkAdapters(mediation.context(), mediation.partners(), networks.banners)(partner,
                                                                                                       std::move(configs));
        };
        auto made = HeadlessApp::create(std::move(parts), options);
        ASSERT_TRUE(made.app) << made.error;
        app = std::move(made.app);
        auto& mediation = *app->ads();
        mediation.setInterstitialAdapters(
            interstitialNetworkAdapters(mediation.context(), mediation.partners(), networks.interstitials));
        app->start();
        ASSERT_TRUE(advanceUntil([&] {
            return app->hub()->multiplexor()->logged() && app->hub()->adWorld()->stream()->isReady() &&
                   interstitials() && interstitials()->adUnits().size() == 1;
        }));
    }
    std::shared_ptr<InterstitialAdCoordinator> interstitials() const {
        auto coordinator = app->ads()->viewManager()->coordinator();
        return coordinator ? coordinator->interstitialCoordinator() : nullptr;
    }
    void TearDown() override {
        app.reset();
        archive->saveQueue().sync([] {});
        ads.reset();
        service.reset();
        std::filesystem::remove_all(folder);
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
    std::string shownVendor() const {
        const auto& ad = app->ads()->viewManager()->currentAd();
        return ad ? ad->logString() : "(none)";
    }
    std::size_t reportsOf(std::string_view action, std::string_view vendor) const {
        return static_cast<std::size_t>(std::count_if(ads->streamReports.begin(), ads->streamReports.end(), [&](const auto& report) {
            return report.name == "ad" && report.attribute("action_type") == action && report.attribute("vendor") == vendor;
        }));
    }
    static bool isRequest(const LocalAds::StreamReport& report) { return report.attribute("type") == "request"; }
    // The actions of every "ad" report for `vendor`, in the order the service received them.
    std::vector<std::string> actionsOf(std::string_view vendor) const {
        std::vector<std::string> actions;
        for (const auto& report : ads->streamReports) {
            if (report.name == "ad" && !isRequest(report) && report.attribute("vendor") == vendor) {
                actions.push_back(report.attribute("action_type"));
            }
        }
        return actions;
    }
    // The same, space-separated, to match against a pattern where retries repeat.
    std::string actionLineOf(std::string_view vendor) const {
        std::string line;
        for (const auto& action : actionsOf(vendor)) line += (line.empty() ? "" : " ") + action;
        return line;
    }
    std::set<std::string> vendors() const {
        std::set<std::string> names;
        for (const auto& report : ads->streamReports) {
            if (!isRequest(report)) names.insert(report.attribute("vendor"));
        }
        return names;
    }
    void chatExit() {
        InterstitialAdCoordinator::fireEventWithName(app->ads()->context().runtime().notificationCenter, "chat_exit");
    }

    static DeviceInfo phone() {
        DeviceInfo info;
        info.advertisingIdentifier = "AD000000-0000-4000-8000-0000000000E3";
        info.advertisingTrackingEnabled = true;
        return info;
    }

    static inline std::unique_ptr<TestCertificates> certificates;
    static inline std::shared_ptr<XmppAccountArchive> archive;

    platform::testing::TestRuntime rt;
    CUtilDeviceProfile device{phone(), rt.clock};
    ApplicationState applicationState;
    platform::ui::Application application{rt.runtime};
    platform::AnalyticsSdk analytics;
    platform::CrashReportLog crashLog{std::filesystem::temp_directory_path() /
                                      ("interstitials-end-to-end-crash-" + std::to_string(::getpid()) + ".log")};
    NamedTimers timers{rt.runtime};
    EndpointRegistry endpoints;
    std::filesystem::path folder;
    std::unique_ptr<LocalService> service;
    std::shared_ptr<LocalAds> ads;
    std::shared_ptr<LocalProfile> profile;
    struct Networks {
        explicit Networks(platform::Clock& clock) : banners(clock), interstitials(clock) {}
        BannerAdNetworks banners;
        InterstitialAdNetworks interstitials;
    } networks{rt.clock};
    std::shared_ptr<testing::TestBannerHolder> holder = std::make_shared<testing::TestBannerHolder>();
    std::unique_ptr<HeadlessApp> app;
};

TEST_F(InterstitialsEndToEndTest, NetworksMediateBannersAndChatExitsAndTheFreeBurnShowInterstitials) {
    ASSERT_NO_FATAL_FAILURE(startApp());
    app->ads()->viewManager()->useNewBannerHolderVC(holder);
    application.setApplicationState(platform::ui::Application::State::Inactive);
    application.setApplicationState(platform::ui::Application::State::Active);

    // Banners: Criteo never fills, Meta outbids the service's creative, Tappx and the house.
    ASSERT_TRUE(advanceUntil([&] { return shownVendor() == "cm1_meta"; }));
    EXPECT_TRUE(app->ads()->partners().isInitialized(AdPartnerID::tappx));
    ASSERT_TRUE(advanceUntil([&] { return reportsOf("impression_complete", "cm1_meta") >= 1; }));
    EXPECT_EQ(reportsOf("sdk_load", "cm1_criteo"), 0U);
    EXPECT_GE(reportsOf("sdk_first_attempt", "cm1_criteo"), 1U);
    // The server-to-server partner asked the service, which answered with its creative.
    EXPECT_GE(reportsOf("sdk_first_attempt", "cm1_s2s"), 1U);
    ASSERT_TRUE(advanceUntil([&] { return reportsOf("sdk_load", "cm1_s2s_acme") >= 1; }));
    EXPECT_GE(reportsOf("adapter_start", "cm1_s2s"), 1U);
    // Every banner report so far, per vendor in the order made. The house runs twice: on the
    // built-in entry at launch and again when the pushed configuration rebuilds the adapters; each
    // run loads, is taken ("use") and put on screen ("show", "impression_complete"). Criteo's runs
    // fail and start again after its cooldown, as often as the time waited allows. Meta's banner
    // is taken while its adapter asks for the next; the service's creative and Tappx's wait
    // unshown, priced below Meta's.
    const std::pair<const char*, const char*> bannerRuns[] = {
        {"cm1_house", "(adapter_start sdk_first_attempt sdk_load sdk_first_attempt sdk_load use show impression_complete ?){2}"},
        {"cm1_criteo", "adapter_start( sdk_first_attempt sdk_fail)+( sdk_first_attempt)?"},
        {"cm1_meta", "adapter_start sdk_first_attempt sdk_load sdk_first_attempt use show impression_complete( sdk_load)?"},
        {"cm1_s2s", "adapter_start sdk_first_attempt"},
        {"cm1_s2s_acme", "sdk_load"},
        {"cm1_tappx", "adapter_start sdk_first_attempt sdk_load"},
    };
    for (const auto& [vendor, pattern] : bannerRuns) {
        EXPECT_TRUE(std::regex_match(actionLineOf(vendor), std::regex(pattern))) << vendor << ": " << actionLineOf(vendor);
    }
    EXPECT_EQ(actionsOf(""), (std::vector<std::string>{"system_start"}));
    // The server-to-server partner's one attempt was one request to the service.
    EXPECT_EQ(std::count_if(ads->streamReports.begin(), ads->streamReports.end(), isRequest), 1);
    EXPECT_EQ(vendors(), (std::set<std::string>{"", "cm1_house", "cm1_criteo", "cm1_meta", "cm1_s2s", "cm1_s2s_acme", "cm1_tappx"}));

    // Chat exits: the second prewarms, the third shows; the user closes the ad.
    chatExit();
    EXPECT_TRUE(networks.interstitials.tappx.script.recordsOf("load").empty());
    chatExit();
    ASSERT_TRUE(advanceUntil([&] { return interstitials()->availableAds().size() == 1; }));
    chatExit();
    auto shown = networks.interstitials.tappx.ads.back().lock();
    ASSERT_TRUE(shown && shown->isPresented());
    shown->close();
    ASSERT_TRUE(advanceUntil([&] { return reportsOf("use", "tappx_inter") == 1; }));

    // The free burn's load and show, as the burn screen asks for them.
    std::vector<std::pair<std::string, bool>> steps;
    auto coordinator = interstitials();
    coordinator->setAdLoadHandler([&](bool loaded) {
        steps.emplace_back("load", loaded);
        if (!loaded) return;
        coordinator->setAdShowHandler([&](bool done) { steps.emplace_back("show", done); });
        coordinator->showNextAd();
    });
    coordinator->loadNextAdUnit();
    coordinator->beginAdLoadWatchdog();
    ASSERT_TRUE(advanceUntil([&] { return !steps.empty(); }));
    ASSERT_EQ(steps, (std::vector<std::pair<std::string, bool>>{{"load", true}}));
    shown = networks.interstitials.tappx.ads.back().lock();
    ASSERT_TRUE(shown && shown->isPresented());
    shown->close();
    EXPECT_EQ(steps, (std::vector<std::pair<std::string, bool>>{{"load", true}, {"show", true}}));
    ASSERT_TRUE(advanceUntil([&] { return reportsOf("use", "tappx_inter") == 2; }));
    for (const auto& report : ads->streamReports) {
        if (report.attribute("vendor") != "tappx_inter" || report.attribute("action_type") != "use") continue;
        EXPECT_EQ(report.attribute("placement"), "chat_interstitial");
        EXPECT_EQ(report.attribute("type"), "report2");
    }
    EXPECT_TRUE(ads->httpReports.empty());
    // Each interstitial: the attempt after its adapter was asked (Tappx's vendor names no first
    // tier), the load, then "use" from the adapter as the stand-in appears within the show call,
    // before the coordinator's own "show".
    const std::vector<std::string> shownOnce{"sdk_next_attempt", "sdk_load", "use", "show"};
    auto twice = shownOnce;
    twice.insert(twice.end(), shownOnce.begin(), shownOnce.end());
    EXPECT_EQ(actionsOf("tappx_inter"), twice);
}

}  // namespace
}  // namespace qv
