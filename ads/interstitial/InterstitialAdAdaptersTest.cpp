/*
 * Drives the real coordinator and network adapters against scripted SDKs on a clock the tests move
 * by hand. A test scripts each network's outcome and delay, calls make to configure the units and
 * build the coordinator, then starts the waterfall and advances time. What happened is read from
 * four places: the SDK's load records, the coordinator's available ads, the analytics events and
 * banner reports, and the ordered load and show completions. The default order is AdMob at index
 * 0, MobileFuse at 1 and InMobi at 2, so a test can start at one network by setting the index.
 */
#include <gtest/gtest.h>

#include <map>

#include "ads/interstitial/InterstitialAdAdmobAdapter.h"
#include "ads/interstitial/InterstitialAdCoordinator.h"
#include "ads/interstitial/InterstitialAdInmobiAdapter.h"
#include "ads/interstitial/InterstitialAdMobilefuseAdapter.h"
#include "ads/interstitial/InterstitialAdPubmaticAdapter.h"
#include "ads/testing/AdTestContext.h"
#include "foundation/views/ToasterView.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"

namespace qv {
namespace {

using namespace std::chrono_literals;
using platform::adsdk::AdSdkOutcome;
using platform::adsdk::InterstitialSdk;
using testing::AdTestContext;

// One unit per network, AdMob's first, then MobileFuse's, then InMobi's.
std::string document(std::string_view inmobiUnit = "+1234") {
    // The unit id is pasted into the JSON unescaped, so it must not hold quotes or backslashes.
    // The units' cpm falls from 5 to 3 in the order they are listed.
    return std::string(R"({"triggerEvents": [{"event": "chat_exit", "counter": 2}], "units": [)"
                       R"({"partnerID": "admob", "unitID": "ca-app/1", "cpm": 5, "enabled": true, "logVendor": "admob_tier1"},)"
                       R"({"partnerID": "mobilefuse", "unitID": "mf-1", "cpm": 4, "enabled": true, "logVendor": "mf_next"},)"
                       R"({"partnerID": "inmobi", "unitID": ")") +
           std::string(inmobiUnit) + R"(", "cpm": 3, "enabled": true, "logVendor": "inmobi_next"}]})";
}

// Sets up three networks that are initialized and answer without a fill after 100ms. A test
// changes the scripts it cares about before it calls make.
class InterstitialNetworks : public ::testing::Test {
protected:
    void SetUp() override {
        ads.installHandlers();
        ads.stream.makeReady();
        ads.setProfile("hr=true");
        for (auto partner : {AdPartnerID::admob, AdPartnerID::mobilefuse, AdPartnerID::inmobi}) {
            // Each network gets an SDK of its own, so its script and records can be set and
            // counted apart from the others.
            sdks.emplace(partner, std::make_unique<InterstitialSdk>(ads.rt.clock));
            sdks.at(partner)->script.fallback = {AdSdkOutcome::noFill, 100ms};
            partners.setInitialized(partner);
        }
    }
    // Builds a new coordinator with new adapters and can be called again within a test; the SDKs,
    // their records and the completions carry over unless the test clears them.
    void make(std::string_view inmobiUnit = "+1234") {
        ads.configure("base-interstitial_ads-json=" + document(inmobiUnit) +
                      "\nbanner.ad.supported.adapters=admob,mobilefuse,inmobi\n");
        coordinator = InterstitialAdCoordinator::make(
            ads.context, partners,
            [this](AdPartnerID partner,
                   std::weak_ptr<InterstitialAdCoordinator> owner) -> std::shared_ptr<InterstitialAdAdapter> {
                // The two lambdas capture the fixture and not the values, so hasRoot and window
                // are read when an adapter asks for them.
                InterstitialAdNetworkParts parts{*sdks.at(partner), [this] { return hasRoot; }, [this] { return window; }};
                switch (partner) {
                    case AdPartnerID::admob:
                        return InterstitialAdAdapter::make<InterstitialAdAdmobAdapter>(ads.context, partners, owner, parts);
                    case AdPartnerID::mobilefuse:
                        return InterstitialAdAdapter::make<InterstitialAdMobilefuseAdapter>(ads.context, partners, owner,
                                                                                            parts);
                    case AdPartnerID::inmobi:
                        return InterstitialAdAdapter::make<InterstitialAdInmobiAdapter>(ads.context, partners, owner, parts);
                    default:
                        return nullptr;
                }
            },
            [this](std::string_view event) { events.emplace_back(event); });
        // The units and their adapters come from the configuration set above, so this must run
        // before any load.
        coordinator->reloadConfiguration();
    }
    InterstitialSdk& sdk(AdPartnerID partner) { return *sdks.at(partner); }
    std::size_t loads(AdPartnerID partner) { return sdk(partner).script.recordsOf("load").size(); }
    // Loads on demand and, once an ad is ready, shows it; the completions in order.
    void loadAndShow() {
        // Set before the load starts, since a network scripted with 0ms may answer before
        // loadNextAdUnit returns.
        coordinator->setAdLoadHandler([this](bool loaded) {
            completions.emplace_back("load", loaded);
            if (!loaded) return;
            // The show handler has to be in place before showNextAd, or an early end of the show
            // would find nobody to tell.
            coordinator->setAdShowHandler([this](bool shown) { completions.emplace_back("show", shown); });
            coordinator->showNextAd();
        });
        coordinator->loadNextAdUnit();
        coordinator->beginAdLoadWatchdog();
    }

    AdTestContext ads;
    AdPartnerTables partners;
    std::map<AdPartnerID, std::unique_ptr<InterstitialSdk>> sdks;
    // Declared after sdks, so it is destroyed first: its adapters work with those SDKs and must
    // not outlive them.
    std::shared_ptr<InterstitialAdCoordinator> coordinator;
    std::vector<std::string> events;
    std::vector<std::pair<std::string, bool>> completions;
    bool hasRoot = true;
    std::shared_ptr<platform::ui::View> window = std::make_shared<platform::ui::View>(platform::ui::Rect{0, 0, 390, 844});
};

TEST_F(InterstitialNetworks, SkipAUnitAtOnceUntilTheNetworkIsSetUpAndTheAppActive) {
    struct Case {
        bool admobReady;
        AppState state;
        std::size_t admobLoads;
    };
    // The gate needs both conditions: the first case meets them, the second lacks the initialized
    // network and the third the active app.
    for (Case c : {Case{true, AppState::active, 1}, Case{false, AppState::active, 0}, Case{true, AppState::background, 0}}) {
        AdPartnerTables fresh;
        // SetUp marked AdMob as initialized, so the tables are emptied and filled again for each
        // case.
        partners = fresh;
        for (auto partner : {AdPartnerID::mobilefuse, AdPartnerID::inmobi}) partners.setInitialized(partner);
        if (c.admobReady) partners.setInitialized(AdPartnerID::admob);
        ads.applicationState.setAppState(c.state);
        sdk(AdPartnerID::admob).script.records.clear();
        make();
        // Clears the reports gathered so far, leaving only those of the load below.
        ads.newReports();
        coordinator->loadNextAdUnit();
        EXPECT_EQ(loads(AdPartnerID::admob), c.admobLoads);
        if (c.admobLoads == 0) {
            // AdMob skipped inside its call: the attempt of the unit tried after it comes first,
            // unless the app is inactive and every network skips.
            const auto expected = c.state == AppState::active
                                      ? std::vector<std::string>{"sdk_next_attempt", "sdk_first_attempt"}
                                      : std::vector<std::string>{"sdk_next_attempt", "sdk_next_attempt", "sdk_first_attempt"};
            // With the app in the background each network skips inside the call of the one before
            // it. The calls then unwind from the inside: InMobi's attempt is reported, then
            // MobileFuse's, and AdMob's last, though it is the one numbered first.
            EXPECT_EQ(ads.newReports(), expected);
        }
        // The app state belongs to the fixture and would otherwise stay in the background for the
        // next case.
        ads.applicationState.setAppState(AppState::active);
    }
}

TEST_F(InterstitialNetworks, InMobiLoadsOnlyNumericPlacements) {
    // Should the waterfall reach AdMob, it waits there without an answer and does not come round
    // to InMobi a second time.
    sdk(AdPartnerID::admob).script.fallback = {AdSdkOutcome::noAnswer, 0ms};
    struct Case {
        const char* unit;
        std::optional<std::string> placement;
    };
    // One leading sign is accepted, and a plus is dropped: "+1234" is sent as "1234" while "-77"
    // stays as it is. Letters, a decimal point, a leading space, two signs and an empty id are
    // refused, and so is the twenty-digit number, which does not fit into 64 bits.
    const Case cases[] = {{"1234", "1234"}, {"+1234", "1234"}, {"-77", "-77"},   {"12a4", std::nullopt},
                          {"", std::nullopt}, {"1.5", std::nullopt}, {" 12", std::nullopt}, {"+-5", std::nullopt},
                          {"99999999999999999999", std::nullopt}};
    for (const Case& c : cases) {
        EXPECT_EQ(InterstitialAdInmobiAdapter::placementID(c.unit).has_value(), c.placement.has_value()) << c.unit;
        sdk(AdPartnerID::inmobi).script.records.clear();
        make(c.unit);
        // Index 2 is InMobi's unit, so neither of the other networks is asked first.
        coordinator->setCurAdUnitIndex(2);
        coordinator->loadNextAdUnit();
        const auto records = sdk(AdPartnerID::inmobi).script.recordsOf("load");
        // A refused id never reaches the SDK, so there is no load record at all.
        ASSERT_EQ(records.size(), c.placement ? 1u : 0u) << c.unit;
        if (c.placement) {
            EXPECT_EQ(records[0].passed.at("placement"), *c.placement) << c.unit;
        }
    }
}

TEST_F(InterstitialNetworks, AdMobAFailedPresentationEndsTheShowAsNotShown) {
    sdk(AdPartnerID::admob).script.fallback = {AdSdkOutcome::fill, 100ms};
    make();
    loadAndShow();
    // The fill arrives at 100ms, and the load handler shows the ad in the same step, so it is
    // already presented below.
    ads.rt.advanceBy(100ms);
    ASSERT_EQ(completions, (std::vector<std::pair<std::string, bool>>{{"load", true}}));
    // The SDK keeps its ads weakly; the lock fails if the adapter has let go of the ad.
    auto shown = sdk(AdPartnerID::admob).ads.back().lock();
    ASSERT_TRUE(shown && shown->isPresented());
    EXPECT_EQ(events, (std::vector<std::string>{"message_chat_interstitial_done"}));
    shown->failPresentation();
    shown->close();  // a close after that completes nothing more
    // The show ends once, with false, because the failure came first.
    EXPECT_EQ(completions, (std::vector<std::pair<std::string, bool>>{{"load", true}, {"show", false}}));
    const auto reported = ads.reported();
    // The "use" report goes out when the ad appears, and the later failure does not take it back.
    EXPECT_NE(std::find(reported.begin(), reported.end(), "use"), reported.end());
}

TEST_F(InterstitialNetworks, MobileFuseCompletesTheShowExactlyOnce) {
    enum class End { close, call, adapterGone };
    // Goes through three ways for a show to end: the user closes the ad, a call comes in, or the
    // adapter is dropped while the ad is on screen.
    for (End end : {End::close, End::call, End::adapterGone}) {
        completions.clear();
        sdk(AdPartnerID::admob).script.fallback = {AdSdkOutcome::noFill, 0ms};  // fails within its request
        sdk(AdPartnerID::mobilefuse).script.fallback = {AdSdkOutcome::fill, 100ms};
        make();
        loadAndShow();
        ads.rt.advanceBy(100ms);
        // From here the test owns the ad as well, so it can still close it after the adapter has
        // gone.
        auto shown = sdk(AdPartnerID::mobilefuse).ads.back().lock();
        ASSERT_TRUE(shown && shown->isPresented()) << static_cast<int>(end);
        switch (end) {
            case End::close:
                shown->close();
                break;
            case End::call:
                ads.rt.center.post(InterstitialAdAdapter::kCallIncomingNotification);
                // Lets the posted notification reach the adapter before the ad is checked.
                ads.rt.runUntilIdle();
                EXPECT_TRUE(shown->isDestroyed());
                break;
            case End::adapterGone:
                // A configuration without units leaves the coordinator with no network to keep an
                // adapter for.
                ads.configure("base-interstitial_ads-json={\"triggerEvents\": [], \"units\": []}\n");
                coordinator->reloadConfiguration();  // drops every adapter
                break;
        }
        shown->close();  // a second end completes nothing more
        ads.rt.center.post(InterstitialAdAdapter::kCallOutgoingNotification);
        ads.rt.runUntilIdle();
        // All three ends count as shown, since the ad had been on screen. The extra close and the
        // outgoing call above must not add a second "show" entry.
        EXPECT_EQ(completions, (std::vector<std::pair<std::string, bool>>{{"load", true}, {"show", true}}))
            << static_cast<int>(end);
    }
}

// A call starting either way, or a tapped in-app notice, destroys MobileFuse's ad on screen
// (ending the show) and makes InMobi forget its load in flight.
TEST_F(InterstitialNetworks, EachInterruptionEndsMobileFusesAdOnScreenAndInMobisLoad) {
    for (const char* notice : {InterstitialAdAdapter::kCallIncomingNotification, InterstitialAdAdapter::kCallOutgoingNotification,
                               InterstitialAdAdapter::kToasterTapNotification}) {
        // The fixture is shared by the three notices, so the completions of the one before are
        // removed.
        completions.clear();
        sdk(AdPartnerID::admob).script.fallback = {AdSdkOutcome::noFill, 0ms};
        sdk(AdPartnerID::mobilefuse).script.fallback = {AdSdkOutcome::fill, 100ms};
        sdk(AdPartnerID::inmobi).script.fallback = {AdSdkOutcome::fill, 100ms};
        make();
        loadAndShow();
        ads.rt.advanceBy(100ms);
        auto shown = sdk(AdPartnerID::mobilefuse).ads.back().lock();
        ASSERT_TRUE(shown && shown->isPresented()) << notice;
        ads.rt.center.post(notice);
        ads.rt.runUntilIdle();
        EXPECT_TRUE(shown->isDestroyed()) << notice;
        EXPECT_EQ(completions, (std::vector<std::pair<std::string, bool>>{{"load", true}, {"show", true}})) << notice;

        // InMobi's records add up over the loop, so the new load is counted from here.
        const std::size_t before = loads(AdPartnerID::inmobi);
        coordinator->setCurAdUnitIndex(2);
        coordinator->loadNextAdUnit();
        ASSERT_EQ(loads(AdPartnerID::inmobi), before + 1) << notice;
        // Posted while the load is in flight: no time has passed since it began, and the fill is
        // due only after 100ms.
        ads.rt.center.post(notice);
        ads.rt.runUntilIdle();
        ads.rt.advanceBy(100ms);
        // The time of the fill has passed by now, yet the forgotten load hands no ad to the
        // coordinator.
        EXPECT_TRUE(coordinator->availableAds().empty()) << notice;
    }
}

TEST_F(InterstitialNetworks, MobileFuseSkipsASecondLoadButHandsTheFirstOver) {
    sdk(AdPartnerID::mobilefuse).script.fallback = {AdSdkOutcome::fill, 100ms};
    // InMobi takes the request and stays silent, so the only ad that can turn up is MobileFuse's.
    sdk(AdPartnerID::inmobi).script.fallback = {AdSdkOutcome::noAnswer, 0ms};
    make();
    coordinator->setCurAdUnitIndex(1);
    coordinator->loadNextAdUnit();
    // Points back at MobileFuse's unit while its first load is still waiting for an answer.
    coordinator->setCurAdUnitIndex(1);
    coordinator->loadNextAdUnit();  // MobileFuse is busy: InMobi is asked
    EXPECT_EQ(loads(AdPartnerID::mobilefuse), 1u);
    EXPECT_EQ(loads(AdPartnerID::inmobi), 1u);
    ads.rt.advanceBy(100ms);
    ASSERT_EQ(coordinator->availableAds().size(), 1u);
    // The waterfall had moved on to InMobi, but MobileFuse's first load still counts and arrives
    // under its own unit.
    EXPECT_EQ(coordinator->availableAds()[0]->unit.unitID, "mf-1");
}

// The developer label, each case in a launch of its own: "adLabels" is read once per launch.
struct LabelCase {
    // The comparison is exact: "ON" turns the labels on, "on" does not.
    const char* setting;
    AdPartnerID network;
    bool switchedOnLate;  // set only after a first interstitial of the launch appeared
    bool shown;
};

// Takes over the networks and helpers of the fixture above and adds one LabelCase per test.
class InterstitialLabel : public InterstitialNetworks, public ::testing::WithParamInterface<LabelCase> {};

TEST_P(InterstitialLabel, ShowsOnlyWithAdLabelsOnAndInsideMobileFusesOwnView) {
    const LabelCase& c = GetParam();
    if (!c.switchedOnLate) ads.state.setSecretSetting("adLabels", c.setting);
    const bool admob = c.network == AdPartnerID::admob;
    // When MobileFuse is under test, AdMob fails with no delay, so MobileFuse's fill still arrives
    // within the same 100ms.
    sdk(AdPartnerID::admob).script.fallback = {admob ? AdSdkOutcome::fill : AdSdkOutcome::noFill, admob ? 100ms : 0ms};
    sdk(AdPartnerID::mobilefuse).script.fallback = {AdSdkOutcome::fill, 100ms};
    make();
    if (c.switchedOnLate) {
        loadAndShow();
        ads.rt.advanceBy(100ms);
        sdk(c.network).ads.back().lock()->close();
        // Moves well past the 1500ms at which a label would be due for the first ad, so the late
        // setting can only matter to the second.
        ads.rt.advanceBy(10s);
        ads.state.setSecretSetting("adLabels", c.setting);
        completions.clear();
    }
    loadAndShow();
    ads.rt.advanceBy(100ms);
    auto shown = sdk(c.network).ads.back().lock();
    ASSERT_TRUE(shown && shown->isPresented());
    // MobileFuse's ad is a view of its own and carries its label; the others label the window.
    const auto& target = admob ? window : shown->view();
    // The label is found by counting subviews, as the target may already have some of its own.
    const std::size_t before = target->subviews().size();
    // The label is due 1500ms after the ad appears: nothing may be added at 1499ms, and one
    // millisecond later it must be there.
    ads.rt.advanceBy(1499ms);
    EXPECT_EQ(target->subviews().size(), before);
    ads.rt.advanceBy(1ms);
    ASSERT_EQ(target->subviews().size(), before + (c.shown ? 1u : 0u));
    if (!admob) {
        EXPECT_TRUE(window->subviews().empty());
    }
    if (!c.shown) return;
    auto toast = std::dynamic_pointer_cast<ToasterView>(target->subviews().back());
    ASSERT_TRUE(toast);
    // The pill shows its title as subtitle.
    EXPECT_EQ(toast->subtitleLabel()->text(), admob ? "AdMob Interstitial" : "MobileFuse Interstitial");
    // The text joins the unit's logVendor with its cpm, and the whole number 5 from the
    // configuration is written as 5.0.
    EXPECT_EQ(toast->bodyLabel()->text(), admob ? "admob_tier1, CPM: 5.0" : "mf_next, CPM: 4.0");
    // Its icon leads the pill.
    ASSERT_FALSE(toast->hStack()->arrangedSubviews().empty());
    auto icon = std::dynamic_pointer_cast<platform::ui::ImageView>(toast->hStack()->arrangedSubviews().front());
    ASSERT_TRUE(icon && icon->image());
    EXPECT_EQ(icon->image()->name(), "info.circle.fill");
    ads.rt.advanceBy(10s);
}

// The last case turns the setting on too late: the launch has already read it as off, so no label
// appears.
INSTANTIATE_TEST_SUITE_P(Cases, InterstitialLabel,
                         ::testing::Values(LabelCase{"ON", AdPartnerID::admob, false, true},
                                           LabelCase{"on", AdPartnerID::admob, false, false},
                                           LabelCase{"ON", AdPartnerID::mobilefuse, false, true},
                                           LabelCase{"ON", AdPartnerID::mobilefuse, true, false}));

TEST_F(InterstitialNetworks, PubMaticUsesTheDeployedAccountAndDropsExpiredAds) {
    struct Case {
        InterstitialAdPubmaticAdapter::Account account;
        bool loads;
    };
    // An account needs both a publisher id and a profile; with either one absent no load is sent.
    const Case cases[] = {{{"158923", 2711}, true}, {{"", 2711}, false}, {{"158923", std::nullopt}, false}};
    for (const Case& c : cases) {
        InterstitialSdk pubmaticSdk(ads.rt.clock);
        // Fills after 100ms with an ad that expires 30 seconds later.
        pubmaticSdk.script.fallback = {AdSdkOutcome::fill, 100ms, std::nullopt, 30s};
        partners.setInitialized(AdPartnerID::pubmatic);
        // PubMatic is the only unit and the only supported adapter, so each load record comes from
        // this waterfall.
        ads.configure(
            R"(base-interstitial_ads-json={"triggerEvents": [], "units": [{"partnerID": "pubmatic", "unitID": "/15671365/pm", "cpm": 2, "enabled": true}]})"
            "\nbanner.ad.supported.adapters=pubmatic\n");
        coordinator = InterstitialAdCoordinator::make(
            ads.context, partners, [&](AdPartnerID, std::weak_ptr<InterstitialAdCoordinator> owner) {
                return InterstitialAdAdapter::make<InterstitialAdPubmaticAdapter>(
                    ads.context, partners, owner, InterstitialAdNetworkParts{pubmaticSdk, [] { return true; }}, c.account);
            });
        coordinator->reloadConfiguration();
        coordinator->loadNextAdUnit();
        const auto records = pubmaticSdk.script.recordsOf("load");
        ASSERT_EQ(records.size(), c.loads ? 1u : 0u) << c.account.publisherID;
        if (!c.loads) {
            coordinator.reset();  // its adapter goes before this case's network
            continue;
        }
        // The account's profile number is passed on as text, next to the unit id from the
        // configuration.
        EXPECT_EQ(records[0].passed, (std::map<std::string, std::string>{
                                         {"publisher", "158923"}, {"profile", "2711"}, {"unit", "/15671365/pm"}, {"testMode", "false"}}));
        ads.rt.advanceBy(100ms);
        EXPECT_EQ(coordinator->availableAds().size(), 1u);
        // The load that follows the expiry gets no answer, so the list of available ads stays
        // empty for the check.
        pubmaticSdk.script.fallback = {AdSdkOutcome::noAnswer, 0ms};
        ads.rt.advanceBy(30s);  // expired: dropped, and the waterfall starts again
        EXPECT_TRUE(coordinator->availableAds().empty());
        // One load is the original and the other the restart after the expiry.
        EXPECT_EQ(pubmaticSdk.script.recordsOf("load").size(), 2u);
        // The coordinator belongs to the fixture but pubmaticSdk to this pass of the loop, so it
        // has to go before the SDK does.
        coordinator.reset();
    }
}

}  // namespace
}  // namespace qv
