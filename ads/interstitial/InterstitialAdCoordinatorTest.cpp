/*
 * Drives an InterstitialAdCoordinator through its waterfall, its chat-exit counting, its on-demand
 * handlers, ad expiry and configuration changes, with scripted networks in place of real SDKs. The
 * fixture installs settings and a profile, make() builds the coordinator and reads its units, and
 * the tests that load ads script the network's answers and move the test clock by hand. The
 * scripts record the calls they get, while the collected reports and events show what the
 * coordinator gave out. make() has to run before admob() or inmobi() is used, and a script has to
 * be set before the load it answers.
 */
#include "ads/interstitial/InterstitialAdCoordinator.h"

#include <gtest/gtest.h>

#include <map>

#include "ads/testing/AdTestContext.h"
#include "ads/testing/ScriptedInterstitialNetwork.h"

namespace qv {
namespace {

using namespace std::chrono_literals;
using platform::adsdk::AdSdkOutcome;
using testing::AdTestContext;
using testing::ScriptedInterstitialNetwork;

// Facebook has no interstitials, tappx's unit is off, pubmatic is not supported; inmobi's and
// the second admob unit share a price and keep their document order.
const char* kDocument =
    R"({"triggerEvents": [{"event": "chat_exit", "counter": 5, "prewarmCounter": 3}, {"event": "chat_exit", "counter": 1}],)"
    R"( "units": [{"partnerID": "facebook", "unitID": "fb", "cpm": 9, "enabled": true, "logVendor": "fb_tier1"},)"
    R"( {"partnerID": "admob", "unitID": "a1", "cpm": 5, "enabled": true, "logVendor": "admob_tier1"},)"
    R"( {"partnerID": "tappx", "unitID": "t0", "cpm": 8, "enabled": false, "logVendor": "tappx_tier1"},)"
    R"( {"partnerID": "inmobi", "unitID": "i1", "cpm": 4, "enabled": true, "logVendor": "inmobi_next"},)"
    R"( {"partnerID": "admob", "unitID": "a2", "cpm": 4, "enabled": true},)"
    R"( {"partnerID": "pubmatic", "unitID": "p1", "cpm": 3, "enabled": true, "logVendor": "pubmatic_remnant"}]})";

class Interstitials : public ::testing::Test {
protected:
    void SetUp() override {
        ads.installHandlers();
        ads.stream.makeReady();
        ads.setProfile("hr=true");
        // The list of supported partners leaves out pubmatic, so p1 stays among the units but gets
        // no adapter. It does name tappx, whose only unit is disabled, so that partner gets none
        // either.
        ads.configure(std::string("base-interstitial_ads-json=") + kDocument +
                      "\nbanner.ad.supported.adapters=admob,inmobi,tappx,facebook\n");
    }
    void make() {
        coordinator = InterstitialAdCoordinator::make(
            ads.context, partners,
            [this](AdPartnerID partner, std::weak_ptr<InterstitialAdCoordinator> owner) {
                auto network = InterstitialAdAdapter::make<ScriptedInterstitialNetwork>(ads.context, partners, partner, owner);
                // A second reference to each adapter, so a test can script a network and read its
                // records while the coordinator uses it.
                networks[partner] = network;
                return network;
            },
            [this](std::string_view event) { events.emplace_back(event); });
        // The factory has filled `networks` once this returns. Before that, the at() inside
        // admob() would throw std::out_of_range.
        coordinator->reloadConfiguration();
        admob().startsLoads = false;  // AdMob skips at once unless a test says otherwise
    }
    ScriptedInterstitialNetwork& admob() { return *networks.at(AdPartnerID::admob); }
    ScriptedInterstitialNetwork& inmobi() { return *networks.at(AdPartnerID::inmobi); }
    // Posts the notification and runs the work it set off, so the caller can check the counter and
    // the events straight away.
    void chatExit(std::string name = "chat_exit") {
        InterstitialAdCoordinator::fireEventWithName(ads.rt.runtime.notificationCenter, name);
        ads.rt.runUntilIdle();
    }
    int64_t stored() { return ads.standard.integerForKey(InterstitialAdCoordinator::kChatExitCounterKey); }
    std::vector<std::string> reportsWith(std::string_view attribute) const { return ads.reported(attribute); }

    // The context and the partner tables are declared before the coordinator and the networks,
    // which are handed references to them; members are destroyed in reverse order, so both outlive
    // their users.
    AdTestContext ads;
    AdPartnerTables partners;
    std::shared_ptr<InterstitialAdCoordinator> coordinator;
    std::map<AdPartnerID, std::shared_ptr<ScriptedInterstitialNetwork>> networks;
    std::vector<std::string> events;
};

TEST_F(Interstitials, KeepsEnabledUnitsByPriceAndOneAdapterPerNetworkThatHasInterstitials) {
    make();
    std::vector<std::string> order;
    for (const auto& unit : coordinator->adUnits()) order.push_back(unit.unitID);
    // t0 is dropped as disabled, although its price of 8 would put it second. fb and p1 keep their
    // places without an adapter, so they still take up an index in the waterfall.
    EXPECT_EQ(order, (std::vector<std::string>{"fb", "a1", "i1", "a2", "p1"}));
    // Two admob units, a1 and a2, share one adapter. The adapters come in the order of their
    // partners' dearest units: a1 at 5, then i1 at 4.
    std::vector<AdPartnerID> made;
    for (const auto& adapter : coordinator->adapters()) made.push_back(adapter->partner());
    EXPECT_EQ(made, (std::vector<AdPartnerID>{AdPartnerID::admob, AdPartnerID::inmobi}));

    // A partner switched off by a tester gets no adapter either.
    ads.state.setDisabledAdPartners(std::set<std::string>{"inmobi"});
    // Separate tables, so the second coordinator's adapters do not depend on anything the first
    // one left in the shared ones.
    AdPartnerTables fresh;
    auto other = InterstitialAdCoordinator::make(
        ads.context, fresh, [this, &fresh](AdPartnerID partner, std::weak_ptr<InterstitialAdCoordinator> owner) {
            return InterstitialAdAdapter::make<ScriptedInterstitialNetwork>(ads.context, fresh, partner, owner);
        });
    other->reloadConfiguration();
    ASSERT_EQ(other->adapters().size(), 1u);
    EXPECT_EQ(other->adapters()[0]->partner(), AdPartnerID::admob);
}

TEST_F(Interstitials, WaterfallSkipsUnitsWithoutAdaptersAndReportsAttemptsAfterTheAdaptersCall) {
    make();
    // One step is used per load: the first is filled after 100 ms, the second has no fill after
    // 100 ms.
    inmobi().script.steps = {{AdSdkOutcome::fill, 100ms}, {AdSdkOutcome::noFill, 100ms}};

    coordinator->loadNextAdUnit();
    // AdMob refused inside its call, so inmobi's attempt is written first.
    EXPECT_EQ(reportsWith("action_type"), (std::vector<std::string>{"sdk_next_attempt", "sdk_first_attempt"}));
    EXPECT_EQ(reportsWith("vendor"), (std::vector<std::string>{"inmobi_next", "admob_tier1"}));
    // Index 2 is i1: within the one call, fb at 0 was passed over for want of an adapter and a1 at
    // 1 was refused.
    EXPECT_EQ(coordinator->curAdUnitIndex(), 2u);
    ads.rt.advanceBy(100ms);
    EXPECT_EQ(reportsWith("action_type").back(), "sdk_load");
    EXPECT_EQ(reportsWith("placement").back(), "chat_interstitial");
    EXPECT_EQ(reportsWith("ecpm").back(), "4.0");
    ASSERT_EQ(coordinator->availableAds().size(), 1u);
    // A fill puts the index back to 0, so the next waterfall starts from the dearest unit again.
    EXPECT_EQ(coordinator->curAdUnitIndex(), 0u);

    // With an ad ready nothing more loads.
    coordinator->loadNextAdUnit();
    EXPECT_EQ(inmobi().script.recordsOf("load").size(), 1u);

    // Nothing ready: inmobi has no fill, a2 (no vendor, no reports) is refused, p1 has no adapter.
    coordinator->showNextAd();
    ads.newReports();
    coordinator->loadNextAdUnit();
    ads.rt.advanceBy(100ms);
    EXPECT_EQ(ads.newReports(), (std::vector<std::string>{"sdk_next_attempt", "sdk_first_attempt"}));
    std::vector<std::string> refused;
    for (const auto& record : admob().script.recordsOf("refused")) refused.push_back(record.passed.at("unit"));
    // The first pass stopped at i1's fill and so met only a1; the second went on past i1 and met
    // both a1 and a2.
    EXPECT_EQ(refused, (std::vector<std::string>{"a1", "a1", "a2"}));
    EXPECT_EQ(coordinator->curAdUnitIndex(), 0u);
    EXPECT_TRUE(coordinator->availableAds().empty());
}

TEST_F(Interstitials, ChatExitsPrewarmThenAttemptFromTheStoredCount) {
    ads.standard.setInteger(7, InterstitialAdCoordinator::kChatExitCounterKey);
    make();
    ASSERT_EQ(coordinator->events().size(), 2u);
    // A stored 7 with a counter of 5 is taken up as 7 mod 5 = 2, so the first exit below makes it
    // 3, the prewarm count.
    EXPECT_EQ(coordinator->events()[0].currentCounter, 2);
    inmobi().script.steps = {{AdSdkOutcome::fill, 100ms}, {AdSdkOutcome::noFill, 100ms}};

    // The expected state after one more chat exit. Loads, shows and events are totals since the
    // start, not changes per exit.
    struct Step {
        int64_t stored;
        std::size_t loads;   // inmobi's loads so far
        std::size_t shows;   // ads shown so far
        std::vector<std::string> events;
    };
    // The third exit brings the count to 5: the ready ad is shown and the count wraps to 0. The
    // eighth gets to 5 with no ad ready: it logs the noads event in place of another attempt, and
    // the count goes to 2, one below the prewarm count, so the very next exit loads again. The
    // second trigger, with its counter of 1, adds no events of its own to these rows.
    const Step steps[] = {
        {3, 1, 0, {}},  // the prewarm count starts the waterfall
        {4, 1, 0, {}},
        {0, 1, 1, {"message_chat_interstitial_attempt"}},
        {1, 1, 1, {"message_chat_interstitial_attempt"}},
        {2, 1, 1, {"message_chat_interstitial_attempt"}},
        {3, 2, 1, {"message_chat_interstitial_attempt"}},  // loads again, no fill this time
        {4, 2, 1, {"message_chat_interstitial_attempt"}},
        {2, 2, 1, {"message_chat_interstitial_attempt", "message_chat_interstitial_attempt_noads"}},
        {3, 3, 1, {"message_chat_interstitial_attempt", "message_chat_interstitial_attempt_noads"}},
    };
    int exit = 0;
    for (const Step& step : steps) {
        ++exit;
        chatExit();
        // Well past the scripted 100 ms answers, so a load begun by this exit is settled before
        // the next exit.
        ads.rt.advanceBy(1s);
        EXPECT_EQ(stored(), step.stored) << exit;
        EXPECT_EQ(coordinator->events()[0].currentCounter, step.stored) << exit;
        EXPECT_EQ(inmobi().script.recordsOf("load").size(), step.loads) << exit;
        EXPECT_EQ(inmobi().script.recordsOf("show").size(), step.shows) << exit;
        EXPECT_EQ(events, step.events) << exit;
    }
}

TEST_F(Interstitials, ChatExitsCountOnlyForAProfileWithAdsAndTheChatExitEvent) {
    make();
    chatExit("chat_enter");
    EXPECT_EQ(stored(), 0);
    ads.profile = nullptr;
    chatExit();
    EXPECT_EQ(stored(), 0);
    // One flag is enough: with both off the exit is ignored, with only hn on it counts. As the
    // ignored exits leave 0 stored, the last one gives exactly 1.
    ads.setProfile("hr=false;hn=false");
    chatExit();
    EXPECT_EQ(stored(), 0);
    ads.setProfile("hr=false;hn=true");  // native ads alone still count
    chatExit();
    EXPECT_EQ(stored(), 1);
}

TEST_F(Interstitials, OnDemandFlowCompletesEachHandlerOnce) {
    struct Case {
        const char* name;
        platform::adsdk::AdSdkStep step;
        bool acceptsShow;
        std::vector<std::pair<std::string, bool>> expected;  // completions in order
    };
    const Case cases[] = {
        {"shown and closed", {AdSdkOutcome::fill, 100ms}, true, {{"load", true}, {"show", true}}},
        {"refused by the network", {AdSdkOutcome::fill, 100ms}, false, {{"load", true}, {"show", false}}},
        {"never answers", {AdSdkOutcome::noAnswer, 0ms}, true, {{"load", false}}},
        {"answers after the watch", {AdSdkOutcome::fill, 12s}, true, {{"load", false}}},
    };
    for (const Case& c : cases) {
        // Drops the previous case's adapters, so inmobi() can only reach the one made for this
        // case.
        networks.clear();
        make();
        ads.newReports();
        // With no steps queued, the fallback answers the load.
        inmobi().script.fallback = c.step;
        inmobi().acceptsShow = c.acceptsShow;
        std::vector<std::pair<std::string, bool>> completions;
        ASSERT_FALSE(coordinator->hasAdLoadHandler()) << c.name;
        coordinator->setAdLoadHandler([&](bool loaded) {
            completions.emplace_back("load", loaded);
            if (!loaded) return;
            // Set before showNextAd(), so that a network refusing the show finds a handler to
            // complete with false.
            coordinator->setAdShowHandler([&](bool shown) { completions.emplace_back("show", shown); });
            coordinator->showNextAd();
        });
        coordinator->loadNextAdUnit();
        coordinator->beginAdLoadWatchdog();
        // Stops 1 ms short of the 10 s watch. A fill at 100 ms has completed the load by now, but
        // a silent network or one that fills at 12 s has not.
        ads.rt.advanceBy(9999ms);
        if (c.step.outcome == AdSdkOutcome::noAnswer || c.step.after > 10s) {
            EXPECT_TRUE(completions.empty()) << c.name;
        }
        // Reaches 10 s exactly, where the watch completes an unanswered load with false.
        ads.rt.advanceBy(1ms);
        // Only an ad on screen can close, so this runs for the first case alone and completes its
        // show handler with true.
        if (c.acceptsShow && !completions.empty() && completions[0].second) inmobi().close();
        // Runs past the fill at 12 s, which may not complete the load handler a second time.
        ads.rt.advanceBy(1min);
        EXPECT_EQ(completions, c.expected) << c.name;
        EXPECT_FALSE(coordinator->hasAdLoadHandler()) << c.name;
        EXPECT_FALSE(coordinator->hasAdShowHandler()) << c.name;
        const auto actions = ads.newReports();
        // Two expected completions mean a show was tried, and that writes one show report even if
        // the network refuses it.
        EXPECT_EQ(std::count(actions.begin(), actions.end(), "show"), c.expected.size() == 2 ? 1 : 0) << c.name;
    }
}

TEST_F(Interstitials, AnExpiredAdStartsTheWaterfallAgain) {
    make();
    // The filled ad expires after 5 s. The fallback leaves the load that follows unanswered, so
    // the ready list stays empty and the loads stop at 2.
    inmobi().script.steps = {{AdSdkOutcome::fill, 100ms, std::nullopt, 5s}};
    inmobi().script.fallback = {AdSdkOutcome::noAnswer, 0ms};
    coordinator->loadNextAdUnit();
    ads.rt.advanceBy(100ms);
    ASSERT_EQ(coordinator->availableAds().size(), 1u);
    ads.rt.advanceBy(5s);
    EXPECT_TRUE(coordinator->availableAds().empty());
    EXPECT_EQ(inmobi().script.recordsOf("load").size(), 2u);
}

TEST_F(Interstitials, OnlyAGoodDocumentOfItsModuleReplacesTheConfiguration) {
    make();
    inmobi().startsLoads = true;
    inmobi().script.fallback = {AdSdkOutcome::fill, 0ms};
    coordinator->loadNextAdUnit();
    ads.rt.advanceBy(1ms);
    ASSERT_EQ(coordinator->availableAds().size(), 1u);
    // Announces changed settings for one module. The coordinator takes up a new document on this
    // notice, and only for its own module, 4.
    auto post = [&](int64_t module) {
        ads.rt.runtime.notificationCenter.post(std::string(ServerSettings::kUpdatedNotification),
                                               std::make_shared<platform::Value>(module));
        ads.rt.runUntilIdle();
    };
    // The one unit here has a partner name and nothing else, so the whole document is turned down:
    // the five units and the ready ad stay.
    ads.configure("base-interstitial_ads-json={\"triggerEvents\": [], \"units\": [{\"partnerID\": \"x\"}]}\n");
    post(4);
    EXPECT_EQ(coordinator->adUnits().size(), 5u);
    EXPECT_EQ(coordinator->availableAds().size(), 1u);

    // A good document this time, posted first under another module's number to show that the
    // number alone can keep it from being applied.
    ads.configure(R"(base-interstitial_ads-json={"triggerEvents": [], "units": [{"partnerID": "inmobi", "unitID": "n", "cpm": 1, "enabled": true}]})"
                  "\n");
    post(2);  // the banner module: not ours
    EXPECT_EQ(coordinator->adUnits().size(), 5u);
    post(4);
    ASSERT_EQ(coordinator->adUnits().size(), 1u);
    EXPECT_EQ(coordinator->adUnits()[0].unitID, "n");
    EXPECT_TRUE(coordinator->availableAds().empty());  // ready ads are dropped with the old set
    EXPECT_TRUE(coordinator->events().empty());
}

}  // namespace
}  // namespace qv
