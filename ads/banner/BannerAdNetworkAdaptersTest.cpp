#include "ads/banner/BannerAdNetworkAdapters.h"

#include <gtest/gtest.h>

#include "ads/banner/BannerAdOwnBannerAdapters.h"
#include "ads/banner/BannerAdViewManager.h"
#include "ads/interstitial/InterstitialAdNetworks.h"
#include "ads/testing/AdTestContext.h"
#include "ads/testing/BannerEntries.h"
#include "ads/testing/DrawnTestAd.h"
#include "ads/testing/NativeAdTesting.h"
#include "ads/testing/TestBannerHolder.h"
#include "foundation/views/ModalPresentationQueue.h"
#include "foundation/views/testing/ScreenPicture.h"
#include "platform/ui/Application.h"
#include "platform/ui/Label.h"

namespace qv {
namespace {

using namespace std::chrono_literals;
using platform::adsdk::AdSdkOutcome;
using platform::adsdk::AdSdkStep;
using platform::adsdk::BannerSdk;
using testing::AdTestContext;
using Passed = std::map<std::string, std::string>;
namespace ui = platform::ui;

// Builds on the shared test entry and then writes the partner, key and size over it. The defaults
// suit a plain phone banner: many tests rely on placements 3 accepting a request for the bottom
// placement, and on the 10 second cycle, from which Inneractive derives its timeout of 5.
BannerAdPartnerConfiguration entry(AdPartnerID partner, std::string tag, std::string appKey = "key-1",
                                   CGSize size = {320, 50}, int64_t placements = 3, float normalizedECPM = 0.1F,
                                   double cycle = 10) {
    auto config = testing::bannerEntry(std::move(tag), normalizedECPM, 1, cycle, placements);
    config.partnerID = partner;
    config.appKey = std::move(appKey);
    config.cgSize = size;
    return config;
}

// Whether every pair of `expected` is in `passed`, and none of `absent` is.
::testing::AssertionResult passes(const Passed& passed, const Passed& expected, std::vector<std::string> absent = {}) {
    // A one-way check: keys in `passed` that the case does not name are ignored, so a row can list
    // just the values it is about. An empty `expected` therefore matches anything, and such rows
    // rest on `absent` alone.
    for (const auto& [key, value] : expected) {
        const auto found = passed.find(key);
        if (found == passed.end()) return ::testing::AssertionFailure() << "no " << key;
        if (found->second != value) return ::testing::AssertionFailure() << key << " is " << found->second;
    }
    // Absence needs its own list, because an unexpected key would otherwise go unnoticed by the
    // loop above.
    for (const auto& key : absent) {
        if (passed.contains(key)) return ::testing::AssertionFailure() << key << " passed";
    }
    return ::testing::AssertionSuccess();
}

// One world per case: the ad context, the partner tables and the networks' stand-ins.
struct World {
    // Leaves a world in which a request succeeds unless the case says otherwise: handlers
    // installed, the stream ready, a view manager registered with the context, and a fill after
    // 100ms scripted for the networks listed. Cases change the script or the deployment
    // afterwards, before they make their adapter.
    explicit World(DeviceInfo device = AdTestContext::phone()) : ads(std::move(device)), networks(ads.rt.clock) {
        ads.installHandlers();
        ads.stream.makeReady();
        manager = BannerAdViewManager::make(ads.context);
        ads.context.setViewManager(manager);
        // These three values come back in the expectations below: PubMatic passes 654321 as its
        // publisher and 4321 as a banner's profile, and Criteo passes 123456789 as its store id.
        networks.deployment = {"654321", 4321, "123456789"};
        for (auto partner : {AdPartnerID::admob, AdPartnerID::smaato, AdPartnerID::mobilefuse, AdPartnerID::pubmatic,
                             AdPartnerID::inmobi, AdPartnerID::criteo, AdPartnerID::facebook, AdPartnerID::tappx,
                             AdPartnerID::amazon, AdPartnerID::inneractive}) {
            // The 100ms delay is why so many cases advance by 101ms: one for the scheduled load
            // and a hundred for the answer.
            networks.sdk(partner)->script.fallback = {AdSdkOutcome::fill, 100ms};
        }
    }
    // Goes through the same factory the coordinator is given, so the choice of adapter class by
    // partner is exercised too. The cast yields null if the factory returns something that is not
    // a BaseBannerAdapter.
    std::shared_ptr<BaseBannerAdapter> make(AdPartnerID partner, std::vector<BannerAdPartnerConfiguration> configs) {
        auto made = bannerNetworkAdapters(ads.context, partners, networks)(partner, std::move(configs));
        return std::dynamic_pointer_cast<BaseBannerAdapter>(made);
    }
    // Makes the adapter with its network already marked ready.
    std::shared_ptr<BaseBannerAdapter> ready(AdPartnerID partner, std::vector<BannerAdPartnerConfiguration> configs) {
        // Marked before the adapter exists, so the case can request a banner at once without
        // waiting for an initialisation callback.
        partners.setInitialized(partner);
        return make(partner, std::move(configs));
    }
    BannerSdk& sdk(AdPartnerID partner) { return *networks.sdk(partner); }
    Passed last(AdPartnerID partner, const std::string& operation) {
        auto records = sdk(partner).script.recordsOf(operation);
        return records.empty() ? Passed{{"<none>", ""}} : records.back().passed;
    }

    // Must stay ahead of `networks`, which is constructed from this context's clock: members are
    // built in the order of their declaration, whatever the initialiser list says, and destroyed
    // in reverse.
    AdTestContext ads;
    AdPartnerTables partners;
    BannerAdNetworks networks;
    std::shared_ptr<BannerAdViewManager> manager;
};

// Each row makes one adapter from a user profile and an app key, and looks at one operation of its
// set-up. A network appears in several rows when its set-up spans several operations, as Smaato's
// "init" and "targeting" do.
TEST(BannerNetworkAdapters, SetUpPassesKeysConsentAndTargeting) {
    struct Case {
        AdPartnerID partner;
        std::string profile;  // empty: none
        std::string appKey;
        std::string operation;
        Passed expected;
        std::vector<std::string> absent;
    };
    // The rows sit on the edges of the rules. Age 17 rates T and 18 rates MA, while no profile
    // sends no rating. A consent string takes the place of the US privacy value "1---" for
    // MobileFuse, Tappx and Inneractive. Gender codes differ by network: f is 2 for Smaato, m is 1
    // for PubMatic, and the unrecognised x is 0 for Inneractive, whereas for Smaato x with age 0
    // leaves nothing to target and the call is skipped. PubMatic's key "+42" is read as a number
    // and passed as 42.
    const std::vector<Case> cases = {
        {AdPartnerID::admob, "age=17", "", "start", {{"rating", "T"}}, {}},
        {AdPartnerID::admob, "age=18", "", "start", {{"rating", "MA"}}, {}},
        {AdPartnerID::admob, "", "", "start", {}, {"rating"}},
        {AdPartnerID::smaato, "g=f;age=30", "pub-9", "init", {{"publisher", "pub-9"}, {"rating", "0"}, {"gps", "off"}}, {}},
        {AdPartnerID::smaato, "g=f;age=30", "pub-9", "targeting", {{"gender", "2"}, {"age", "30"}}, {}},
        {AdPartnerID::smaato, "g=x;age=0", "pub-9", "targeting", {{"<none>", ""}}, {}},
        {AdPartnerID::mobilefuse, "", "", "init", {{"coppa", "no"}, {"usPrivacy", "1---"}}, {}},
        {AdPartnerID::mobilefuse, "gdpr-string=CONSENT", "", "init", {}, {"coppa", "usPrivacy"}},
        {AdPartnerID::pubmatic, "g=m;dob=1990-05-01", "+42", "init",
         {{"publisher", "654321"}, {"profiles", "42"}, {"gender", "1"}, {"birthYear", "1990"}, {"location", "denied"}}, {}},
        {AdPartnerID::inmobi, "gdpr-string=CONSENT", "acc-1", "init",
         {{"account", "acc-1"}, {"consent", "CONSENT"}, {"consentAvailable", "true"}}, {}},
        {AdPartnerID::inmobi, "g=m", "acc-1", "init", {{"account", "acc-1"}}, {"consent", "consentAvailable"}},
        {AdPartnerID::criteo, "", "crit-1", "register",
         {{"publisher", "crit-1"}, {"storeID", "123456789"}, {"adUnit", "t"}, {"usPrivacyOptOut", "false"}}, {}},
        {AdPartnerID::tappx, "gdpr-string=CONSENT", "", "init", {{"consent", "CONSENT"}}, {"usPrivacy"}},
        {AdPartnerID::tappx, "", "", "init", {{"usPrivacy", "1---"}}, {"consent"}},
        {AdPartnerID::amazon, "", "amz-1", "init", {{"logLevel", "70"}, {"appKey", "amz-1"}}, {}},
        {AdPartnerID::inneractive, "", "app-7", "init", {{"appID", "app-7"}}, {}},
        {AdPartnerID::inneractive, "g=x;age=30", "app-7", "privacy",
         {{"usPrivacy", "1---"}, {"user.age", "30"}, {"user.gender", "0"}, {"audio", "muted"}}, {}},
        {AdPartnerID::inneractive, "gdpr-string=CONSENT", "app-7", "privacy", {{"gdprConsent", "yes"}}, {"usPrivacy"}},
        {AdPartnerID::inneractive, "", "app-7", "privacy", {{"usPrivacy", "1---"}}, {"user.age", "user.gender"}},
    };
    for (const auto& c : cases) {
        World world;
        // The profile has to be in place before the adapter is made, because set-up reads it then.
        // An empty one is skipped, so that those rows run with no profile instead of a blank one.
        if (!c.profile.empty()) world.ads.setProfile(c.profile);
        // The tag is the same in each row; it matters to Criteo, which registers its ad units
        // during set-up and so passes "t" there.
        auto adapter = world.make(c.partner, {entry(c.partner, "t", c.appKey)});
        world.ads.rt.advanceBy(1ms);  // the initialisation callbacks
        EXPECT_TRUE(passes(world.last(c.partner, c.operation), c.expected, c.absent))
            << rawValue(c.partner) << " " << c.operation << " " << c.profile;
    }
}

// Meta takes the advertiser-tracking flag from the app on systems before 17, as the user's
// tracking permission says; later systems are told nothing.
TEST(BannerNetworkAdapters, MetaIsToldWhetherTheUserAllowsTrackingOnOlderSystems) {
    struct Case {
        int systemVersion;
        bool trackingAllowed;
        Passed expected;  // "<none>": no set-up is recorded
    };
    for (const Case& c : {Case{16, true, {{"advertiserTracking", "enabled"}}},
                          Case{16, false, {{"advertiserTracking", "disabled"}}},
                          Case{17, true, {{"<none>", ""}}}, Case{18, false, {{"<none>", ""}}}}) {
        World world;
        ui::DeviceDescription device;
        device.systemVersion = c.systemVersion;
        ui::Application application(world.ads.rt.runtime, device);
        // The adapter looks at the system version while it is being made, and the expectations
        // follow without any advance of the clock, so the application must be current and the
        // permission set before that.
        application.makeCurrent();
        world.ads.trackingAllowed = c.trackingAllowed;
        auto adapter = world.make(AdPartnerID::facebook, {entry(AdPartnerID::facebook, "fb")});
        EXPECT_TRUE(passes(world.last(AdPartnerID::facebook, "init"), c.expected))
            << c.systemVersion << " " << c.trackingAllowed;
        // Holds on each version: having nothing to tell the network must not keep it from being
        // marked ready.
        EXPECT_TRUE(world.partners.isInitialized(AdPartnerID::facebook)) << c.systemVersion;
    }
}

// Separates three kinds of network: those that count as ready as soon as the adapter is made,
// those that wait for the callback, and those that stay unready because the callback reports
// failure or the key cannot be used.
TEST(BannerNetworkAdapters, BecomeReadyAtOnceOnTheirInitCallbackOrNever) {
    struct Case {
        AdPartnerID partner;
        std::string appKey;
        bool initFails;
        // The state right after the adapter is made, before the clock has moved.
        bool readyAtOnce;
        // The state once the callback's 200ms have passed. It repeats `readyAtOnce` for networks
        // that wait for no callback, as readiness is not taken back.
        bool readyAfterInit;
    };
    const std::vector<Case> cases = {
        {AdPartnerID::criteo, "k", false, true, true},
        {AdPartnerID::facebook, "k", false, true, true},
        {AdPartnerID::tappx, "k", false, true, true},
        {AdPartnerID::admob, "k", false, false, true},
        {AdPartnerID::admob, "k", true, false, false},
        {AdPartnerID::smaato, "k", false, false, true},
        {AdPartnerID::smaato, "", false, false, false},    // no publisher id: never set up
        {AdPartnerID::mobilefuse, "k", true, false, false},
        {AdPartnerID::pubmatic, "12", false, false, true},
        {AdPartnerID::pubmatic, "12x", false, false, false},  // not a profile id
        {AdPartnerID::inmobi, "k", false, false, true},
        {AdPartnerID::inmobi, "", false, false, false},
        {AdPartnerID::inneractive, "k", false, false, true},
        {AdPartnerID::inneractive, "k", true, false, false},
    };
    for (const auto& c : cases) {
        World world;
        // Set before the adapter is made, because the delay counts from then. The clock later
        // moves by exactly these 200ms, so an adapter that put off its set-up would miss the
        // second check.
        world.sdk(c.partner).initAfter = 200ms;
        world.sdk(c.partner).initFails = c.initFails;
        auto adapter = world.make(c.partner, {entry(c.partner, "t", c.appKey)});
        EXPECT_EQ(world.partners.isInitialized(c.partner), c.readyAtOnce) << rawValue(c.partner) << " " << c.appKey;
        world.ads.rt.advanceBy(200ms);
        EXPECT_EQ(world.partners.isInitialized(c.partner), c.readyAfterInit) << rawValue(c.partner) << " " << c.appKey;
    }
}

// AdMob starts once per process. When a banner module makes the coordinator rebuild its
// adapters while that start is under way, the adapter that started it is gone by the time it
// answers: the network is ready all the same, for the rebuilt banner adapter, the interstitials
// and the natives alike.
TEST(BannerNetworkAdapters, AdMobsOneStartMarksTheNetworkReadyForEverySideAfterItsAdapterIsGone) {
    World world;
    // The pauses below add up to this second: 100ms, then 400ms that cover the rebuild, then
    // 500ms. The readiness checks at 500ms and 1000ms therefore fall before and exactly on the
    // answer.
    world.sdk(AdPartnerID::admob).initAfter = 1s;
    // Three settings, one to a line: the banner entries, the interstitial triggers and units, and
    // the list of supported adapters. The banner and the interstitial name different units, ca-1
    // and ca-i, so the records at the end show which side made a request.
    world.ads.configure(
        R"(base-banner_ads-json={"adConfigs": [{"partnerID": "admob", "ecpm": "9", "cycle_time": 10, )"
        R"("tag_id": "ca-1", "log_vendor": "cm1_admob", "cooldown": 1, "valid_placements": ["bottom"]}]})"
        "\n"
        R"(base-interstitial_ads-json={"triggerEvents": [{"event": "chat_exit", "counter": 2}], )"
        R"("units": [{"partnerID": "admob", "unitID": "ca-i", "cpm": 5, "enabled": true}]})"
        "\nbanner.ad.supported.adapters=admob\n");
    InterstitialAdNetworks interstitials{world.ads.rt.clock};
    auto coordinator =
        BannerAdCoordinator::make(world.ads.context, world.partners, world.manager,
                                  bannerNetworkAdapters(world.ads.context, world.partners, world.networks),
                                  HouseAdRouting{}, BannerAdCoordinator::Settings{});
    // The manager and the coordinator are joined, and the interstitial adapters handed over,
    // before the start, so that they are in place when the adapters are first built.
    world.manager->configureWithCoordinator(coordinator);
    coordinator->setInterstitialAdapters(interstitialNetworkAdapters(world.ads.context, world.partners, interstitials));
    coordinator->start();
    world.ads.rt.advanceBy(100ms);
    ASSERT_TRUE(coordinator->adapters().contains(AdPartnerID::admob));
    // Weak on purpose: a shared pointer held here would keep the first adapter alive and hide the
    // situation under test.
    std::weak_ptr<BannerAdPartnerAdapterProtocol> starter = coordinator->adapters().at(AdPartnerID::admob);

    // The settings notification is what makes the coordinator build its adapters anew, and the
    // 400ms leave it time to do so while the network's start is still unanswered.
    world.ads.rt.center.post(std::string(ServerSettings::kUpdatedNotification), std::make_shared<platform::Value>(1));
    world.ads.rt.advanceBy(400ms);
    ASSERT_TRUE(coordinator->adapters().contains(AdPartnerID::admob));
    EXPECT_TRUE(starter.expired());  // rebuilt; the start has not answered yet
    EXPECT_FALSE(world.partners.isInitialized(AdPartnerID::admob));

    world.ads.rt.advanceBy(500ms);
    EXPECT_TRUE(world.partners.isInitialized(AdPartnerID::admob));
    // Two banner adapters have been made by now, yet one start is recorded: the second adapter
    // must join the start under way and not ask for another.
    EXPECT_EQ(world.sdk(AdPartnerID::admob).script.recordsOf("start").size(), 1U);

    // Banners: the rebuilt adapter asks its network for one once a holder shows.
    auto holder = std::make_shared<testing::TestBannerHolder>(3);
    // The request depends on a holder being in place, so the "make" record read below can be put
    // down to the rebuilt adapter and not to the one that has gone.
    world.manager->useNewBannerHolderVC(holder);
    world.ads.rt.advanceBy(200ms);
    ASSERT_FALSE(world.sdk(AdPartnerID::admob).script.recordsOf("make").empty());
    EXPECT_EQ(world.sdk(AdPartnerID::admob).script.recordsOf("make").front().passed.at("unit"), "ca-1");
    // Interstitials: the AdMob unit's load reaches the network.
    coordinator->interstitialCoordinator()->loadNextAdUnit();
    ASSERT_EQ(interstitials.admob.script.recordsOf("load").size(), 1U);
    EXPECT_EQ(interstitials.admob.script.recordsOf("load").front().passed.at("unit"), "ca-i");
    // Natives: an AdMob native adapter asks for an ad.
    auto native = NativeAdBasePartnerAdapter::make<testing::ScriptedNativeAdapter>(
        world.ads.context, world.partners, {},
        NativeAdCoordinatorConfiguration::decode(testing::nativeDocument({testing::nativeEntry("admob", 3)}))
            ->adapterConfigs.front(),
        AdPartnerID::admob);
    ASSERT_TRUE(native);
    // This adapter was built on the same partner tables in which the banner side's start left its
    // mark; that shared state is what lets one start serve it too.
    native->requestIfNeeded();
    EXPECT_EQ(native->loads.size(), 1U);
}

TEST(BannerNetworkAdapters, AmazonPollsForReadinessEveryThreeTenthsForFiveSeconds) {
    struct Case {
        std::optional<std::chrono::milliseconds> readyAfter;
        std::optional<std::chrono::milliseconds> markedAt;  // none: never
    };
    // Polls fall on multiples of 300ms. A network ready at 1000ms is missed at 900 and seen at
    // 1200. One ready at 4800 is seen by that very poll, the sixteenth. One ready at 4900 would
    // need the poll at 5100, which lies beyond the five seconds, so it is never marked. Readiness
    // at 0 is noticed while the adapter is being made.
    for (Case c : {Case{0ms, 0ms}, Case{1000ms, 1200ms}, Case{4800ms, 4800ms}, Case{4900ms, std::nullopt},
                   Case{std::nullopt, std::nullopt}}) {
        World world;
        world.sdk(AdPartnerID::amazon).readyAfter = c.readyAfter;
        auto adapter = world.make(AdPartnerID::amazon, {entry(AdPartnerID::amazon, "slot", "amz")});
        // Looks one millisecond before the expected poll and again on it, which pins the moment
        // and not just the outcome. The 0ms row skips this, so its check below runs with the clock
        // unmoved.
        if (c.markedAt && *c.markedAt > 0ms) {
            world.ads.rt.advanceBy(*c.markedAt - 1ms);
            EXPECT_FALSE(world.partners.isInitialized(AdPartnerID::amazon)) << c.markedAt->count();
            world.ads.rt.advanceBy(1ms);
        }
        // Well past the five seconds, to show that a network that missed its chance is not picked
        // up later.
        if (!c.markedAt) world.ads.rt.advanceBy(10s);
        EXPECT_EQ(world.partners.isInitialized(AdPartnerID::amazon), c.markedAt.has_value())
            << (c.readyAfter ? c.readyAfter->count() : -1);
    }
}

// Each row requests one banner and looks at the operation that carries its tag and size. Size
// codes belong to the network: 728x90 is 5 for MobileFuse but 2 for Tappx.
TEST(BannerNetworkAdapters, PassSizeCodesAndRefuseWhatTheirNetworkCannotTake) {
    struct Case {
        AdPartnerID partner;
        std::string tag;
        CGSize size;
        int64_t placements;
        std::string operation;
        Passed expected;  // empty: no banner is made
    };
    // InMobi's tag has to be a whole number: "+123" becomes 123 and "-5" is kept, while "12ab" and
    // a run of twenty nines, too large for 64 bits, are refused. Smaato and Tappx refuse an empty
    // tag, and Meta refuses 320x60. MobileFuse does not refuse 320x100; it makes the banner with
    // code 1.
    const std::vector<Case> cases = {
        {AdPartnerID::smaato, "space", {320, 50}, 3, "load", {{"space", "space"}, {"sizeCode", "1"}}},
        {AdPartnerID::smaato, "space", {300, 250}, 8, "load", {{"sizeCode", "2"}}},
        {AdPartnerID::smaato, "", {320, 50}, 3, "load", {}},
        {AdPartnerID::mobilefuse, "mf", {320, 50}, 3, "make", {{"placement", "mf"}, {"sizeCode", "2"}}},
        {AdPartnerID::mobilefuse, "mf", {300, 50}, 3, "make", {{"sizeCode", "3"}}},
        {AdPartnerID::mobilefuse, "mf", {300, 250}, 3, "make", {{"sizeCode", "4"}}},
        {AdPartnerID::mobilefuse, "mf", {728, 90}, 3, "make", {{"sizeCode", "5"}}},
        {AdPartnerID::mobilefuse, "mf", {320, 100}, 3, "make", {{"sizeCode", "1"}}},
        {AdPartnerID::inmobi, "+123", {320, 50}, 3, "make", {{"placement", "123"}, {"autoRefresh", "off"}}},
        {AdPartnerID::inmobi, "-5", {320, 50}, 3, "make", {{"placement", "-5"}}},
        {AdPartnerID::inmobi, "12ab", {320, 50}, 3, "make", {}},
        {AdPartnerID::inmobi, "99999999999999999999", {320, 50}, 3, "make", {}},
        {AdPartnerID::facebook, "fb", {300, 250}, 3, "load", {{"placement", "fb"}, {"bidPayload", "fb"}, {"size", "flexible250"}}},
        {AdPartnerID::facebook, "fb", {320, 60}, 3, "load", {}},
        {AdPartnerID::tappx, "tx", {300, 50}, 3, "make", {{"key", "tx"}, {"sizeCode", "0"}}},
        {AdPartnerID::tappx, "tx", {728, 90}, 3, "make", {{"sizeCode", "2"}}},
        {AdPartnerID::tappx, "", {320, 50}, 3, "make", {}},
        {AdPartnerID::pubmatic, "pm", {320, 50}, 3, "make",
         {{"publisher", "654321"}, {"profile", "4321"}, {"unit", "pm"}, {"testMode", "off"}}},
        {AdPartnerID::admob, "ca-1", {320, 50}, 3, "make", {{"unit", "ca-1"}, {"autoReload", "off"}, {"size", "320x50"}}},
        {AdPartnerID::criteo, "cr", {300, 250}, 3, "make", {{"adUnit", "cr"}, {"size", "300x250"}}},
        {AdPartnerID::amazon, "slot", {320, 50}, 3, "bid", {{"slot", "slot"}, {"size", "320x50"}, {"mediation", "7"}}},
        {AdPartnerID::inneractive, "spot", {320, 50}, 3, "spot", {{"spot", "spot"}, {"secure", "on"}, {"timeout", "5"}}},
    };
    for (const auto& c : cases) {
        World world;
        // The key "1" serves all rows, because it is a number where PubMatic needs one and not
        // empty where others need that.
        auto adapter = world.ready(c.partner, {entry(c.partner, c.tag, "1", c.size, c.placements)});
        // Null even where the row succeeds: nothing is queued yet, so the call can do no more than
        // begin a request.
        EXPECT_EQ(adapter->nextAd(c.placements), nullptr);
        world.ads.rt.advanceBy(1ms);  // the scheduled load
        const auto records = world.sdk(c.partner).script.recordsOf(c.operation);
        // A refusal has to leave no trace in either place. A banner left pending without a request
        // would wait for an answer that cannot come.
        if (c.expected.empty()) {
            EXPECT_TRUE(records.empty()) << rawValue(c.partner) << " " << c.tag;
            EXPECT_TRUE(adapter->pendingAds().empty()) << rawValue(c.partner) << " " << c.tag;
            continue;
        }
        ASSERT_EQ(records.size(), 1U) << rawValue(c.partner) << " " << c.tag;
        EXPECT_TRUE(passes(records.front().passed, c.expected)) << rawValue(c.partner) << " " << c.tag;
    }
}

// Both rows are 300x250 entries on a tablet, so the placements alone make the difference: 8 gives
// code 2, the same as on a phone, while 3 gives code 3.
TEST(BannerNetworkAdapters, SmaatoAsksForTheMiddleSizeEvenOnATablet) {
    for (auto [placements, code] : {std::pair<int64_t, const char*>{8, "2"}, {3, "3"}}) {
        auto pad = AdTestContext::phone();
        pad.interfaceIdiom = DeviceInfo::InterfaceIdiom::Pad;
        World world(pad);
        auto adapter = world.ready(AdPartnerID::smaato, {entry(AdPartnerID::smaato, "s", "1", {300, 250}, placements)});
        adapter->nextAd(placements);
        world.ads.rt.advanceBy(1ms);
        EXPECT_EQ(world.last(AdPartnerID::smaato, "load").at("sizeCode"), code) << placements;
    }
}

// Each callback's base step, through every adapter that hands the base a network view.
TEST(BannerNetworkAdapters, TurnTheirNetworksAnswersIntoTheBaseSteps) {
    struct Case {
        AdPartnerID partner;
        AdSdkOutcome outcome;
        bool queued;
        bool pending;
        std::vector<std::string> reports;
    };
    // An attempt is reported whatever comes of it, and a load only for a fill. No fill and an
    // error both drop the pending banner; silence is the one outcome that leaves it pending.
    const std::vector<Case> cases = {
        {AdPartnerID::admob, AdSdkOutcome::fill, true, false, {"sdk_first_attempt", "sdk_load"}},
        {AdPartnerID::admob, AdSdkOutcome::noFill, false, false, {"sdk_first_attempt"}},
        {AdPartnerID::smaato, AdSdkOutcome::error, false, false, {"sdk_first_attempt"}},
        {AdPartnerID::smaato, AdSdkOutcome::noAnswer, false, true, {"sdk_first_attempt"}},
        {AdPartnerID::mobilefuse, AdSdkOutcome::fill, true, false, {"sdk_first_attempt", "sdk_load"}},
        {AdPartnerID::inmobi, AdSdkOutcome::fill, true, false, {"sdk_first_attempt", "sdk_load"}},
        {AdPartnerID::criteo, AdSdkOutcome::fill, true, false, {"sdk_first_attempt", "sdk_load"}},
        {AdPartnerID::criteo, AdSdkOutcome::error, false, false, {"sdk_first_attempt"}},
        {AdPartnerID::facebook, AdSdkOutcome::fill, true, false, {"sdk_first_attempt", "sdk_load"}},
        {AdPartnerID::tappx, AdSdkOutcome::fill, true, false, {"sdk_first_attempt", "sdk_load"}},
        {AdPartnerID::tappx, AdSdkOutcome::noFill, false, false, {"sdk_first_attempt"}},
        {AdPartnerID::inneractive, AdSdkOutcome::fill, true, false, {"sdk_first_attempt", "sdk_load"}},
        {AdPartnerID::inneractive, AdSdkOutcome::error, false, false, {"sdk_first_attempt"}},
    };
    // Later, and at once: an answer within the request (Tappx loads on the request's own call
    // stack) leaves the banner in one list only.
    for (auto after : {100ms, 0ms}) {
        for (const auto& c : cases) {
            World world;
            // The last value is the bid. It matters to InMobi, which takes the reported bid as the
            // banner's price.
            world.sdk(c.partner).script.fallback = {c.outcome, after, 1.0};
            // The tag "12" is a number so that InMobi accepts it as a placement; the other
            // networks here take it as plain text.
            auto adapter = world.ready(c.partner, {entry(c.partner, "12", "1")});
            // Reading the reports also uses them up, so this call discards those of the set-up and
            // leaves the next read with the request's own.
            world.ads.newReports();
            adapter->nextAd(BannerAdPlacement::bottom);
            world.ads.rt.advanceBy(101ms);
            const auto label = std::string(rawValue(c.partner)) + " after " + std::to_string(after.count()) + "ms";
            EXPECT_EQ(adapter->queuedAds().size(), c.queued ? 1U : 0U) << label;
            EXPECT_EQ(adapter->pendingAds().size(), c.pending ? 1U : 0U) << label;
            EXPECT_EQ(world.ads.newReports(), c.reports) << label;
            EXPECT_EQ(adapter->stateMachine().running(), !c.queued) << label;  // a load ends the walk
        }
    }
}

TEST(BannerNetworkAdapters, ClicksPagesAndExpiryFromTheNetwork) {
    struct Case {
        AdPartnerID partner;
        bool expiryDrops;   // the network's expiry takes the banner out of the queue
        bool pagesOpen;     // a full-screen page is announced
        int clicks;         // "click" reports for a click then a page
    };
    const std::vector<Case> cases = {
        {AdPartnerID::admob, false, true, 1},  {AdPartnerID::smaato, true, true, 1},
        {AdPartnerID::mobilefuse, true, true, 1}, {AdPartnerID::inmobi, false, true, 1},
        {AdPartnerID::criteo, false, false, 1},  {AdPartnerID::facebook, false, false, 1},
        {AdPartnerID::inneractive, false, true, 1},
    };
    for (const auto& c : cases) {
        World world;
        int opened = 0, closed = 0;
        auto& center = world.ads.context.runtime().notificationCenter;
        auto openToken = center.addObserver(kBrowserOpenedNotification, nullptr, [&](const auto&) { ++opened; });
        auto closeToken = center.addObserver(kBrowserClosedNotification, nullptr, [&](const auto&) { ++closed; });
        auto adapter = world.ready(c.partner, {entry(c.partner, "12", "1")});
        adapter->nextAd(BannerAdPlacement::bottom);
        world.ads.rt.advanceBy(101ms);
        ASSERT_EQ(adapter->queuedAds().size(), 1U) << rawValue(c.partner);
        auto* view = dynamic_cast<platform::adsdk::BannerSdkView*>(adapter->queuedAds().front()->view().get());
        if (!view) view = world.sdk(c.partner).lastView().get();
        ASSERT_TRUE(view) << rawValue(c.partner);
        world.ads.newReports();
        // The click comes first and the page after it, as when a tap opens one. The pair must
        // count as a single "click" report, even for networks that announce both.
        view->playClick();
        view->playPageOpened();
        // The flag follows the announcement: it is raised between opening and closing, and stays
        // down throughout for networks that announce no page.
        EXPECT_EQ(adapter->hasOpenModal(), c.pagesOpen) << rawValue(c.partner);
        view->playPageClosed();
        EXPECT_FALSE(adapter->hasOpenModal()) << rawValue(c.partner);
        EXPECT_EQ(opened, c.pagesOpen ? 1 : 0) << rawValue(c.partner);
        EXPECT_EQ(closed, c.pagesOpen ? 1 : 0) << rawValue(c.partner);
        const auto reports = world.ads.newReports();
        EXPECT_EQ(std::count(reports.begin(), reports.end(), "click"), c.clicks) << rawValue(c.partner);
        // Played last, since for some networks it takes the banner out of the queue that the
        // earlier checks depend on.
        view->playExpiry();
        EXPECT_EQ(adapter->queuedAds().empty(), c.expiryDrops) << rawValue(c.partner);
    }
}

// The bid is divided by the entry's 30 second cycle: 0.6 gives 0.02, and 0.9 gives 0.03 in place
// of the configured 0.1. A bid of zero falls back on the configured price; where that is zero as
// well, or there is no bid either, the banner has no price and is dropped even though the network
// filled it.
TEST(BannerNetworkAdapters, PubmaticPricesItsBidPerSecondOnScreen) {
    struct Case {
        float configured;
        std::optional<double> bid;
        bool loads;
        float normalizedECPM;
    };
    for (Case c : {Case{0, 0.6, true, 0.02F}, Case{0, 0.0, false, 0}, Case{0, std::nullopt, false, 0},
                   Case{0.1F, 0.0, true, 0.1F}, Case{0.1F, 0.9, true, 0.03F}}) {
        World world;
        world.sdk(AdPartnerID::pubmatic).script.fallback = {AdSdkOutcome::fill, 100ms, c.bid};
        auto adapter = world.ready(AdPartnerID::pubmatic,
                                   {entry(AdPartnerID::pubmatic, "pm", "1", {320, 50}, 3, c.configured, 30)});
        adapter->nextAd(BannerAdPlacement::bottom);
        world.ads.rt.advanceBy(101ms);
        ASSERT_EQ(adapter->queuedAds().size(), c.loads ? 1U : 0U) << c.configured << " " << c.bid.value_or(-1);
        // Checked for the dropped rows too: a banner without a price must leave the pending list
        // and not linger there.
        EXPECT_TRUE(adapter->pendingAds().empty());
        if (c.loads) {
            EXPECT_FLOAT_EQ(adapter->queuedAds().front()->normalizedECPM(), c.normalizedECPM);
        }
    }
}

TEST(BannerNetworkAdapters, PubmaticWithoutItsDeploymentIdsStaysUnsetUp) {
    World world;
    // Cleared before the adapter is made. The key "12" is a valid profile, so the missing
    // deployment ids are the one thing that can stop the set-up, and they stop it before any call
    // reaches the network.
    world.networks.deployment = {};
    auto adapter = world.make(AdPartnerID::pubmatic, {entry(AdPartnerID::pubmatic, "pm", "12")});
    world.ads.rt.advanceBy(1s);
    EXPECT_TRUE(world.sdk(AdPartnerID::pubmatic).script.records.empty());
    EXPECT_FALSE(world.partners.isInitialized(AdPartnerID::pubmatic));
}

// The counterpart of PubMatic's rule: with the same 30 second cycle the bid of 0.75 is not
// divided, which would give 0.025, and it replaces the configured 0.1.
TEST(BannerNetworkAdapters, InmobiTakesTheBidItReportsAsGiven) {
    World world;
    world.sdk(AdPartnerID::inmobi).script.fallback = {AdSdkOutcome::fill, 100ms, 0.75};
    auto adapter = world.ready(AdPartnerID::inmobi, {entry(AdPartnerID::inmobi, "7", "1", {320, 50}, 3, 0.1F, 30)});
    adapter->nextAd(BannerAdPlacement::bottom);
    world.ads.rt.advanceBy(101ms);
    ASSERT_EQ(adapter->queuedAds().size(), 1U);
    EXPECT_FLOAT_EQ(adapter->queuedAds().front()->normalizedECPM(), 0.75F);
}

// The app's location service as the adapters see it: a fix or an error, answered when asked.
struct AnsweringLocations : AdLocationSource {
    // Offers no location already at hand, so an adapter can get a fix through the request below
    // and in no other way, and `asked` counts it.
    std::optional<AdLocationFix> location() const override { return std::nullopt; }
    // Completes before it returns, so the caller must be ready to have its completion run inside
    // its own call. With neither field set it passes on two empty values.
    void currentLocation(Completion completion) override {
        ++asked;
        completion(fix, error);
    }
    std::optional<AdLocationFix> fix;
    std::optional<std::string> error;
    int asked = 0;
};

TEST(BannerNetworkAdapters, InmobiGetsTheCurrentLocationOnceReady) {
    struct Case {
        const char* name;
        bool initFails;
        bool hasFix;
        std::optional<std::string> error;
        int asked;
        bool handedOver;
    };
    // The third row has a fix to give but a network whose initialisation fails, so zero questions
    // there show that the location is asked for because the network became ready, not because a
    // fix exists.
    for (const Case& c : {Case{"fix", false, true, std::nullopt, 1, true},
                          Case{"no fix", false, false, "Error getting location", 1, false},
                          Case{"not ready", true, true, std::nullopt, 0, false}}) {
        World world;
        auto locations = std::make_shared<AnsweringLocations>();
        // The values are chosen to differ, so a mix-up would show: the fourth, 8, is the one that
        // must arrive as the accuracy.
        if (c.hasFix) locations->fix = AdLocationFix{40.75, -73.5, 10, 8, 4};
        locations->error = c.error;
        // Has to be set before the adapter is made, since the adapter is built from `networks`.
        world.networks.locations = locations;
        world.sdk(AdPartnerID::inmobi).initFails = c.initFails;
        auto adapter = world.make(AdPartnerID::inmobi, {entry(AdPartnerID::inmobi, "7", "acct")});
        EXPECT_EQ(locations->asked, 0) << c.name;  // not before the network is ready
        world.ads.rt.advanceBy(1s);
        EXPECT_EQ(world.partners.isInitialized(AdPartnerID::inmobi), !c.initFails) << c.name;
        EXPECT_EQ(locations->asked, c.asked) << c.name;
        const auto handed = world.sdk(AdPartnerID::inmobi).script.recordsOf("location");
        ASSERT_EQ(handed.size(), c.handedOver ? 1U : 0U) << c.name;
        if (c.handedOver) {
            EXPECT_TRUE(passes(handed.front().passed, {{"latitude", "40.75"}, {"longitude", "-73.5"}, {"accuracy", "8"}}));
        }
    }
}

// The bid names a price point, and the entry's price map turns it into an amount that is divided
// by the cycle: 1.5 over 30 seconds gives 0.05. A point missing from the map, a price of zero, a
// price written as text and a missing map each leave the banner without a price, and it is
// dropped.
TEST(BannerNetworkAdapters, AmazonPricesItsBidByThePriceMap) {
    struct Case {
        std::optional<std::string> priceMap;
        std::string pricePoint;
        std::optional<float> normalizedECPM;  // none: dropped
    };
    for (const Case& c : {Case{R"({"p1": 1.5})", "p1", 0.05F}, Case{R"({"p2": 1.5})", "p1", std::nullopt},
                          Case{R"({"p1": 0})", "p1", std::nullopt}, Case{R"({"p1": "1.5"})", "p1", std::nullopt},
                          Case{std::nullopt, "p1", std::nullopt}}) {
        World world;
        AdSdkStep step{AdSdkOutcome::fill, 100ms};
        step.pricePoint = c.pricePoint;
        world.sdk(AdPartnerID::amazon).script.fallback = step;
        // The configured price is 0, so a banner that reaches the queue can owe its price to the
        // map alone.
        auto config = entry(AdPartnerID::amazon, "slot", "amz", {320, 50}, 3, 0, 30);
        if (c.priceMap) config.extras["price_map"] = *c.priceMap;
        auto adapter = world.ready(AdPartnerID::amazon, {config});
        adapter->nextAd(BannerAdPlacement::bottom);
        // Discards what the request itself reported, so that the read further down covers just the
        // bid and the render; for a dropped banner nothing may be left.
        world.ads.newReports();
        world.ads.rt.advanceBy(201ms);  // the bid, then the render
        const std::string label = c.priceMap.value_or("<no map>");
        // The render is asked for in each row, priced or not. The drop therefore shows in the
        // lists and the reports below, and not as a missing load.
        EXPECT_EQ(world.last(AdPartnerID::amazon, "load").at("pricePoint"), c.pricePoint) << label;
        EXPECT_TRUE(adapter->pendingAds().empty()) << label;
        ASSERT_EQ(adapter->queuedAds().size(), c.normalizedECPM ? 1U : 0U) << label;
        if (!c.normalizedECPM) {
            EXPECT_TRUE(world.ads.newReports().empty()) << label;
            continue;
        }
        const auto& banner = adapter->queuedAds().front();
        EXPECT_FLOAT_EQ(banner->normalizedECPM(), *c.normalizedECPM);
        EXPECT_EQ(banner->view(), world.sdk(AdPartnerID::amazon).lastView());  // the rendered view
        // The link from a view back to its banner must hold for the rendered view, because code
        // that is handed just the view finds its banner through this lookup.
        EXPECT_EQ(BaseBanner::banner(banner->view().get()), banner);
    }
}

TEST(BannerNetworkAdapters, AmazonLeavesABannerOfARefusedSizePendingUntilItExpires) {
    World world;
    world.sdk(AdPartnerID::amazon).refusesViews = true;
    auto adapter = world.ready(AdPartnerID::amazon, {entry(AdPartnerID::amazon, "slot", "amz")});
    adapter->nextAd(BannerAdPlacement::bottom);
    world.ads.rt.advanceBy(1s);
    ASSERT_EQ(adapter->pendingAds().size(), 1U);
    // Held weakly so that the test does not prolong the banner's life. The adapter may have put
    // another banner in the list by the time of the last check, which is why that check looks for
    // this one and does not ask for an empty list.
    std::weak_ptr<BaseBanner> first = adapter->pendingAds().front();
    EXPECT_TRUE(world.sdk(AdPartnerID::amazon).script.recordsOf("load").empty());
    world.ads.rt.advanceBy(2000s);
    // If the banner has been freed, the lock gives null, which matches no banner in the list, so
    // both being freed and being merely removed satisfy this.
    EXPECT_TRUE(std::none_of(adapter->pendingAds().begin(), adapter->pendingAds().end(),
                             [&](const auto& banner) { return banner == first.lock(); }));
}

TEST(BannerNetworkAdapters, InneractiveRequestsTimeOutAfterHalfTheCycle) {
    // The timeout is handed over in seconds as text: 12 gives "6", and 15 gives "7.5", so the half
    // must not be cut to a whole number.
    for (auto [cycle, timeout] : {std::pair<double, const char*>{12, "6"}, {15, "7.5"}}) {
        World world;
        auto adapter = world.ready(AdPartnerID::inneractive,
                                   {entry(AdPartnerID::inneractive, "spot", "k", {320, 50}, 3, 0.1F, cycle)});
        adapter->nextAd(BannerAdPlacement::bottom);
        EXPECT_TRUE(world.sdk(AdPartnerID::inneractive).script.recordsOf("load").empty());  // fetched on the queue
        world.ads.rt.advanceBy(1ms);
        EXPECT_EQ(world.last(AdPartnerID::inneractive, "spot").at("timeout"), timeout);
        EXPECT_EQ(world.sdk(AdPartnerID::inneractive).script.recordsOf("load").size(), 1U);
    }
}

// Records what the banner asks of the app's presentation queue.
struct RecordingPresentation : ModalPresentationQueue {
    // Accepts each request and keeps its priority, without presenting anything; the test carries
    // out the appearance itself later.
    bool showAgnosticModalViewController(const std::shared_ptr<ui::ViewController>& controller, int priority) override {
        shown.emplace_back(controller, priority);
        return true;
    }
    bool showAgnosticModalSheetViewController(const std::shared_ptr<ui::ViewController>&) override { return false; }
    // Runs the completion at once, so whatever the caller put off until after the dismissal has
    // happened by the time the call returns.
    void dismissPresentedViewController(const std::shared_ptr<ui::ViewController>& controller,
                                        std::function<void()> completion) override {
        dismissed.push_back(controller);
        if (completion) completion();
    }
    bool showAlertWithTitle(const std::string&, const std::string&, std::function<void()>) override { return false; }
    void notifyAboutDismissal(const std::shared_ptr<ui::ViewController>&) override {}

    std::vector<std::pair<std::shared_ptr<ui::ViewController>, int>> shown;
    std::vector<std::shared_ptr<ui::ViewController>> dismissed;
};

// Follows one banner through growing and collapsing. Both kinds of growth count as a click and,
// for the banner on screen, take its view out of the holder; a resize also puts it into a view
// controller that is presented. The "elsewhere" rows grow a banner that is not current, which must
// not open a page.
TEST(BannerNetworkAdapters, InneractiveRichMediaLeavesTheHolderAndComesBackOnCollapse) {
    enum class Growth { resize, expand, none };
    struct Case {
        const char* name;
        Growth growth;
        bool current;  // the banner is the one on screen
        bool leaves;   // its view leaves the holder, announced as an opened page
    };
    for (const Case& c : {Case{"resize", Growth::resize, true, true}, Case{"expand", Growth::expand, true, true},
                          Case{"resize elsewhere", Growth::resize, false, false},
                          Case{"expand elsewhere", Growth::expand, false, false},
                          Case{"collapse alone", Growth::none, true, false}}) {
        World world;
        auto presentation = std::make_shared<RecordingPresentation>();
        // The manager is given a function that returns the queue, not the queue itself, and it has
        // to be set before the spot grows.
        world.manager->setPresentation([presentation] { return presentation; });
        auto holder = std::make_shared<testing::TestBannerHolder>();
        world.manager->useNewBannerHolderVC(holder);
        int opened = 0, closed = 0;
        auto& center = world.ads.context.runtime().notificationCenter;
        auto openToken = center.addObserver(kBrowserOpenedNotification, nullptr, [&](const auto&) { ++opened; });
        auto closeToken = center.addObserver(kBrowserClosedNotification, nullptr, [&](const auto&) { ++closed; });
        auto adapter = world.ready(AdPartnerID::inneractive, {entry(AdPartnerID::inneractive, "spot", "k")});
        adapter->nextAd(BannerAdPlacement::bottom);
        world.ads.rt.advanceBy(101ms);
        ASSERT_EQ(adapter->queuedAds().size(), 1U) << c.name;
        auto banner = adapter->queuedAds().front();
        auto spot = world.sdk(AdPartnerID::inneractive).lastView();
        ASSERT_TRUE(spot) << c.name;
        // Showing null stands for a moment at which another banner, or none, is on screen: the
        // queued banner exists but is not current.
        world.manager->show(c.current ? banner : nullptr);
        const auto container = holder->adBannerHolderView();
        // Drops the reports of loading and of showing, so the count below sees just what the
        // growth caused.
        world.ads.newReports();

        if (c.growth == Growth::resize) spot->playResize({320, 480});
        if (c.growth == Growth::expand) spot->playExpand();
        const auto reports = world.ads.newReports();
        // Counted for growth elsewhere too: the click is reported whether or not the banner is the
        // current one.
        EXPECT_EQ(std::count(reports.begin(), reports.end(), "click"), c.growth == Growth::none ? 0 : 1) << c.name;
        EXPECT_EQ(opened, c.leaves ? 1 : 0) << c.name;
        // The view sits in the holder in just one row at this point, the lone collapse, where the
        // banner was shown and nothing has taken it away.
        EXPECT_EQ(banner->view()->superview() == container, c.current && !c.leaves) << c.name;
        // An expansion also leaves the holder and announces a page, but it goes through no view
        // controller of the app, so nothing is presented and there is nothing to dismiss later.
        const bool presents = c.leaves && c.growth == Growth::resize;
        ASSERT_EQ(presentation->shown.size(), presents ? 1U : 0U) << c.name;
        auto resized = world.manager->resizedViewController();
        EXPECT_EQ(resized != nullptr, presents) << c.name;
        if (presents) {
            EXPECT_EQ(presentation->shown.front().first, resized);
            EXPECT_EQ(presentation->shown.front().second, 1);
            EXPECT_EQ(resized->adView, banner->view());
            // The size travels with the controller as an optional value; it is asserted before it
            // is read, since the layout below depends on it.
            ASSERT_TRUE(resized->adSize);
            EXPECT_EQ(resized->adSize->width, 320);
            EXPECT_EQ(resized->adSize->height, 480);
            // Laid out at the foot of a phone's screen, centred, at the size the creative
            // asked for: the holder's 320x50 goes with the holder.
            const auto creative = banner->view();
            resized->view()->setFrame({0, 0, 390, 844});
            resized->viewWillAppear(false);
            EXPECT_EQ(creative->superview(), resized->view());
            qv::testing::screenPicture(*resized->view(), "dt-exchange-resized-banner");
            const auto safeArea = resized->view()->safeAreaLayoutGuide().layoutFrame();
            EXPECT_EQ(creative->frame().maxY(), safeArea.maxY());
            // Half of the screen's 390 points, so the 320 point creative runs from 35 to 355.
            EXPECT_EQ(creative->frame().midX(), 195);
            EXPECT_EQ(creative->frame().width, 320);
            EXPECT_EQ(creative->frame().height, 480);
        }

        // Collapsing always brings the banner back into the holder and closes the page.
        spot->playCollapse();
        EXPECT_EQ(presentation->dismissed.size(), presents ? 1U : 0U) << c.name;
        if (presents) {
            EXPECT_EQ(presentation->dismissed.front(), resized);
        }
        EXPECT_FALSE(world.manager->resizedViewController()) << c.name;
        // This holds for the rows that grew elsewhere as well: collapsing makes the banner the
        // current one even if it was not before.
        EXPECT_EQ(world.manager->currentAd(), banner) << c.name;
        EXPECT_EQ(banner->view()->superview(), container) << c.name;
        if (c.current) {
            // Back in the holder at the holder's size.
            container->setNeedsLayout();
            container->layoutIfNeeded();
            // The height shrinks from the 480 of the resize to the holder's 50 once layout runs,
            // so the resized measurements must not stick to the view.
            EXPECT_EQ(banner->view()->frame().height, 50) << c.name;
        }
        // Collapsing reports one new show and one closed page in each row, including those that
        // never announced an opening. Observers therefore cannot count on the two notifications
        // coming in pairs.
        const auto shownAgain = world.ads.newReports();
        EXPECT_EQ(std::count(shownAgain.begin(), shownAgain.end(), "show"), 1) << c.name;
        EXPECT_EQ(closed, 1) << c.name;
    }
}

// DT Exchange renders into its view unit's own ad view: until the spot fills, the banner is the
// placeholder it was built around; then it is the network's drawn creative, which the view
// manager lays out in the holder.
TEST(BannerNetworkAdapters, InneractiveBannerIsTheCreativeItsNetworkRendered) {
    World world;
    auto holder = std::make_shared<testing::TestBannerHolder>();
    world.manager->useNewBannerHolderVC(holder);
    auto adapter = world.ready(AdPartnerID::inneractive, {entry(AdPartnerID::inneractive, "spot", "k")});
    adapter->nextAd(BannerAdPlacement::bottom);
    ASSERT_EQ(adapter->pendingAds().size(), 1U);
    auto banner = std::dynamic_pointer_cast<BannerAdInneractive>(adapter->pendingAds().front());
    ASSERT_TRUE(banner);
    // The request returned with the load still scheduled, so the banner must already have a view
    // to offer before the network has drawn anything.
    EXPECT_EQ(banner->view(), banner->placeholder());
    world.ads.rt.advanceBy(101ms);
    ASSERT_EQ(adapter->queuedAds().size(), 1U);

    // Read again after the fill, because the banner now answers with a different view from the
    // placeholder seen above.
    auto creative = std::dynamic_pointer_cast<platform::adsdk::BannerSdkCreativeView>(banner->view());
    ASSERT_TRUE(creative);
    EXPECT_EQ(creative, world.sdk(AdPartnerID::inneractive).lastView()->adView());
    EXPECT_EQ(creative->accessibilityIdentifier(), "inneractive.banner");
    EXPECT_EQ(creative->network(), "DT Exchange");
    EXPECT_EQ(creative->frame().size(), (ui::Size{320, 50}));

    world.manager->show(banner);
    const auto container = holder->adBannerHolderView();
    EXPECT_EQ(creative->superview(), container);
    // Wider than the creative on purpose: at 390 points the 320 point banner leaves 35 on either
    // side, and the white background makes those margins tell apart from the creative.
    container->setFrame({0, 0, 390, 50});
    container->setBackgroundColor(ui::Color::white());
    const auto picture = qv::testing::screenPicture(*container, "dt-exchange-banner");
    // Centred at 320 points wide on the creative's ground, with its text drawn over it (two
    // pixels a point).
    const auto ground = [&](uint32_t x, uint32_t y) {
        const uint8_t* pixel = picture.pixelAt(x, y);
        return pixel[0] == 13 && pixel[1] == 115 && pixel[2] == 140;
    };
    // The four points straddle the edges at 35 and 355: 20 and 360 fall in the margins, 40 and 350
    // on the creative. The first two are taken near the top and the last two near the foot, so the
    // ground must fill the height as well.
    EXPECT_FALSE(ground(2 * 20, 2 * 5));
    EXPECT_TRUE(ground(2 * 40, 2 * 5));
    EXPECT_TRUE(ground(2 * 350, 2 * 45));
    EXPECT_FALSE(ground(2 * 360, 2 * 45));
    // Scans the middle row, at 25 of the 50 points, for bright pixels. The ground's red is 13, so
    // a value above 200 can only be text inside these bounds; asking for more than ten keeps the
    // check free of the exact glyphs.
    int text = 0;
    for (uint32_t x = 2 * 40; x < 2 * 350; ++x) text += picture.pixelAt(x, 2 * 25)[0] > 200 ? 1 : 0;
    EXPECT_GT(text, 10);
}

// Every other network draws its filled banner as a test ad in the banner's own view (Tappx in the
// view it was handed), named for the network; nothing is drawn before the load fills. The view
// manager lays it out in the holder, where its picture shows it.
TEST(BannerNetworkAdapters, FilledBannersAreDrawnAsTheirNetworksTestAd) {
    struct Case {
        AdPartnerID partner;
        std::string identifier;
        std::string network;
    };
    const std::vector<Case> cases = {
        {AdPartnerID::admob, "admob", "AdMob"},          {AdPartnerID::smaato, "smaato", "Smaato"},
        {AdPartnerID::mobilefuse, "mobilefuse", "MobileFuse"}, {AdPartnerID::pubmatic, "pubmatic", "PubMatic"},
        {AdPartnerID::inmobi, "inmobi", "InMobi"},       {AdPartnerID::criteo, "criteo", "Criteo"},
        {AdPartnerID::facebook, "facebook", "Meta"},     {AdPartnerID::tappx, "tappx", "Tappx"},
        {AdPartnerID::amazon, "amazon", "Amazon"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.identifier);
        World world;
        auto holder = std::make_shared<testing::TestBannerHolder>();
        world.manager->useNewBannerHolderVC(holder);
        AdSdkStep step{AdSdkOutcome::fill, 100ms, 0.6};  // PubMatic's bid
        step.pricePoint = "p1";                          // Amazon's, priced by its map
        world.sdk(c.partner).script.fallback = step;
        // One entry that suits every row: a number as the tag for InMobi, a number as the key for
        // PubMatic, and the price map that Amazon needs to keep its banner.
        auto config = entry(c.partner, "12", "1", {320, 50}, 3, 0.1F, 30);
        config.extras["price_map"] = R"({"p1": 1.5})";
        auto adapter = world.ready(c.partner, {config});
        adapter->nextAd(BannerAdPlacement::bottom);
        ASSERT_EQ(adapter->pendingAds().size(), 1U);
        // Taken before the clock moves, when the load has not been answered; the two checks that
        // follow show that the view is still unnamed and empty.
        const auto unfilled = adapter->pendingAds().front()->view();
        ASSERT_TRUE(unfilled);
        EXPECT_EQ(unfilled->accessibilityIdentifier(), "");
        EXPECT_TRUE(unfilled->subviews().empty());

        world.ads.rt.advanceBy(201ms);  // Amazon's bid, then its render
        ASSERT_EQ(adapter->queuedAds().size(), 1U);
        const auto banner = adapter->queuedAds().front();
        // Fetched anew after the fill and not reused from above, since Amazon's banner ends up
        // with the view that its network rendered.
        const auto view = banner->view();
        EXPECT_EQ(view->accessibilityIdentifier(), c.identifier + ".banner");
        EXPECT_EQ(view->accessibilityLabel(), c.network + " ad");
        ASSERT_EQ(view->subviews().size(), 1U);
        const auto text = std::dynamic_pointer_cast<ui::Label>(view->subviews().front());
        ASSERT_TRUE(text);
        EXPECT_EQ(text->text(), std::optional<std::string>(c.network + " test ad"));

        world.manager->show(banner);
        const auto container = holder->adBannerHolderView();
        ASSERT_EQ(view->superview(), container);
        container->setFrame({0, 0, 390, 50});
        container->setBackgroundColor(ui::Color::white());
        const auto picture = qv::testing::screenPicture(*container, c.identifier + "-banner");
        // The banner keeps its own width and is centred: (390 - 320) / 2 puts its left edge at 35.
        EXPECT_EQ(view->frame(), (ui::Rect{35, 0, 320, 50}));
        EXPECT_TRUE(qv::testing::showsTestAd(picture, view->frame()));
    }
}

TEST(BannerNetworkAdapters, MobileFuseShowsABannerOnlyOnceLaidOutAndDestroysItWhenStopped) {
    World world;
    auto adapter = world.ready(AdPartnerID::mobilefuse, {entry(AdPartnerID::mobilefuse, "mf", "k")});
    adapter->nextAd(BannerAdPlacement::bottom);
    // The view exists as soon as the request returns, before the scheduled load has run, which is
    // what lets the next step address a banner that is not loaded.
    auto view = world.sdk(AdPartnerID::mobilefuse).lastView();
    ASSERT_TRUE(view);
    // Must have no effect, now or later: the count is still zero after the load, so the early call
    // is not remembered and made up for.
    adapter->willShow(BaseBanner::banner(view.get()));  // not loaded yet
    world.ads.rt.advanceBy(101ms);
    EXPECT_EQ(view->shows, 0);  // loading does not show it
    adapter->willShow(adapter->queuedAds().front());
    EXPECT_EQ(view->shows, 1);
    // The banner is still queued here, so stopping the adapter has to reach the banners it holds
    // and release their views at the network.
    adapter->stop();
    EXPECT_TRUE(view->destroyed);
}

TEST(BannerNetworkAdapters, TappxLoadsWithinTheRequestAndRemovesItsBannerWhenRetired) {
    World world;
    world.sdk(AdPartnerID::tappx).script.fallback = {AdSdkOutcome::fill, 0ms};
    auto adapter = world.ready(AdPartnerID::tappx, {entry(AdPartnerID::tappx, "tx", "k")});
    // Unlike the other requests here, this one returns a banner: the answer arrives inside the
    // call, so the banner is already queued when nextAd looks for one to give out.
    auto banner = std::dynamic_pointer_cast<TappxBanner>(adapter->nextAd(BannerAdPlacement::bottom));
    ASSERT_TRUE(banner);  // answered from the network's cache within the request
    // Copied out before the banner is retired, because retiring clears the delegate's reference
    // and the controller could not be examined through it afterwards.
    auto controller = banner->delegate()->controller;
    EXPECT_EQ(banner->view(), banner->delegate()->adView);
    banner->retire();
    EXPECT_TRUE(controller->destroyed);
    EXPECT_FALSE(banner->delegate()->controller);
}

TEST(BannerNetworkAdapters, ACallbackAfterTheAdapterWentDoesNothing) {
    World world;
    auto adapter = world.ready(AdPartnerID::smaato, {entry(AdPartnerID::smaato, "s", "k")});
    adapter->nextAd(BannerAdPlacement::bottom);
    // Lets the load start but not finish. The answer is due 100ms later, by which time the adapter
    // has been released.
    world.ads.rt.advanceBy(1ms);
    // This pointer keeps the view alive after the adapter has gone, so the late fill and the click
    // really do have something to arrive from.
    auto view = world.sdk(AdPartnerID::smaato).lastView();
    ASSERT_TRUE(view);
    world.ads.newReports();
    adapter.reset();
    // Long enough for the fill to come with no adapter to take it; the click is played after that,
    // and neither may produce a report.
    world.ads.rt.advanceBy(1s);
    view->playClick();
    EXPECT_TRUE(world.ads.newReports().empty());
}

// Two conditions must both hold for the wider size. The entry asks for it through its "adaptive"
// extra, and a holder supplies the width; an adaptive entry without a holder falls back to its own
// 320x50.
TEST(BannerNetworkAdapters, AdMobTakesTheHoldersWidthOnlyForAnAdaptiveEntryWithAHolder) {
    struct Case {
        bool adaptive;
        bool holder;
        std::string size;
        bool custom;
    };
    for (Case c : {Case{true, true, "390x50", true}, Case{true, false, "320x50", false},
                   Case{false, true, "320x50", false}}) {
        World world;
        auto holder = std::make_shared<testing::TestBannerHolder>(3);
        // 390 by 60 differs from the entry in both measures, so the expected 390x50 shows that the
        // width comes from the holder and the height still comes from the entry.
        holder->adBannerHolderView()->setFrame({0, 0, 390, 60});
        if (c.holder) world.manager->setBannerHolderVC(holder);
        auto config = entry(AdPartnerID::admob, "ca-1");
        if (c.adaptive) config.extras["adaptive"] = "true";
        auto adapter = world.ready(AdPartnerID::admob, {config});
        adapter->nextAd(BannerAdPlacement::bottom);
        ASSERT_EQ(adapter->pendingAds().size(), 1U);
        EXPECT_EQ(world.last(AdPartnerID::admob, "make").at("size"), c.size) << c.adaptive << c.holder;
        // The holder is passed as the root whenever there is one, whether or not the entry is
        // adaptive.
        EXPECT_EQ(world.last(AdPartnerID::admob, "make").at("root"), c.holder ? "holder" : "none");
        // The banner carries a custom size just when it departs from the entry's, so its presence
        // goes with the wider request.
        EXPECT_EQ(adapter->pendingAds().front()->customSize().has_value(), c.custom) << c.adaptive << c.holder;
    }
}

// Each network has its own table of codes and its own wording for a code it does not list: 99 is
// "Unknown" for Tappx, and 1 is "Unknown error" for Amazon. The lookup has a text for unlisted
// codes too, so a caller can pass on whatever code it receives.
TEST(BannerNetworkAdapters, ErrorTextsAreForDiagnosticsOnly) {
    EXPECT_EQ(tappxErrorText(0), "No fill");
    EXPECT_EQ(tappxErrorText(5), "No Connection");
    EXPECT_EQ(tappxErrorText(99), "Unknown");
    EXPECT_EQ(amazonErrorText(83), "No fill");
    EXPECT_EQ(amazonErrorText(1), "Unknown error");
}

}  // namespace
}  // namespace qv
