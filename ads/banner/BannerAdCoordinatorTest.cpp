#include "ads/banner/BannerAdCoordinator.h"

#include <gtest/gtest.h>

#include "ads/banner/BannerAdViewManager.h"
#include "ads/testing/AdTestContext.h"
#include "ads/testing/ScriptedBannerNetwork.h"
#include "ads/testing/TestBannerHolder.h"
#include "session/VCardStanzaHandler.h"

namespace qv {
namespace {

using namespace std::chrono_literals;
using testing::AdTestContext;
using testing::ScriptedBannerNetwork;
using testing::TestBannerHolder;

// Two networks and the house, priced 0.9, 0.3 and 0.0005 / 3 per second.
const char* kDocument =
    R"({"adConfigs": [)"
    R"({"partnerID": "admob", "ecpm": "9", "cycle_time": 10, "tag_id": "a1", "log_vendor": "cm1_admob", "cooldown": 1, "valid_placements": ["~middle"]},)"
    R"({"partnerID": "smaato", "ecpm": "3", "cycle_time": 10, "tag_id": "s1", "log_vendor": "cm1_smaato", "cooldown": 1, "valid_placements": ["middle", "bottom"]},)"
    R"({"partnerID": "house", "ecpm": "0.0005", "cycle_time": 3, "tag_id": "h", "log_vendor": "cm1_house", "cooldown": 1, "valid_placements": ["~middle"]}]})";

class Coordinator : public ::testing::Test {
protected:
    void SetUp() override {
        ads.installHandlers();
        ads.stream.makeReady();
        ads.configure(std::string("base-banner_ads-json=") + kDocument +
                      "\nbanner.ad.supported.adapters=internal_vormelian_house_banners,admob,smaato\n");
        manager = BannerAdViewManager::make(ads.context);
    }
    void make() {
        coordinator = BannerAdCoordinator::make(
            ads.context, partners, manager,
            [this](AdPartnerID partner, std::vector<BannerAdPartnerConfiguration> configs) {
                auto network = BaseBannerAdapter::make<ScriptedBannerNetwork>(ads.context, partners, partner,
                                                                              std::move(configs));
                networks[partner] = network;
                return network;
            },
            HouseAdRouting{}, BannerAdCoordinator::Settings{});
    }
    // Started with the bottom holder, past the house banner's three seconds: AdMob's is on show.
    bool startWithAdMobShown() {
        make();
        coordinator->start();
        manager->useNewBannerHolderVC(holder);
        ads.rt.advanceBy(4s);
        return shownVendor() == "cm1_admob";
    }
    std::string shownVendor() const { return manager->currentAd() ? manager->currentAd()->logString() : "(none)"; }
    int count(std::string_view action) const {
        const auto all = ads.reported();
        return static_cast<int>(std::count(all.begin(), all.end(), action));
    }

    AdTestContext ads;
    AdPartnerTables partners;
    std::shared_ptr<BannerAdViewManager> manager;
    std::shared_ptr<BannerAdCoordinator> coordinator;
    std::map<AdPartnerID, std::shared_ptr<ScriptedBannerNetwork>> networks;
    std::shared_ptr<TestBannerHolder> holder = std::make_shared<TestBannerHolder>(3);
};

TEST_F(Coordinator, ShowsTheBestReadyBannerAndPublishesTheSecondAsTheFloor) {
    make();
    coordinator->start();
    EXPECT_EQ(ads.reported().front(), "system_start");
    EXPECT_EQ(coordinator->adapters().size(), 1U);  // the networks come on the next turn
    ads.rt.advanceBy(10ms);
    EXPECT_EQ(coordinator->adapters().size(), 3U);
    EXPECT_EQ(coordinator->updateInterval(), 0.1);  // no holder yet
    manager->useNewBannerHolderVC(holder);
    ads.rt.advanceBy(100ms);
    EXPECT_EQ(shownVendor(), "cm1_house");  // the only banner ready at once
    ads.rt.advanceBy(3s);                   // the house banner's time is up; both networks are ready
    EXPECT_EQ(shownVendor(), "cm1_admob");
    EXPECT_EQ(ads.state.bannerAdPriceFloor(), 0.3F);
    EXPECT_EQ(coordinator->updateInterval(), 0.5);
    EXPECT_EQ(manager->currentAd()->view()->superview(), holder->adBannerHolderView());
    const auto actions = ads.reported();
    const auto use = std::find(actions.rbegin(), actions.rend(), "use");
    ASSERT_NE(use, actions.rend());
    EXPECT_EQ(*(use - 1), "show");  // "use", then "show" and the first "impression_complete"

    const auto first = manager->currentAd();
    ads.rt.advanceBy(9s);
    EXPECT_EQ(manager->currentAd(), first);
    ads.rt.advanceBy(1500ms);  // ten seconds of screen time: admob's next banner, loaded meanwhile
    EXPECT_NE(manager->currentAd(), first);
    EXPECT_EQ(shownVendor(), "cm1_admob");
    EXPECT_EQ(networks.at(AdPartnerID::admob)->servedAdCount(), 2);
}

// While a banner is on show the update timer keeps its half-second period but wakes only at the
// tick at which the banner's screen time is used up: the ticks in between would only count time,
// and the tick that wakes counts it all.
TEST_F(Coordinator, SleepsThroughTheTicksOfABannerOnShowUntilItsTimeIsUp) {
    const auto start = ads.rt.clock.now();
    make();
    coordinator->start();
    manager->useNewBannerHolderVC(holder);
    ads.rt.advanceBy(10ms);  // the first tick after the start shows the house banner
    ASSERT_EQ(shownVendor(), "cm1_house");
    const auto house = manager->currentAd();
    EXPECT_EQ(coordinator->updateInterval(), 0.5);
    EXPECT_EQ(coordinator->nextUpdateTick(), start + 3010ms);  // its three seconds, six periods on

    ads.rt.clock.advanceTo(start + 3009ms);
    EXPECT_EQ(manager->currentAd(), house);
    EXPECT_EQ(house->impressionTimeElapsed(), 0);  // no tick has run since it came on screen
    ads.rt.clock.advanceTo(start + 3010ms);
    EXPECT_EQ(house->impressionTimeElapsed(), 3);
    EXPECT_EQ(shownVendor(), "cm1_admob");
    EXPECT_EQ(coordinator->nextUpdateTick(), start + 13010ms);  // ten seconds, on the same period
    ads.rt.clock.advanceTo(start + 13009ms);
    EXPECT_EQ(shownVendor(), "cm1_admob");
    EXPECT_EQ(coordinator->nextUpdateTick(), start + 13010ms);
}

// With the debug label on, every tick writes the counted seconds into it.
TEST_F(Coordinator, TicksEveryPeriodWhileTheDebugLabelShowsTheScreenTime) {
    ads.state.setSecretSetting("adLabels", "ON");
    const auto start = ads.rt.clock.now();
    make();
    coordinator->start();
    manager->useNewBannerHolderVC(holder);
    ads.rt.advanceBy(10ms);
    ASSERT_EQ(shownVendor(), "cm1_house");
    EXPECT_EQ(coordinator->nextUpdateTick(), start + 510ms);
    ads.rt.clock.advanceTo(start + 2010ms);
    EXPECT_EQ(manager->currentAd()->impressionTimeElapsed(), 2);
    EXPECT_TRUE(manager->adLabel()->text().value_or("").ends_with(" 2/3")) << manager->adLabel()->text().value_or("");
    EXPECT_EQ(coordinator->nextUpdateTick(), start + 2510ms);
}

// A banner that expires before its screen time is up is replaced at the first tick after it
// expired.
TEST_F(Coordinator, WakesAtTheFirstTickAfterTheBannerOnShowExpired) {
    ads.configure(
        R"(base-banner_ads-json={"adConfigs": [)"
        R"({"partnerID": "admob", "ecpm": "9", "cycle_time": 60, "expiration_time": 40, "tag_id": "a1", "log_vendor": "cm1_admob", "cooldown": 1, "valid_placements": ["~middle"]}]})"
        "\n");
    const auto start = ads.rt.clock.now();
    make();
    coordinator->start();
    manager->useNewBannerHolderVC(holder);
    ads.rt.advanceBy(10ms);  // nothing ready yet: asked again every 0.2 s
    while (shownVendor() == "(none)" && ads.rt.clock.now() < start + 5s) ads.rt.advanceBy(200ms);
    ASSERT_EQ(shownVendor(), "cm1_admob");
    const auto shownAt = ads.rt.clock.now();
    const auto shown = manager->currentAd();
    const auto expiry = shown->expirationDate();
    ASSERT_LT(expiry, shownAt + 60s);
    // The first tick of the half-second period (from the moment it was shown) at or after it.
    const auto periods = (expiry - shownAt + 500ms - 1ns) / 500ms;
    const auto expected = shownAt + periods * 500ms;
    EXPECT_EQ(coordinator->nextUpdateTick(), expected);
    ads.rt.clock.advanceTo(expected - 1ns);
    EXPECT_EQ(manager->currentAd(), shown);
    ads.rt.clock.advanceTo(expected);
    EXPECT_NE(manager->currentAd(), shown);
}

TEST_F(Coordinator, MovesToAPlaceTheBannerCannotFill) {
    ASSERT_TRUE(startWithAdMobShown());
    auto middle = std::make_shared<TestBannerHolder>(BannerAdPlacement::middle);
    manager->useNewBannerHolderVC(middle);  // admob's banner may not go there: a new choice at once
    EXPECT_EQ(shownVendor(), "cm1_smaato");
    EXPECT_EQ(ads.state.bannerAdPriceFloor(), 0.0005F / 3.0F);  // the house answers whatever the place
    EXPECT_EQ(constraintWithIdentifier(manager->currentAd()->view()->constraints(), "BannerH")->constant(), 250);
}

TEST_F(Coordinator, PausesForTheBrowserAndTheBackground) {
    ASSERT_TRUE(startWithAdMobShown());
    const auto shown = manager->currentAd();
    ads.rt.center.post(kBrowserOpenedNotification);
    EXPECT_FALSE(coordinator->updateInterval());
    ads.rt.advanceBy(1min);
    EXPECT_EQ(manager->currentAd(), shown);
    ads.rt.center.post(kBrowserClosedNotification);
    ads.rt.advanceBy(10ms);
    EXPECT_NE(manager->currentAd(), shown);  // its time was used up by the page

    ads.applicationState.setAppState(AppState::background);
    ads.rt.center.post(BannerAdCoordinator::kDidEnterBackgroundNotification);
    EXPECT_EQ(shownVendor(), "(none)");
    EXPECT_FALSE(coordinator->updateInterval());
    ads.applicationState.setAppState(AppState::active);
    ads.rt.center.post(BannerAdCoordinator::kDidBecomeActiveNotification);
    ads.rt.advanceBy(10ms);
    EXPECT_NE(shownVendor(), "(none)");
}

TEST_F(Coordinator, FollowsTheAccountsAdFreeFlag) {
    ads.setProfile("hr=true");
    make();
    EXPECT_TRUE(coordinator->running());
    const auto privacy = ads.standard.objectForKey("IABUSPrivacy_String");
    ASSERT_TRUE(privacy && privacy->asText());
    EXPECT_EQ(*privacy->asText(), "1---");
    manager->useNewBannerHolderVC(holder);
    ads.rt.advanceBy(1s);
    ASSERT_NE(shownVendor(), "(none)");

    ads.setProfile("hr=false");
    platform::Value::Map info{{VCardStanzaHandler::kVCardInfoKey, ads.profile->archive()}};
    ads.rt.center.post(VCardStanzaHandler::kVCardUpdatedNotification, nullptr, platform::Value(info));
    EXPECT_FALSE(coordinator->running());
    EXPECT_EQ(ads.reported().back(), "system_stop");
    ads.rt.advanceBy(1min);
    coordinator->start();
    EXPECT_FALSE(coordinator->running());
    EXPECT_TRUE(coordinator->adapters().empty());
}

TEST_F(Coordinator, AConsentStringLeavesThePrivacyStringAlone) {
    ads.setProfile("gdpr-string=CO123");
    make();
    EXPECT_FALSE(ads.standard.objectForKey("IABUSPrivacy_String"));
}

TEST_F(Coordinator, ReloadsOncePerBurstOfBannerModules) {
    make();
    coordinator->start();
    ads.rt.advanceBy(10ms);
    const int starts = count("adapter_start");
    for (int module : {2, 2, 1}) ads.rt.center.post(std::string(ServerSettings::kUpdatedNotification), std::make_shared<platform::Value>(module));
    ads.rt.center.post(std::string(ServerSettings::kUpdatedNotification), std::make_shared<platform::Value>(4));
    ads.rt.advanceBy(300ms);
    ads.rt.advanceBy(10ms);
    EXPECT_EQ(count("adapter_start"), starts + 3);  // house, admob and smaato once more
    ads.rt.center.post(std::string(ServerSettings::kUpdatedNotification), std::make_shared<platform::Value>(4));
    ads.rt.advanceBy(1s);
    EXPECT_EQ(count("adapter_start"), starts + 3);
}

TEST_F(Coordinator, PrefetchesMiddleBannersWhenACallIsEstablished) {
    make();
    coordinator->start();
    ads.rt.advanceBy(10ms);
    ads.rt.center.post(BannerAdCoordinator::kCallEstablishedNotification);
    EXPECT_EQ(networks.at(AdPartnerID::smaato)->requestedTags, std::vector<std::string>{"s1"});
    EXPECT_TRUE(networks.at(AdPartnerID::admob)->requestedTags.empty());  // no middle entry

    ads.configure("banner.mrec.preload.enabled=false\n");
    manager->configureWithCoordinator(nullptr);
    coordinator.reset();
    networks.clear();
    make();
    coordinator->start();
    ads.rt.advanceBy(10ms);
    ads.rt.center.post(BannerAdCoordinator::kCallEstablishedNotification);
    EXPECT_TRUE(networks.at(AdPartnerID::smaato)->requestedTags.empty());
}

TEST_F(Coordinator, ConfiguresTheInterstitialsWithTheBannerAdaptersAndClearsThemOnStop) {
    ads.configure(
        R"(base-interstitial_ads-json={"triggerEvents": [{"event": "chat_exit", "counter": 3}], "units": [)"
        R"({"partnerID": "admob", "unitID": "a", "cpm": 1, "enabled": true}]})"
        "\n");
    make();
    coordinator->start();
    auto interstitials = coordinator->interstitialCoordinator();
    EXPECT_EQ(interstitials->adUnits().size(), 1u);
    EXPECT_EQ(interstitials->events().size(), 1u);
    coordinator->stop();
    EXPECT_TRUE(interstitials->adUnits().empty());
    EXPECT_TRUE(interstitials->events().empty());
    EXPECT_EQ(coordinator->interstitialCoordinator(), interstitials);  // kept for good
}

}  // namespace
}  // namespace qv

namespace qv {
namespace {

// Banners start as soon as the coordinator is made for a profile with ads, which makes the
// interstitial coordinator before the app hands over its interstitial adapters: they must
// reach it all the same.
TEST_F(Coordinator, InterstitialAdaptersGivenAfterBannersStartedReachTheInterstitialCoordinator) {
    ads.setProfile("hr=true");
    ads.configure(
        "base-interstitial_ads-json={\"triggerEvents\": [{\"event\": \"chat_exit\", \"counter\": 2}], \"units\": "
        "[{\"partnerID\": \"admob\", \"unitID\": \"u1\", \"cpm\": 1, \"enabled\": true}]}\n");
    make();
    ASSERT_TRUE(coordinator->running());
    ASSERT_TRUE(coordinator->interstitialCoordinator()->adapters().empty());
    std::vector<AdPartnerID> asked;
    coordinator->setInterstitialAdapters(
        [&](AdPartnerID partner, std::weak_ptr<InterstitialAdCoordinator>) -> std::shared_ptr<InterstitialAdAdapter> {
            asked.push_back(partner);
            return nullptr;
        });
    EXPECT_EQ(asked, std::vector<AdPartnerID>{AdPartnerID::admob});
}

}  // namespace
}  // namespace qv
