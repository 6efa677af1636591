#include "ads/interstitial/InterstitialAdNetworks.h"

#include <gtest/gtest.h>

#include "ads/interstitial/InterstitialAdInneractiveAdapter.h"
#include "ads/interstitial/InterstitialAdTappxAdapter.h"
#include "ads/testing/AdTestContext.h"

namespace qv {
namespace {

using namespace std::chrono_literals;
using platform::adsdk::AdSdkOutcome;
using platform::adsdk::InterstitialSdk;
using testing::AdTestContext;
using Completions = std::vector<std::pair<std::string, bool>>;

// DT Exchange's unit first, then Tappx's.
constexpr const char* kDocument =
    R"({"triggerEvents": [{"event": "chat_exit", "counter": 2}], "units": [)"
    R"({"partnerID": "inneractive", "unitID": "spot-1", "cpm": 5, "enabled": true, "logVendor": "dt_top"},)"
    R"({"partnerID": "tappx", "unitID": "tx-1", "cpm": 4, "enabled": true, "logVendor": "tappx_next"}]})";

class DtExchangeAndTappx : public ::testing::Test {
protected:
    void SetUp() override {
        ads.installHandlers();
        ads.stream.makeReady();
        ads.setProfile("hr=true");
        networks.hasRootViewController = [] { return true; };
        partners.setInitialized(AdPartnerID::inneractive);
        partners.setInitialized(AdPartnerID::tappx);
        for (auto* sdk : {&networks.inneractive, &networks.tappx}) sdk->script.fallback = {AdSdkOutcome::noFill, 100ms};
        ads.configure(std::string("base-interstitial_ads-json=") + kDocument +
                      "\nbanner.ad.supported.adapters=inneractive,tappx\n");
        coordinator = InterstitialAdCoordinator::make(ads.context, partners,
                                                      interstitialNetworkAdapters(ads.context, partners, networks),
                                                      [this](std::string_view event) { events.emplace_back(event); });
        coordinator->reloadConfiguration();
    }
    // Loads on demand and shows the first ad that loads.
    void loadAndShow() {
        coordinator->setAdLoadHandler([this](bool loaded) {
            completions.emplace_back("load", loaded);
            if (!loaded) return;
            coordinator->setAdShowHandler([this](bool shown) { completions.emplace_back("show", shown); });
            coordinator->showNextAd();
        });
        coordinator->loadNextAdUnit();
        coordinator->beginAdLoadWatchdog();
    }

    AdTestContext ads;
    AdPartnerTables partners;
    InterstitialAdNetworks networks{ads.rt.clock};
    std::shared_ptr<InterstitialAdCoordinator> coordinator;
    std::vector<std::string> events;
    Completions completions;
};

TEST_F(DtExchangeAndTappx, LoadShowAndCloseThroughEachNetwork) {
    struct Case {
        AdSdkOutcome dt;
        AdSdkOutcome tappx;
        const char* shownVendor;  // none: nothing loads
        std::chrono::milliseconds settled;
    };
    const Case cases[] = {
        {AdSdkOutcome::fill, AdSdkOutcome::noFill, "dt_top", 100ms},
        {AdSdkOutcome::noFill, AdSdkOutcome::fill, "tappx_next", 200ms},
        {AdSdkOutcome::error, AdSdkOutcome::fill, "tappx_next", 200ms},
        {AdSdkOutcome::error, AdSdkOutcome::noFill, nullptr, 10s},
        {AdSdkOutcome::noAnswer, AdSdkOutcome::fill, nullptr, 10s},  // the watch gives up
    };
    for (const Case& c : cases) {
        SetUp();  // the stream keeps what earlier cases sent: the last "use" is this case's
        events.clear();
        completions.clear();
        networks.inneractive.script.fallback = {c.dt, 100ms};
        networks.tappx.script.fallback = {c.tappx, 100ms};
        loadAndShow();
        ads.rt.advanceBy(c.settled);
        const auto label = std::string(c.shownVendor ? c.shownVendor : "none") + " " +
                           std::to_string(static_cast<int>(c.dt));
        if (!c.shownVendor) {
            EXPECT_EQ(completions, (Completions{{"load", false}})) << label;
            continue;
        }
        ASSERT_EQ(completions, (Completions{{"load", true}})) << label;
        EXPECT_EQ(events, std::vector<std::string>{"message_chat_interstitial_done"}) << label;
        const auto sent = ads.stream.sent();
        const auto use = std::find_if(sent.rbegin(), sent.rend(), [](const std::string& text) {
            return text.find(" action_type=\"use\"") != std::string::npos;
        });
        ASSERT_NE(use, sent.rend()) << label;
        EXPECT_NE(use->find(std::string("\"") + c.shownVendor + "\""), std::string::npos) << *use;
        auto& sdk = std::string_view(c.shownVendor) == "dt_top" ? networks.inneractive : networks.tappx;
        auto shown = sdk.ads.back().lock();
        ASSERT_TRUE(shown && shown->isPresented()) << label;
        shown->close();
        EXPECT_EQ(completions, (Completions{{"load", true}, {"show", true}})) << label;
    }
}

TEST_F(DtExchangeAndTappx, DtExchangeAsksForItsSpotWithAFiveSecondTimeOutAndKeepsAnExpiredAd) {
    networks.inneractive.script.fallback = {AdSdkOutcome::fill, 100ms, std::nullopt, 1s};
    coordinator->loadNextAdUnit();
    coordinator->loadNextAdUnit();
    // The spots are built at once, their fetches on the next turn of the main queue.
    EXPECT_TRUE(networks.inneractive.script.recordsOf("load").empty());
    ads.rt.runUntilIdle();
    ASSERT_EQ(networks.inneractive.script.recordsOf("load").size(), 2U);
    EXPECT_EQ(networks.inneractive.script.recordsOf("load")[0].passed,
              (std::map<std::string, std::string>{{"spot", "spot-1"}, {"timeout", "5"}}));
    EXPECT_EQ(networks.inneractive.script.recordsOf("controller").size(), 1U);  // built once per adapter
    ads.rt.advanceBy(100ms);
    ASSERT_FALSE(coordinator->availableAds().empty());
    ads.rt.advanceBy(2s);  // the network's expiry changes nothing
    EXPECT_FALSE(coordinator->availableAds().empty());
}

TEST_F(DtExchangeAndTappx, TappxPassesNothingOfTheUnitAndLetsAFailedLoadGo) {
    networks.inneractive.script.fallback = {AdSdkOutcome::noAnswer, 0ms};
    networks.tappx.script.fallback = {AdSdkOutcome::error, 100ms};
    coordinator->setCurAdUnitIndex(1);
    coordinator->loadNextAdUnit();
    ASSERT_EQ(networks.tappx.script.recordsOf("load").size(), 1U);
    EXPECT_TRUE(networks.tappx.script.recordsOf("load")[0].passed.empty());
    EXPECT_FALSE(networks.tappx.ads.back().expired());
    ads.rt.advanceBy(100ms);
    EXPECT_TRUE(networks.tappx.ads.back().expired());  // the controller is dropped once the waterfall moved on
    EXPECT_TRUE(coordinator->availableAds().empty());
}

TEST_F(DtExchangeAndTappx, ANetworkNotYetSetUpIsSkippedBeforeItIsAsked) {
    AdPartnerTables fresh;
    partners = fresh;
    partners.setInitialized(AdPartnerID::tappx);
    networks.tappx.script.fallback = {AdSdkOutcome::fill, 100ms};
    loadAndShow();
    EXPECT_TRUE(networks.inneractive.script.recordsOf("load").empty());
    ads.rt.advanceBy(100ms);
    EXPECT_EQ(completions, (Completions{{"load", true}}));
}

// A network that answers a load at once (within the call that makes its object) still hands
// the ad over or moves the waterfall on, and takes the next load afterwards.
TEST(InterstitialNetworksAnsweringAtOnce, HandTheAdOverOrMoveOnAndTakeTheNextLoad) {
    const std::pair<AdPartnerID, const char*> networks[] = {
        {AdPartnerID::inneractive, "123"}, {AdPartnerID::admob, "ca-1"}, {AdPartnerID::pubmatic, "pm-1"},
        {AdPartnerID::mobilefuse, "mf-1"}, {AdPartnerID::tappx, "tx-1"},  {AdPartnerID::inmobi, "77"},
    };
    for (const auto& [partner, unitID] : networks) {
        for (auto outcome : {AdSdkOutcome::fill, AdSdkOutcome::noFill}) {
            const auto label = std::string(rawValue(partner)) + (outcome == AdSdkOutcome::fill ? " fill" : " no fill");
            AdTestContext ads;
            ads.installHandlers();
            ads.stream.makeReady();
            ads.setProfile("hr=true");
            AdPartnerTables partners;
            partners.setInitialized(partner);
            InterstitialAdNetworks sdks{ads.rt.clock};
            sdks.hasRootViewController = [] { return true; };
            sdks.pubmaticAccount = {"654321", 4321};
            const std::string name(rawValue(partner));
            ads.configure(std::string("base-interstitial_ads-json=") +
                          R"({"triggerEvents": [{"event": "chat_exit", "counter": 2}], "units": [{"partnerID": ")" + name +
                          R"(", "unitID": ")" + unitID + R"(", "cpm": 5, "enabled": true, "logVendor": "v_tier1"}]})" +
                          "\nbanner.ad.supported.adapters=" + name + "\n");
            auto coordinator = InterstitialAdCoordinator::make(ads.context, partners,
                                                               interstitialNetworkAdapters(ads.context, partners, sdks),
                                                               [](std::string_view) {});
            coordinator->reloadConfiguration();
            std::vector<bool> loads;
            coordinator->setAdLoadHandler([&](bool loaded) { loads.push_back(loaded); });
            auto& sdk = *[&]() -> InterstitialSdk* {
                switch (partner) {
                    case AdPartnerID::inneractive: return &sdks.inneractive;
                    case AdPartnerID::admob: return &sdks.admob;
                    case AdPartnerID::pubmatic: return &sdks.pubmatic;
                    case AdPartnerID::mobilefuse: return &sdks.mobilefuse;
                    case AdPartnerID::tappx: return &sdks.tappx;
                    default: return &sdks.inmobi;
                }
            }();
            sdk.script.fallback = {outcome, 0ms};
            coordinator->loadNextAdUnit();
            coordinator->beginAdLoadWatchdog();
            ads.rt.runUntilIdle();
            if (outcome == AdSdkOutcome::fill) {
                ASSERT_EQ(coordinator->availableAds().size(), 1U) << label;
                EXPECT_EQ(loads, std::vector<bool>{true}) << label;
                // The ad shows, drawn as the network's test ad.
                coordinator->showNextAd();
                auto shown = sdk.ads.back().lock();
                ASSERT_TRUE(shown && shown->isPresented()) << label;
                ASSERT_EQ(shown->view()->subviews().size(), 1U) << label;
                EXPECT_EQ(shown->view()->subviews().front()->accessibilityIdentifier(), name + ".interstitial.banner")
                    << label;
            } else {
                EXPECT_TRUE(coordinator->availableAds().empty()) << label;
                ads.rt.advanceBy(10s);  // the watch ends the wait
                EXPECT_EQ(loads, std::vector<bool>{false}) << label;
            }
            // Nothing is left in flight: the next load reaches the network again.
            const auto asked = sdk.script.recordsOf("load").size();
            coordinator->setCurAdUnitIndex(0);
            coordinator->loadNextAdUnit();
            ads.rt.runUntilIdle();
            EXPECT_EQ(sdk.script.recordsOf("load").size(), asked + 1) << label;
        }
    }
}

}  // namespace
}  // namespace qv
