/*
 * Drives a NativeAdCoordinator with a simulated clock and scripted networks, and checks which ad
 * is on screen, when it is replaced and what gets reported. A typical test makes a coordinator,
 * places its view so that it starts running, has a network deliver or fail by hand, then advances
 * the clock: a ready ad appears at a tick, not at delivery. One second of tick is one tick of the
 * coordinator. networks.made lists the scripted adapters in order of creation, so tests that make
 * several coordinators clear it in between.
 */
#include "ads/native/NativeAdCoordinator.h"

#include <gtest/gtest.h>

#include "ads/banner/BannerAdViewManager.h"
#include "ads/testing/NativeAdTesting.h"
#include "foundation/cells/OutlinedLabel.h"
#include "platform/ui/Bundle.h"
#include "platform/ui/View.h"
#include "platform/ui/testing/UITestHost.h"
#include "session/VCardStanzaHandler.h"

namespace qv {
namespace {

using namespace std::chrono_literals;
using testing::AdTestContext;
using testing::nativeDocument;
using testing::nativeEntry;
using testing::nativeReports;
using testing::ScriptedNativeNetworks;

// Shared setup for the tests below. ads holds the runtime that host is built on, so it has to be
// declared before host and is destroyed after it.
class NativeCoordinator : public ::testing::Test {
protected:
    void SetUp() override {
        ads.installHandlers();
        ads.stream.makeReady();
        NativeAdViewController::installNibs(platform::ui::Bundle::main());
        // House is not marked as initialised here, yet the tests get house adapters, so a house
        // entry does not depend on this mark.
        for (auto partner : {AdPartnerID::admob, AdPartnerID::smaato, AdPartnerID::inmobi}) partners.setInitialized(partner);
    }
    std::shared_ptr<NativeAdCoordinator> make(const std::vector<std::string>& entries) {
        return NativeAdCoordinator::make(ads.context, partners, nativeDocument(entries), [this] { ++viewUpdates; },
                                         networks.factory());
    }
    // The host placed the view.
    void place(NativeAdCoordinator& coordinator) {
        // Lifts the host's pause, then has the coordinator work out afresh whether it runs. It may
        // still stay stopped, as when the profile does not allow native ads.
        coordinator.setHostPaused(false);
        coordinator.updateRunningState();
    }
    void post(const char* name) { ads.rt.runtime.notificationCenter.post(name); }
    void tick(int seconds = 1) { ads.rt.advanceBy(std::chrono::seconds(seconds)); }

    AdTestContext ads;
    platform::ui::testing::UITestHost host{ads.rt};
    AdPartnerTables partners;
    ScriptedNativeNetworks networks;
    int viewUpdates = 0;
};

TEST_F(NativeCoordinator, NoCoordinatorWithoutAConfigurationOrAnAdapter) {
    ads.state.setDisabledAdPartners(std::set<std::string>{"smaato"});
    struct Case {
        const char* what;
        std::string document;
    };
    // Each document leaves the coordinator without a single adapter, for a different reason each
    // time. The last one has a unit with a cycle time of 0.
    const Case cases[] = {
        {"not a document", "{"},
        {"no entries", nativeDocument({})},
        {"partners without a native adapter", nativeDocument({nativeEntry("facebook", 1), nativeEntry("s2s", 1)})},
        {"a partner switched off", nativeDocument({nativeEntry("smaato", 1)})},
        {"no usable unit", nativeDocument({nativeEntry("admob", 1, 0)})},
    };
    for (const auto& c : cases) {
        EXPECT_FALSE(NativeAdCoordinator::make(ads.context, partners, c.document, {}, networks.factory())) << c.what;
    }
    auto coordinator = make({nativeEntry("facebook", 1), nativeEntry("smaato", 1), nativeEntry("house", 1),
                             nativeEntry("admob", 1), nativeEntry("house", 2)});
    ASSERT_TRUE(coordinator);
    std::vector<AdPartnerID> made;
    for (const auto& adapter : coordinator->adapters()) made.push_back(adapter->partnerID());
    // Unusable entries drop out and the others keep document order, so five entries give three
    // adapters. The two house entries are not merged.
    EXPECT_EQ(made, (std::vector<AdPartnerID>{AdPartnerID::house, AdPartnerID::admob, AdPartnerID::house}));
}

TEST_F(NativeCoordinator, WaitsForTheHostThenShowsTheBestReadyAdTiesToTheEarlierAdapter) {
    struct Case {
        double first;
        double second;
        int shownAdapter;
    };
    for (const Case c : {Case{15, 15, 0}, Case{15, 18, 1}, Case{18, 15, 0}}) {
        networks.made.clear();
        auto coordinator = make({nativeEntry("admob", c.first), nativeEntry("smaato", c.second)});
        ASSERT_TRUE(coordinator);
        tick(5);
        EXPECT_FALSE(coordinator->running());
        EXPECT_TRUE(networks.made[0]->loads.empty());
        place(*coordinator);
        ASSERT_TRUE(coordinator->running());
        // Both ads are in before the tick, so the choice rests on price. At 15 and 18 the second
        // adapter wins; at 15 each, the first does.
        networks.made[0]->deliver();
        networks.made[1]->deliver();
        tick();
        ASSERT_TRUE(coordinator->currentAd()) << c.second;
        EXPECT_EQ(coordinator->currentAd()->adapter(), networks.made[static_cast<std::size_t>(c.shownAdapter)]) << c.second;
        EXPECT_EQ(coordinator->viewController()->ad(), coordinator->currentAd());
    }
}

TEST_F(NativeCoordinator, ReplacesAtTheImpressionTimeAndOtherwiseWaitsAnotherFullTime) {
    auto coordinator = make({nativeEntry("admob", 15, 30)});
    place(*coordinator);
    auto& network = *networks.made[0];
    auto first = network.deliver();
    tick();
    ASSERT_EQ(coordinator->currentAd(), first);
    EXPECT_EQ(coordinator->shownAdsCount(), 1);
    ASSERT_TRUE(network.requestPending());  // the emptied queue asked again
    auto second = network.deliver();
    tick(29);
    EXPECT_EQ(coordinator->currentAd(), first);
    EXPECT_EQ(coordinator->curImpressionTime(), 29.0);
    tick();  // the 30th tick
    EXPECT_EQ(coordinator->currentAd(), second);
    EXPECT_EQ(coordinator->curImpressionTime(), 0.0);
    // Nothing ready at the 30th tick: the next attempt is 30 ticks later.
    network.fail();
    tick(30);
    EXPECT_EQ(coordinator->currentAd(), second);
    network.requestIfNeeded();
    auto third = network.deliver();
    // The third ad is ready, but the missed attempt began a new wait of 30 ticks, so it is not
    // shown early.
    tick(29);
    EXPECT_EQ(coordinator->currentAd(), second);
    tick();
    EXPECT_EQ(coordinator->currentAd(), third);
    EXPECT_EQ(coordinator->shownAdsCount(), 3);
}

TEST_F(NativeCoordinator, AsksIdleAdaptersEveryTickWhileEmpty) {
    auto coordinator = make({nativeEntry("admob", 15)});
    place(*coordinator);
    auto& network = *networks.made[0];
    for (int i = 1; i <= 3; ++i) {
        network.fail();
        tick();
        // One load when the coordinator starts and one more at the tick after each failure: 2, 3
        // and 4 loads in the three rounds.
        EXPECT_EQ(network.loads.size(), static_cast<std::size_t>(i + 1)) << i;
        EXPECT_EQ(coordinator->curImpressionTime(), 0.0) << i;
        EXPECT_FALSE(coordinator->currentAd());
    }
    EXPECT_TRUE(coordinator->viewController()->view()->isHidden());
}

TEST_F(NativeCoordinator, ReportsUseAndShowAndFadesInOnlyTheFirstAd) {
    auto coordinator = make({nativeEntry("house", 15, 30)});
    place(*coordinator);
    EXPECT_TRUE(coordinator->viewController()->view()->isHidden());
    tick();  // the house ad arrives on a later turn, then is shown
    ASSERT_TRUE(coordinator->currentAd());
    EXPECT_FALSE(coordinator->viewController()->view()->isHidden());
    // The slot fades in for the first ad, in 0.3 seconds; the replacement further down adds no
    // second animation.
    ASSERT_EQ(host.app.viewAnimations().size(), 1u);
    EXPECT_EQ(host.app.viewAnimations()[0].duration, 0.3);
    tick(30);  // the house ad comes back as the same object
    EXPECT_EQ(coordinator->shownAdsCount(), 2);
    EXPECT_EQ(host.app.viewAnimations().size(), 1u);
    // Each name joins the mediator prefix, the entry's log prefix and the vendor tag, nm_ + lp_ +
    // vt, and puts the action after the colon.
    EXPECT_EQ(nativeReports(ads),
              // The adapter asks again as soon as its ad is shown, before the ad is reported used.
              (std::vector<std::string>{"nm_lp_vt:sdk_first_attempt", "nm_lp_vt:sdk_load", "nm_lp_vt:sdk_next_attempt",
                                        "nm_lp_vt:use", "nm_lp_vt:show", "nm_lp_vt:sdk_load",
                                        "nm_lp_vt:sdk_next_attempt", "nm_lp_vt:use", "nm_lp_vt:show",
                                        "nm_lp_vt:sdk_load"}));
}

TEST_F(NativeCoordinator, PausesWithTheAppTheProfileFullScreenPagesAndTheHost) {
    auto coordinator = make({nativeEntry("admob", 15)});
    struct Step {
        const char* what;
        std::function<void()> act;
        bool running;
    };
    // The steps build on each other: each starts from the state the previous one left, so their
    // order matters.
    const Step steps[] = {
        {"created: waits for the host", [] {}, false},
        {"host placed the view", [&] { place(*coordinator); }, true},
        {"app in the background",
         [&] {
             ads.applicationState.setAppState(AppState::background);
             post(NativeAdCoordinator::kDidEnterBackgroundNotification);
         },
         false},
        {"app active again",
         [&] {
             ads.applicationState.setAppState(AppState::active);
             post(NativeAdCoordinator::kDidBecomeActiveNotification);
         },
         true},
        {"browser opened", [&] { post(kBrowserOpenedNotification); }, false},
        {"browser closed", [&] { post(kBrowserClosedNotification); }, true},
        {"profile says no native ads",
         [&] {
             ads.setProfile("hn=false");
             post(VCardStanzaHandler::kVCardUpdatedNotification);
         },
         false},
        {"host placed the view again while not allowed", [&] { place(*coordinator); }, false},
        {"profile allows them",
         [&] {
             ads.setProfile("hn=true");
             post(VCardStanzaHandler::kVCardUpdatedNotification);
         },
         true},
        {"view disappeared", [&] { coordinator->setPaused(true); }, false},
        // The host's removal holds: neither becoming active nor a closed browser restarts it.
        {"app active while removed", [&] { post(NativeAdCoordinator::kDidBecomeActiveNotification); }, false},
        {"browser closed while removed", [&] { post(kBrowserClosedNotification); }, false},
        {"view appeared", [&] { coordinator->setPaused(false); }, true},
    };
    for (const auto& step : steps) {
        step.act();
        ads.rt.runUntilIdle();
        EXPECT_EQ(coordinator->running(), step.running) << step.what;
        // paused is the exact opposite of running at each step, and the adapters start and stop
        // together with the coordinator.
        EXPECT_EQ(coordinator->paused(), !step.running) << step.what;
        for (const auto& adapter : coordinator->adapters()) EXPECT_EQ(adapter->running(), step.running) << step.what;
    }
}

TEST_F(NativeCoordinator, StoppingKeepsTheAdOnScreenAndItsTime) {
    auto coordinator = make({nativeEntry("admob", 15, 30)});
    place(*coordinator);
    networks.made[0]->deliver();
    tick(6);
    coordinator->setPaused(true);
    tick(60);
    EXPECT_TRUE(coordinator->currentAd());
    EXPECT_FALSE(coordinator->viewController()->view()->isHidden());
    // The first of the six ticks put the ad on screen and the other five were counted; the 60
    // seconds spent paused added nothing.
    EXPECT_EQ(coordinator->curImpressionTime(), 5.0);
}

TEST_F(NativeCoordinator, InfoLineNamesVendorPriceCountsAndTime) {
    ads.state.setSecretSetting("adLabels", "ON");
    // Both entries come to 7.5 / 30 = 0.25, but the second has its own log prefix and vendor tag,
    // so the line reveals whose ad is on screen.
    auto coordinator = make({nativeEntry("admob", 7.5, 30), nativeEntry("smaato", 7.5, 30, 300, "lq_", "vu")});
    place(*coordinator);
    auto& first = *networks.made[0];
    auto& second = *networks.made[1];
    // Four ads of the first network, then three of the second: seven shown.
    for (int shown = 1; shown <= 7; ++shown) {
        auto& network = shown <= 4 ? first : second;
        network.requestIfNeeded();
        network.deliver();
        // The first ad appears at the next tick because the slot is empty; each later one has to
        // wait out the 30 ticks of the ad before it.
        tick(shown == 1 ? 1 : 30);
    }
    ASSERT_EQ(coordinator->shownAdsCount(), 7);
    ASSERT_EQ(second.servedAdCount(), 3);
    tick(12);
    // Reads as nm_ + lq_ + vu, the price 7.5 / 30, 3 ads served by this adapter against 7 shown in
    // total, and 12 of 30 ticks elapsed.
    EXPECT_EQ(coordinator->infoLine(), "nm_lq_vu 0.25 3:7 12/30");
    EXPECT_EQ(coordinator->viewController()->infoLabelText(), "nm_lq_vu 0.25 3:7 12/30");
    const auto label = coordinator->viewController()->infoLabel();
    EXPECT_EQ(label->text(), "nm_lq_vu 0.25 3:7 12/30");
    EXPECT_EQ(label->superview(), coordinator->viewController()->view());
}

// The setting is read once per launch: switched on after a first coordinator was made, a new
// module's coordinator shows no info line until the app starts again.
TEST_F(NativeCoordinator, InfoLineSettingIsReadOncePerLaunch) {
    auto first = make({nativeEntry("admob", 7.5, 30)});
    ads.state.setSecretSetting("adLabels", "ON");
    // Dropping the first coordinator does not cause the setting to be read again, so the second
    // still goes by the value found before the switch.
    first.reset();
    networks.made.clear();
    auto coordinator = make({nativeEntry("admob", 7.5, 30)});
    place(*coordinator);
    networks.made[0]->requestIfNeeded();
    networks.made[0]->deliver();
    tick(12);
    ASSERT_TRUE(coordinator->infoLine());  // there is a line to show...
    EXPECT_EQ(coordinator->viewController()->infoLabelText(), std::nullopt);  // ...but none shown
}

TEST_F(NativeCoordinator, ReleasedCoordinatorEndsItsTimers) {
    auto coordinator = make({nativeEntry("admob", 15)});
    place(*coordinator);
    std::weak_ptr<NativeAdBasePartnerAdapter> adapter = networks.made[0];
    // This list owns the adapter too; left filled, it would keep the weak pointer from expiring.
    networks.made.clear();
    coordinator.reset();
    // A timer that still held the coordinator or the adapter would keep the adapter alive past
    // this point.
    tick(100);
    EXPECT_TRUE(adapter.expired());
}

}  // namespace
}  // namespace qv
