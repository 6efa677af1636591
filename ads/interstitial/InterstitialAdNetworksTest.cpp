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

}  // namespace
}  // namespace qv
