/*
 * Runs the interstitial network adapters behind a coordinator against scripted SDKs on a test
 * clock, checking that a load ends in an ad on screen, a move to the next unit or a give-up.
 * DtExchangeAndTappx drives a waterfall over two networks; OneNetwork puts units of a single
 * network behind the coordinator, so that the same checks can run over all six. In both, a script
 * sets the outcome and delay of a load, the clock is advanced, and completions, recorded SDK calls
 * and the ads are read back. A script must be set before the load it is to steer.
 */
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

// Both networks count as initialized here and a root view controller is reported, so the waterfall
// can reach either one. Unless a test changes the scripts, both answer "no fill" after 100 ms.
class DtExchangeAndTappx : public ::testing::Test {
protected:
    // May run again within a test: it makes a new coordinator and resets both scripts' fallback,
    // while the SDKs' recorded loads and ads carry on.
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
            // Set before showNextAd, so that a show result given within that call would not be
            // missed.
            coordinator->setAdShowHandler([this](bool shown) { completions.emplace_back("show", shown); });
            coordinator->showNextAd();
        });
        // The load handler is in place by now, because a network may answer within this call.
        coordinator->loadNextAdUnit();
        coordinator->beginAdLoadWatchdog();
    }

    AdTestContext ads;
    AdPartnerTables partners;
    // Takes the clock of ads, so it must be declared after it. Standing before coordinator, it is
    // also destroyed after the fixture has let the coordinator go.
    InterstitialAdNetworks networks{ads.rt.clock};
    std::shared_ptr<InterstitialAdCoordinator> coordinator;
    std::vector<std::string> events;
    Completions completions;
};

// Follows a load through to the closed ad for each way the first network can end: fill, no fill,
// error and no answer at all.
TEST_F(DtExchangeAndTappx, LoadShowAndCloseThroughEachNetwork) {
    struct Case {
        AdSdkOutcome dt;
        AdSdkOutcome tappx;
        const char* shownVendor;  // none: nothing loads
        // How far the clock must run for the load to be decided. Each network that answers adds
        // its 100 ms, so a fill from Tappx after a failure of DT Exchange comes at 100 + 100 = 200
        // ms.
        std::chrono::milliseconds settled;
    };
    // A failure moves on to Tappx, but silence does not: in the last case Tappx would fill, yet
    // the load still ends as false.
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
        // Must follow SetUp, which puts both scripts back to "no fill".
        networks.inneractive.script.fallback = {c.dt, 100ms};
        networks.tappx.script.fallback = {c.tappx, 100ms};
        loadAndShow();
        ads.rt.advanceBy(c.settled);
        const auto label = std::string(c.shownVendor ? c.shownVendor : "none") + " " +
                           std::to_string(static_cast<int>(c.dt));
        if (!c.shownVendor) {
            // One entry also proves that no show was tried after the failed load.
            EXPECT_EQ(completions, (Completions{{"load", false}})) << label;
            continue;
        }
        // The ad is already on screen here, but the show completes only when it is closed, so
        // there is no "show" entry yet.
        ASSERT_EQ(completions, (Completions{{"load", true}})) << label;
        EXPECT_EQ(events, std::vector<std::string>{"message_chat_interstitial_done"}) << label;
        const auto sent = ads.stream.sent();
        const auto use = std::find_if(sent.rbegin(), sent.rend(), [](const std::string& text) {
            return text.find(" action_type=\"use\"") != std::string::npos;
        });
        ASSERT_NE(use, sent.rend()) << label;
        // The vendor is looked up with its quotes, so a longer vendor name that merely contains it
        // does not match.
        EXPECT_NE(use->find(std::string("\"") + c.shownVendor + "\""), std::string::npos) << *use;
        auto& sdk = std::string_view(c.shownVendor) == "dt_top" ? networks.inneractive : networks.tappx;
        // The SDK keeps weak pointers to its ads and the list grows from case to case: the last
        // entry is this case's ad, and lock() yields it only while something still owns it.
        auto shown = sdk.ads.back().lock();
        ASSERT_TRUE(shown && shown->isPresented()) << label;
        shown->close();
        EXPECT_EQ(completions, (Completions{{"load", true}, {"show", true}})) << label;
    }
}

// Covers what DT Exchange is asked for and how it builds its objects: two loads make two spots and
// two fetches but share one controller. The scripted ad fills after 100 ms and has an expiry of 1
// s.
TEST_F(DtExchangeAndTappx, DtExchangeAsksForItsSpotWithAFiveSecondTimeOutAndKeepsAnExpiredAd) {
    networks.inneractive.script.fallback = {AdSdkOutcome::fill, 100ms, std::nullopt, 1s};
    coordinator->loadNextAdUnit();
    // The first load is still open, so this asks DT Exchange again and does not move on to Tappx,
    // as the two load records below show.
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
    // 2 s is well past the scripted expiry of 1 s, so the ad would be gone by now if the adapter
    // acted on it.
    ads.rt.advanceBy(2s);  // the network's expiry changes nothing
    EXPECT_FALSE(coordinator->availableAds().empty());
}

// Checks both that a Tappx load carries no parameters and how long its controller lives: through
// the wait for an answer, but not past a failure.
TEST_F(DtExchangeAndTappx, TappxPassesNothingOfTheUnitAndLetsAFailedLoadGo) {
    networks.inneractive.script.fallback = {AdSdkOutcome::noAnswer, 0ms};
    networks.tappx.script.fallback = {AdSdkOutcome::error, 100ms};
    // Starts at the second unit, so Tappx is asked first. DT Exchange is scripted to stay silent
    // and could add neither an ad nor a failure.
    coordinator->setCurAdUnitIndex(1);
    coordinator->loadNextAdUnit();
    ASSERT_EQ(networks.tappx.script.recordsOf("load").size(), 1U);
    EXPECT_TRUE(networks.tappx.script.recordsOf("load")[0].passed.empty());
    // The SDK holds the controller only weakly, so being alive here means that the adapter keeps
    // it while the load waits.
    EXPECT_FALSE(networks.tappx.ads.back().expired());
    ads.rt.advanceBy(100ms);
    EXPECT_TRUE(networks.tappx.ads.back().expired());  // the controller is dropped once the waterfall moved on
    EXPECT_TRUE(coordinator->availableAds().empty());
}

// With DT Exchange not initialized, the waterfall must pass over its unit and load Tappx's without
// spending any time on it.
TEST_F(DtExchangeAndTappx, ANetworkNotYetSetUpIsSkippedBeforeItIsAsked) {
    AdPartnerTables fresh;
    // Assigned in place, because SetUp has already handed this very object by reference to the
    // adapters' factory.
    partners = fresh;
    partners.setInitialized(AdPartnerID::tappx);
    networks.tappx.script.fallback = {AdSdkOutcome::fill, 100ms};
    loadAndShow();
    EXPECT_TRUE(networks.inneractive.script.recordsOf("load").empty());
    // Tappx's own 100 ms are enough. Had DT Exchange been asked and failed first, the ad would
    // have come at 200 ms.
    ads.rt.advanceBy(100ms);
    EXPECT_EQ(completions, (Completions{{"load", true}}));
}

// One network's interstitial units behind a coordinator that waits for an ad on demand.
struct OneNetwork {
    struct Unit {
        std::string unitID;
        int cpm;
        std::string logVendor;
    };

    // Builds the configuration from `units` in their given order. Ids and vendors go into the JSON
    // unescaped, so they must not contain quotes or backslashes.
    OneNetwork(AdPartnerID partner, const std::vector<Unit>& units) : name(rawValue(partner)) {
        ads.installHandlers();
        ads.stream.makeReady();
        ads.setProfile("hr=true");
        partners.setInitialized(partner);
        sdks.hasRootViewController = [] { return true; };
        // Needed for PubMatic alone, whose adapter skips every unit when the publisher or profile
        // id is missing.
        sdks.pubmaticAccount = {"654321", 4321};
        std::string list;
        for (const auto& unit : units) {
            list += std::string(list.empty() ? "" : ",") + R"({"partnerID": ")" + name + R"(", "unitID": ")" +
                    unit.unitID + R"(", "cpm": )" + std::to_string(unit.cpm) + R"(, "enabled": true, "logVendor": ")" +
                    unit.logVendor + R"("})";
        }
        ads.configure(std::string("base-interstitial_ads-json=") +
                      R"({"triggerEvents": [{"event": "chat_exit", "counter": 2}], "units": [)" + list + "]}" +
                      "\nbanner.ad.supported.adapters=" + name + "\n");
        coordinator = InterstitialAdCoordinator::make(ads.context, partners,
                                                      interstitialNetworkAdapters(ads.context, partners, sdks),
                                                      [](std::string_view) {});
        coordinator->reloadConfiguration();
        // Points into this object's own sdks, so a copy or move of the struct would leave it aimed
        // at the old one. InMobi is the default branch: a further network needs its own case, or
        // its tests would read InMobi's records.
        switch (partner) {
            case AdPartnerID::inneractive: sdk = &sdks.inneractive; break;
            case AdPartnerID::admob: sdk = &sdks.admob; break;
            case AdPartnerID::pubmatic: sdk = &sdks.pubmatic; break;
            case AdPartnerID::mobilefuse: sdk = &sdks.mobilefuse; break;
            case AdPartnerID::tappx: sdk = &sdks.tappx; break;
            default: sdk = &sdks.inmobi; break;
        }
    }

    void loadOnDemand() {
        coordinator->setAdLoadHandler([this](bool loaded) { loads.push_back(loaded); });
        coordinator->loadNextAdUnit();
        coordinator->beginAdLoadWatchdog();
    }
    // Counts from construction on, so callers compare two readings or know the total.
    std::size_t asked() const { return sdk->script.recordsOf("load").size(); }
    // Shows the ready ad and checks it is drawn as the network's test ad.
    void showAndCheckItIsDrawn(const std::string& label) {
        coordinator->showNextAd();
        auto shown = sdk->ads.back().lock();
        // A fatal assertion leaves only this helper; the calling test carries on with its next
        // statement.
        ASSERT_TRUE(shown && shown->isPresented()) << label;
        ASSERT_EQ(shown->view()->subviews().size(), 1U) << label;
        // The SDK's identifier is the network's name plus ".interstitial", and the drawn view adds
        // ".banner": for AdMob, "admob.interstitial.banner".
        EXPECT_EQ(shown->view()->subviews().front()->accessibilityIdentifier(), name + ".interstitial.banner") << label;
    }
    // Loads again from the first unit, all units failing at once: how many loads reached the
    // network (one per unit when nothing was left in flight).
    std::size_t loadsAskedAgain() {
        const auto before = asked();
        // Leftover steps would be used before the fallback and could fill a load that is meant to
        // fail.
        sdk->script.steps.clear();
        sdk->script.fallback = {AdSdkOutcome::noFill, 0ms};
        coordinator->setCurAdUnitIndex(0);
        coordinator->loadNextAdUnit();
        // Needed even with a delay of 0 ms, since an adapter may put off its request to the next
        // turn of the main queue, as DT Exchange's does.
        ads.rt.runUntilIdle();
        return asked() - before;
    }

    AdTestContext ads;
    AdPartnerTables partners;
    // Takes the clock of ads, so it must stay declared after it.
    InterstitialAdNetworks sdks{ads.rt.clock};
    std::string name;
    InterstitialSdk* sdk = nullptr;
    std::shared_ptr<InterstitialAdCoordinator> coordinator;
    std::vector<bool> loads;
};

constexpr std::pair<AdPartnerID, const char*> kInterstitialNetworks[] = {
    {AdPartnerID::inneractive, "123"}, {AdPartnerID::admob, "ca-1"}, {AdPartnerID::pubmatic, "pm-1"},
    {AdPartnerID::mobilefuse, "mf-1"}, {AdPartnerID::tappx, "tx-1"},  {AdPartnerID::inmobi, "77"},
};

// A network that answers a load at once (within the call that makes its object) still hands
// the ad over or moves the waterfall on, and takes the next load afterwards.
TEST(InterstitialNetworksAnsweringAtOnce, HandTheAdOverOrMoveOnAndTakeTheNextLoad) {
    // A fresh OneNetwork for each of the 6 x 2 = 12 combinations keeps records and adapter state
    // from leaking between them.
    for (const auto& [partner, unitID] : kInterstitialNetworks) {
        for (auto outcome : {AdSdkOutcome::fill, AdSdkOutcome::noFill}) {
            const auto label = std::string(rawValue(partner)) + (outcome == AdSdkOutcome::fill ? " fill" : " no fill");
            OneNetwork network(partner, {{unitID, 5, "v_tier1"}});
            network.sdk->script.fallback = {outcome, 0ms};
            network.loadOnDemand();
            network.ads.rt.runUntilIdle();
            if (outcome == AdSdkOutcome::fill) {
                ASSERT_EQ(network.coordinator->availableAds().size(), 1U) << label;
                EXPECT_EQ(network.loads, std::vector<bool>{true}) << label;
                network.showAndCheckItIsDrawn(label);
            } else {
                EXPECT_TRUE(network.coordinator->availableAds().empty()) << label;
                network.ads.rt.advanceBy(10s);  // the watch ends the wait
                EXPECT_EQ(network.loads, std::vector<bool>{false}) << label;
            }
            // One unit, so one request. After a fill the ad is still on screen at this point, so
            // the check also covers loading while an ad is presented.
            EXPECT_EQ(network.loadsAskedAgain(), 1U) << label;
        }
    }
}

// Two units of one network: the first answers "no fill" at once, and the waterfall, moving on
// from inside that answer, loads the second from the same adapter while the first load's call
// has not returned yet. The second unit's ad still arrives, at once or later, and the adapter
// takes loads afterwards.
TEST(InterstitialNetworksAnsweringAtOnce, ANextUnitOfTheSameNetworkLoadedFromWithinAnAnswerStillArrives) {
    // The delay of the second answer separates two cases: at 0 ms both answers may come within
    // nested calls, at 100 ms the second load is still waiting when the first call returns and
    // must not be dropped by it.
    for (const auto& [partner, unitID] : kInterstitialNetworks) {
        for (auto after : {0ms, 100ms}) {
            const auto label = std::string(rawValue(partner)) + " second after " + std::to_string(after.count()) + "ms";
            OneNetwork network(partner, {{unitID, 5, "v_tier1"}, {unitID, 4, "v_next"}});
            // Steps are used up in order, one for each load; the fallback serves whatever is
            // loaded after them.
            network.sdk->script.steps = {{AdSdkOutcome::noFill, 0ms}, {AdSdkOutcome::fill, after}};
            network.sdk->script.fallback = {AdSdkOutcome::noFill, 0ms};
            network.loadOnDemand();
            network.ads.rt.advanceBy(after);
            EXPECT_EQ(network.asked(), 2U) << label;
            ASSERT_EQ(network.coordinator->availableAds().size(), 1U) << label;
            // Both units share one unit id, so only the vendor tells which of them the ad was
            // credited to.
            EXPECT_EQ(network.coordinator->availableAds().front()->unit.logVendor, "v_next") << label;
            EXPECT_EQ(network.loads, std::vector<bool>{true}) << label;
            network.showAndCheckItIsDrawn(label);
            // Two units that both fail make two requests; fewer would mean that an earlier load
            // still blocks the adapter.
            EXPECT_EQ(network.loadsAskedAgain(), 2U) << label;
        }
    }
}

}  // namespace
}  // namespace qv
