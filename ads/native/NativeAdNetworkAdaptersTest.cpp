/*
 * Checks how the adapters for five ad networks turn a network's native ad into the app's own ad
 * value, show it in the slot and take it away again. The fixture supplies scripted networks and a
 * hand-driven clock, and a helper builds an adapter from a one-entry configuration document. A
 * typical test requests an ad, advances the clock so the scripted answer arrives, takes the ad
 * from the ready queue and hands it to a slot controller in a test window. Nothing arrives until
 * the clock moves, so a request can be examined while it is still pending. The last test runs a
 * whole coordinator with the house ad and two networks together.
 */
#include "ads/native/NativeAdNetworkAdapters.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "ads/banner/BannerAdViewManager.h"
#include "ads/testing/NativeAdTesting.h"
#include "foundation/views/testing/ScreenPicture.h"
#include "platform/ui/Bundle.h"
#include "platform/ui/Button.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/testing/UITestHost.h"
#include "session/VCardStanzaHandler.h"

namespace qv {
namespace {

using namespace std::chrono_literals;
using testing::AdTestContext;
using testing::nativeDocument;
using testing::nativeEntry;
using testing::nativeReports;
namespace adsdk = platform::adsdk;

// A fixed draw of r from the 30 values 0..29.
platform::FixedRandom draw(int r) { return platform::FixedRandom((r + 0.5) / 30.0); }

TEST(NativeAdExpiry, SpreadIsTakenOffOnlyWhenTheLifetimeIsGreater) {
    struct Case {
        double lifetime;
        int r;
        double interval;
    };
    // With draw 25, a lifetime of 300 becomes 275 and 26 becomes 1. Lifetimes of 20 and 25 stay as
    // they are, because neither is greater than 25; the equal case pins the comparison as strict,
    // since subtracting there would leave 0.
    for (const Case c : {Case{20, 25, 20}, Case{300, 25, 275}, Case{300, 0, 300}, Case{25, 25, 25}, Case{26, 25, 1}}) {
        // The helper aims at the middle of a draw's thirtieth, 25.5 / 30 for 25, so floating-point
        // rounding cannot tip it into a neighbouring value.
        auto random = draw(c.r);
        EXPECT_EQ(nativeExpirationInterval(c.lifetime, random), c.interval) << c.lifetime << " " << c.r;
    }
    // The real source stays within the spread.
    platform::SeededRandom seeded(7);
    for (int i = 0; i < 200; ++i) {
        // The largest spread is 29, so the shortest interval is 271. That is why 270 itself is
        // excluded below while 300, a spread of 0, is allowed.
        const double interval = nativeExpirationInterval(300, seeded);
        EXPECT_GT(interval, 270.0);
        EXPECT_LE(interval, 300.0);
    }
}

TEST(NativeAdExpiry, InmobiPlacementIsASigned64BitNumber) {
    struct Case {
        const char* tag;
        std::optional<int64_t> placement;
    };
    // The two long numbers sit on either side of the 64-bit limit: 9223372036854775807 is the
    // largest value that fits, and one more gives none instead of wrapping or clamping. A lone
    // sign, a second sign, a leading space or a trailing letter also gives none, so a tag is never
    // read in part.
    const Case cases[] = {{"+123", 123},   {"-5", -5},      {"1700000000001", 1700000000001}, {"", std::nullopt},
                          {"+", std::nullopt}, {"12a", std::nullopt}, {"9223372036854775808", std::nullopt},
                          {"9223372036854775807", INT64_MAX},    {"++1", std::nullopt}, {" 1", std::nullopt},
                          {"+-1", std::nullopt}};
    for (const auto& c : cases) EXPECT_EQ(parseInmobiPlacement(c.tag), c.placement) << c.tag;
}

// Shared set-up for the adapter tests. The adapters keep references to these networks, so an
// adapter must not outlive the fixture; those made inside a test body go first.
class NativeNetworks : public ::testing::Test {
protected:
    // Runs before each test, so both sets of nibs are registered and the five partners are marked
    // initialised before a test makes an adapter or a slot.
    void SetUp() override {
        ads.installHandlers();
        ads.stream.makeReady();
        NativeAdViewController::installNibs(platform::ui::Bundle::main());
        installNetworkNativeNibs(platform::ui::Bundle::main());
        for (auto partner : {AdPartnerID::smaato, AdPartnerID::mobilefuse, AdPartnerID::inmobi, AdPartnerID::admob,
                             AdPartnerID::pubmatic}) {
            partners.setInitialized(partner);
        }
        // A network's assets are what its scripted ad will carry. A test that wants other content
        // must change them before the request is answered.
        for (auto* network : {&smaato, &mobilefuse, &inmobi, &admob, &pubmatic}) network->assets = full();
    }
    // A complete set of assets. The icon and the main image have different names on purpose, so
    // that a test can tell which of them ended up in which role.
    static adsdk::NativeSdkAssets full() {
        adsdk::NativeSdkAssets assets;
        assets.title = "Title";
        assets.mainText = "Body";
        assets.ctaText = "Install";
        assets.sponsored = "Sponsor";
        assets.icon = platform::ui::Picture::named("stars5");
        assets.images = {platform::ui::Picture::named("qvrnContactIndicatorBig")};
        assets.rating = 4.5f;
        return assets;
    }
    // Makes an adapter the way the app does, by decoding a configuration document and passing its
    // entry to the factory. The defaults give a price of 6, an impression time of 30 seconds and a
    // lifetime of 300 seconds.
    std::shared_ptr<NativeAdNetworkPartnerAdapter> adapter(std::string_view partner, std::string_view tag = "unit-7",
                                                           double expiration = 300) {
        auto document = nativeDocument({nativeEntry(partner, 6, 30, expiration)});
        const auto at = document.find("\"tag\"");
        // The 5 is the length of the placeholder with its two quotes. The new tag is written with
        // quotes of its own, so the document stays valid JSON.
        document.replace(at, 5, "\"" + std::string(tag) + "\"");
        const auto entry = NativeAdCoordinatorConfiguration::decode(document)->adapterConfigs.front();
        // The factory gets references to the networks but a copy of the PubMatic account, so a
        // test that wants another account must set the field before calling this helper.
        return std::static_pointer_cast<NativeAdNetworkPartnerAdapter>(
            nativeNetworkAdapters({smaato, mobilefuse, inmobi, admob, pubmatic, pubmaticAccount})(ads.context, partners, {}, entry));
    }
    std::vector<std::string> notices;
    // Records the browser notices in the order they are posted. The callbacks write into the
    // fixture through this pointer, and their tokens are kept in the fixture too.
    void watchBrowser() {
        for (const char* name : {kBrowserOpenedNotification, kBrowserClosedNotification}) {
            tokens.push_back(ads.rt.runtime.notificationCenter.addObserver(
                name, nullptr, [this, name](const platform::Notification&) { notices.push_back(name); }));
        }
    }

    // Declared first because the host and the networks below are built from its runtime and clock.
    // Members are constructed in declaration order and destroyed in reverse, so the runtime
    // outlives its users.
    AdTestContext ads;
    platform::ui::testing::UITestHost host{ads.rt};
    AdPartnerTables partners;
    adsdk::NativeSdkNetwork smaato{ads.rt.clock};
    adsdk::NativeSdkNetwork mobilefuse{ads.rt.clock};
    adsdk::NativeSdkNetwork inmobi{ads.rt.clock};
    adsdk::NativeSdkNetwork admob{ads.rt.clock};
    adsdk::NativeSdkNetwork pubmatic{ads.rt.clock};
    NativeAdPubmaticAccount pubmaticAccount{"654321", 4321};
    std::vector<platform::ObserverToken> tokens;
};

// Compares the whole map of passed values, so an extra value sent to a network fails as surely as
// a missing one. InMobi's tag goes out as the parsed number: "+123" is passed as "123".
TEST_F(NativeNetworks, PassOnlyTheUnitAndMakeNoRequestForABadInmobiTag) {
    struct Case {
        const char* partner;
        const char* tag;
        // None means that no request may go out at all, which differs from a request that passes
        // nothing.
        std::optional<std::map<std::string, std::string>> passed;
    };
    const Case cases[] = {
        {"smaato", "space-1", std::map<std::string, std::string>{{"unit", "space-1"}, {"images", "loaded"}}},
        {"mobilefuse", "pl-2", std::map<std::string, std::string>{{"unit", "pl-2"}}},
        {"inmobi", "+123", std::map<std::string, std::string>{{"unit", "123"}}},
        {"inmobi", "12a", std::nullopt},
    };
    for (const auto& c : cases) {
        auto& network = std::string(c.partner) == "smaato" ? smaato : std::string(c.partner) == "mobilefuse" ? mobilefuse : inmobi;
        // Two cases share the InMobi network. Without clearing, the call recorded for "+123" would
        // be counted against "12a", which must make none.
        network.script.records.clear();
        auto made = adapter(c.partner, c.tag);
        made->requestIfNeeded();
        // Read before the clock moves, so a request that did go out has not been answered yet and
        // must still be pending.
        EXPECT_EQ(made->requestPending(), c.passed.has_value()) << c.partner << " " << c.tag;
        const auto records = network.script.recordsOf("loadNative");
        ASSERT_EQ(records.size(), c.passed ? 1u : 0u) << c.partner << " " << c.tag;
        if (c.passed) {
            EXPECT_EQ(records[0].passed, *c.passed) << c.partner;
        }
    }
}

// The networks fill the same fields from different assets. Smaato's main image becomes the logo
// and its icon the advertiser image, MobileFuse has them the other way round, and InMobi uses the
// icon as logo and has no advertiser image.
TEST_F(NativeNetworks, MapTheNetworksAssets) {
    struct Expected {
        std::string title, subtitle;
        // Optional so that an absent text and an empty one stay distinct. When MobileFuse says it
        // has no call-to-action the result is an empty text, but when it says it has one and the
        // text is missing the result is none.
        std::optional<std::string> cta, advertiser;
        std::optional<std::string> logo, advertiserImage;
        // Smaato turns a missing rating into 0, while MobileFuse and InMobi report none even
        // though the assets carry 4.5.
        std::optional<float> stars;
    };
    struct Case {
        const char* partner;
        std::function<void(adsdk::NativeSdkAssets&)> change;
        Expected expected;
    };
    const Case cases[] = {
        {"smaato", [](auto&) {}, {"Title", "Body", "Install", "Sponsor", "qvrnContactIndicatorBig", "stars5", 4.5f}},
        {"smaato", [](auto& a) { a.title.reset(); a.mainText.reset(); a.rating.reset(); a.images.clear(); },
         {"", "", "Install", "Sponsor", std::nullopt, "stars5", 0.0f}},
        {"mobilefuse", [](auto&) {}, {"Title", "Body", "Install", "Sponsor", "stars5", "qvrnContactIndicatorBig", std::nullopt}},
        {"mobilefuse", [](auto& a) { a.saysHasCtaText = false; a.saysHasSponsored = false; },
         {"Title", "Body", "", "", "stars5", "qvrnContactIndicatorBig", std::nullopt}},
        {"mobilefuse", [](auto& a) { a.ctaText.reset(); }, {"Title", "Body", std::nullopt, "Sponsor", "stars5",
                                                            "qvrnContactIndicatorBig", std::nullopt}},
        {"inmobi", [](auto&) {}, {"Title", "Body", "Install", "Ad", "stars5", std::nullopt, std::nullopt}},
    };
    for (const auto& c : cases) {
        auto& network = std::string(c.partner) == "smaato" ? smaato : std::string(c.partner) == "mobilefuse" ? mobilefuse : inmobi;
        // The networks are shared between cases, so the assets start from the full set each time;
        // otherwise what one case removed would still be missing in the next.
        network.assets = full();
        c.change(network.assets);
        // InMobi accepts only a number as its tag, so one numeric tag serves the three networks.
        auto made = adapter(c.partner, "1");
        made->requestIfNeeded();
        ads.rt.advanceBy(1s);
        ASSERT_EQ(made->readyAds().size(), 1u) << c.partner;
        const auto& ad = *made->readyAds().front();
        auto name = [](const platform::ui::PictureRef& p) { return p ? std::optional(p->name()) : std::nullopt; };
        EXPECT_EQ(ad.title(), c.expected.title) << c.partner;
        EXPECT_EQ(ad.subtitle(), c.expected.subtitle) << c.partner;
        EXPECT_EQ(ad.ctaText(), c.expected.cta) << c.partner;
        EXPECT_EQ(ad.advertiserName(), c.expected.advertiser) << c.partner;
        EXPECT_EQ(name(ad.logoImage()), c.expected.logo) << c.partner;
        EXPECT_EQ(name(ad.advertiserImage()), c.expected.advertiserImage) << c.partner;
        EXPECT_EQ(ad.starRating(), c.expected.stars) << c.partner;
        // The price is spread over the seconds the ad is shown: 6 over 30 seconds gives 0.2 per
        // second. Both sides are computed as floats, so exact comparison holds.
        EXPECT_EQ(ad.normalizedECPM(), 6.0f / 30.0f) << c.partner;
        EXPECT_EQ(ad.impressionTime(), 30.0) << c.partner;
    }
}

// Plays the same four events on each network's ad and compares what comes out. MobileFuse passes
// on only the click, with no impression report and no browser notices, while InMobi's four events
// produce two click reports.
TEST_F(NativeNetworks, PassImpressionsClicksAndFullScreenPagesOn) {
    watchBrowser();
    struct Case {
        const char* partner;
        std::vector<std::string> reports;
        std::vector<std::string> notices;
    };
    const Case cases[] = {
        {"smaato", {"impression_complete", "click"}, {kBrowserOpenedNotification, kBrowserClosedNotification}},
        {"mobilefuse", {"click"}, {}},
        {"inmobi", {"impression_complete", "click", "click"}, {kBrowserOpenedNotification, kBrowserClosedNotification}},
    };
    for (const auto& c : cases) {
        auto& network = std::string(c.partner) == "smaato" ? smaato : std::string(c.partner) == "mobilefuse" ? mobilefuse : inmobi;
        auto made = adapter(c.partner, "9");
        made->requestIfNeeded();
        ads.rt.advanceBy(1s);
        // Loading has already produced reports of its own. Remembering the count here keeps them
        // out of the comparison.
        const auto before = nativeReports(ads).size();
        notices.clear();
        auto raw = network.lastAd();
        raw->playImpression();
        raw->playClick();
        raw->playScreenPresented();
        raw->playScreenDismissed();
        std::vector<std::string> actions;
        const auto all = nativeReports(ads);
        // A report reads as vendor, colon, action. Cutting after the colon turns "lp_vt:click"
        // into "click", so the expected lists do not depend on the vendor.
        for (auto i = before; i < all.size(); ++i) actions.push_back(all[i].substr(all[i].find(':') + 1));
        EXPECT_EQ(actions, c.reports) << c.partner;
        EXPECT_EQ(notices, c.notices) << c.partner;
    }
}

// Smaato asks where to present its full-screen pages: over the slot's screen while the adapter
// and its coordinator live, else over a new empty screen (never none).
TEST_F(NativeNetworks, SmaatoPresentsItsPagesOverTheSlotsScreen) {
    // Which owner disappears before the network asks for a screen. The ad itself stays alive
    // through the network, so the question can still arrive after its adapter has gone.
    enum class Gone { nothing, adapter, coordinator };
    for (const Gone gone : {Gone::nothing, Gone::adapter, Gone::coordinator}) {
        auto coordinator = NativeAdCoordinator::make(ads.context, partners, nativeDocument({nativeEntry("smaato", 6)}), {},
                                                     nativeNetworkAdapters({smaato, mobilefuse, inmobi, admob, pubmatic, pubmaticAccount}));
        ASSERT_TRUE(coordinator);
        auto made = coordinator->adapters().front();
        made->requestIfNeeded();
        auto raw = smaato.lastAd();
        ASSERT_TRUE(raw);
        // Held here so that the slot's controller outlives the coordinator, and the later
        // comparison is against a live object whose address cannot have been reused.
        const auto slot = coordinator->viewController();
        // The local pointer still holds the adapter, so in this case only the coordinator goes
        // away.
        if (gone == Gone::coordinator) coordinator.reset();
        // Both pointers have to be dropped to destroy the adapter, because the coordinator owns it
        // as well. This case therefore covers the loss of both.
        if (gone == Gone::adapter) {
            made.reset();
            coordinator.reset();  // it held the adapter
        }
        auto presenting = raw->askPresentingViewController();
        ASSERT_TRUE(presenting) << static_cast<int>(gone);
        if (gone == Gone::nothing) {
            EXPECT_EQ(presenting, slot);
        } else {
            EXPECT_NE(presenting, slot);
            // A controller whose view was never loaded shows that the fallback is a fresh one and
            // not some screen already in use.
            EXPECT_FALSE(presenting->isViewLoaded());
        }
    }
    // The other networks are not asked.
    auto other = adapter("inmobi", "9");
    other->requestIfNeeded();
    EXPECT_FALSE(inmobi.lastAd()->askPresentingViewController());
}

// Contrasts InMobi, whose ad lives for exactly the configured time, with Smaato, whose ad loses a
// random spread.
TEST_F(NativeNetworks, ExpireAfterTheLifetimeLessTheSpread) {
    auto made = adapter("inmobi", "5", 60);  // no spread
    made->start();
    ads.rt.advanceBy(100ms);  // the script's answer
    ASSERT_EQ(made->readyAds().size(), 1u);
    // Exact equality works because the scripted answer comes 100 milliseconds after the request,
    // the very moment the clock has reached.
    EXPECT_EQ(made->readyAds().front()->expirationDate(), ads.rt.clock.now() + 60s);
    // A spreading network's ad expires by the drawn spread; the seeded draw is within 0..29.
    auto spreading = adapter("smaato", "5", 60);
    spreading->requestIfNeeded();
    ads.rt.advanceBy(100ms);
    ASSERT_EQ(spreading->readyAds().size(), 1u);
    const auto left = spreading->readyAds().front()->expirationDate() - ads.rt.clock.now();
    // The largest spread leaves 60 - 29 = 31 seconds and the smallest leaves 60, so the bounds
    // hold for any seed.
    EXPECT_GT(left, 30s);
    EXPECT_LE(left, 60s);
}

// A failed load and an expiry notice both clear the active ad and the pending state, after which
// the adapter can ask again. Neither leaves a failure report behind.
TEST_F(NativeNetworks, FailuresAndExpiryNoticesEndTheRequestSilently) {
    smaato.script.steps.push_back({adsdk::AdSdkOutcome::error});
    auto made = adapter("smaato", "5");
    made->requestIfNeeded();
    ads.rt.advanceBy(1s);
    EXPECT_FALSE(made->requestPending());
    EXPECT_FALSE(made->activeAd());
    // An older ad's expiry notice ends the newer pending request all the same.
    smaato.script.steps.push_back({adsdk::AdSdkOutcome::fill});
    made->requestIfNeeded();
    ads.rt.advanceBy(1s);
    auto older = smaato.lastAd();
    // Showing the only ready ad empties the queue, which starts a new request at once. The clock
    // is not advanced, so that request is still open when the older ad's notice arrives.
    made->adShown(*made->readyAds().front());  // asks again
    ASSERT_TRUE(made->requestPending());
    older->playExpiry();
    EXPECT_FALSE(made->requestPending());
    EXPECT_FALSE(made->activeAd());
    for (const auto& report : nativeReports(ads)) EXPECT_EQ(report.find("fail"), std::string::npos) << report;
}

// Follows one ad from attach to detach. Attaching creates the media view and the tap recognisers;
// detaching must undo both and recycle the network's ad exactly once.
TEST_F(NativeNetworks, InmobiShowsItsMediaInTheRightViewAndClicksOnlyThroughTaps) {
    watchBrowser();
    auto made = adapter("inmobi", "-5");
    made->requestIfNeeded();
    ads.rt.advanceBy(1s);
    auto slot = std::make_shared<NativeAdViewController>();
    auto strip = std::make_shared<qv::testing::NativeSlotHost>(slot);
    auto window = host.show(strip);
    auto ad = std::static_pointer_cast<NativeAdInmobi>(made->readyAds().front());
    slot->setAd(ad);
    host.settle();
    ASSERT_TRUE(ad->primaryView());
    EXPECT_EQ(ad->primaryView()->superview(), slot->rightView);
    EXPECT_EQ(host.driver.dump(*slot->view()),
              "View#native.main bg=colorQvrnBannerBackground\n"
              "  ImageView#native.image image=stars5\n"
              "  Label#native.title text=\"Title\" font=14.95/medium color=colorQvrnBlack\n"
              "  Label#native.subtitle text=\"Body\" font=12.65/medium color=colorQvrnGray\n"
              "  Button#native.cta bg=clear title=\"Install\" font=14.95/regular titleColor=colorQvrnBlue\n"
              "  View#native.right\n"
              "    View#inmobi.primary\n"
              "  View#native.extras\n"
              "  StackView#native.advertiserLine axis=horizontal spacing=4 alignment=center\n"
              "    Label#native.advertiser text=\"Ad\" font=12.65/regular color=colorQvrnBlack\n"  // "Ad" once
              "  View#native.separator bg=colorQvrnSecondaryBackground\n");
    qv::testing::screenPicture(*slot->view(), "native-ad-inmobi-primary");
    // The title is not the call-to-action button, so this shows that a tap elsewhere in the native
    // view also opens the landing page.
    ASSERT_TRUE(host.driver.tap("native.title")) << host.driver.lastError();
    EXPECT_EQ(inmobi.lastAd()->landingPagesOpened, 1);
    EXPECT_EQ(nativeReports(ads).back(), "lp_vt:click");
    // Only the opening is announced, since nothing has dismissed the page yet.
    EXPECT_EQ(notices, (std::vector<std::string>{kBrowserOpenedNotification}));
    auto raw = inmobi.lastAd();
    slot->setAd(nullptr);
    EXPECT_FALSE(ad->primaryView());
    EXPECT_EQ(raw->recycles, 1);
    raw->playClick();  // its delegate was cleared: nothing more is heard
    EXPECT_EQ(nativeReports(ads).back(), "lp_vt:click");
    // Recognisers left on the slot's view would go on sending taps to an ad that is no longer
    // shown, and would pile up with each new ad.
    EXPECT_EQ(slot->view()->gestureRecognizers().size(), 0u);
}

// Attaching replaces the slot's root view with the network's ad view and ties the ad to it;
// detaching must restore the earlier root and break that tie.
TEST_F(NativeNetworks, AdMobSwapsInItsAdViewAndTracksTheAdWhileShown) {
    auto made = adapter("admob", "ca-app/1");
    made->requestIfNeeded();
    ads.rt.advanceBy(1s);
    EXPECT_EQ(admob.script.recordsOf("makeLoader").size(), 1u);
    ASSERT_EQ(made->readyAds().size(), 1u);
    auto ad = made->readyAds().front();
    EXPECT_EQ(ad->priceString(), std::nullopt);
    ASSERT_TRUE(ad->customViews());
    EXPECT_FALSE(ad->customViews()->contains(NativeAdSubviewType::price));  // the nib has no price view

    auto slot = std::make_shared<NativeAdViewController>();
    auto strip = std::make_shared<qv::testing::NativeSlotHost>(slot);
    auto window = host.show(strip);
    // Kept so that the test can tell, after the ad is removed, that the very same view came back
    // and not a new copy of the layout.
    const auto nibRoot = slot->view();
    slot->setAd(ad);
    auto adView = std::dynamic_pointer_cast<adsdk::NativeSdkAdView>(slot->view());
    ASSERT_TRUE(adView);
    EXPECT_EQ(adView->nativeAd, admob.lastAd());
    EXPECT_EQ(adView->mediaView->mediaContent, admob.lastAd());
    // The headline asset view is the app's own label, so the slot's usual text filling reaches the
    // view the network tracks.
    EXPECT_EQ(std::dynamic_pointer_cast<platform::ui::Label>(adView->headlineView)->text(), "Title");
    strip->place();  // as the coordinator's host does when told of the new root view
    host.settle();
    qv::testing::screenPicture(*slot->view(), "native-ad-admob");
    EXPECT_EQ(slot->view()->bounds().height, 72);
    slot->setAd(nullptr);  // back to the standard layout
    EXPECT_EQ(slot->view(), nibRoot);
    // The ad view can outlive the showing, as it does here through the local pointer, so the ad
    // has to be cleared from it explicitly.
    EXPECT_FALSE(adView->nativeAd);
}

// The checks build on one ad view that is changed step by step, so their order matters: a price
// view is added first, then the advertiser view is taken away.
TEST_F(NativeNetworks, AdMobValueNeedsEveryAssetViewAndAnExtrasView) {
    auto made = adapter("admob", "ca-app/1");
    made->requestIfNeeded();
    ads.rt.advanceBy(1s);
    auto raw = admob.lastAd();
    auto full = platform::ui::Bundle::main().nibNamed("NativeAdMainAdMobView")->instantiate();
    auto adView = std::static_pointer_cast<adsdk::NativeSdkAdView>(full);
    const NativeAdCustomViews withExtras{{NativeAdSubviewType::extras, std::make_shared<platform::ui::View>()}};
    EXPECT_TRUE(NativeAdAdMob::make({}, raw, adView, withExtras, 30, 1, {}));
    // An entry for the main view does not make up for the missing extras view, so no value is
    // made.
    EXPECT_FALSE(NativeAdAdMob::make({}, raw, adView, {{NativeAdSubviewType::main, adView}}, 30, 1, {}));
    adView->priceView = std::make_shared<platform::ui::Label>();
    // The price view is the optional one. Without it the value is still made, and with it the
    // custom views gain a price entry.
    EXPECT_TRUE(NativeAdAdMob::make({}, raw, adView, withExtras, 30, 1, {})->customViews()->contains(NativeAdSubviewType::price));
    adView->advertiserView.reset();
    EXPECT_FALSE(NativeAdAdMob::make({}, raw, adView, withExtras, 30, 1, {}));
}

// Covers the loader, the rendered template and its place in the slot, and last a render that fails
// after the ad itself has arrived.
TEST_F(NativeNetworks, PubmaticRendersItsTemplateBehindTheNativeViewsOwn) {
    auto made = adapter("pubmatic", "pm-unit");
    made->requestIfNeeded();
    // A second call while the first request is open must start nothing new; the single loader
    // record further down proves it.
    made->requestIfNeeded();
    ads.rt.advanceBy(1s);
    const auto loaders = pubmatic.script.recordsOf("makeLoader");
    ASSERT_EQ(loaders.size(), 1u);
    EXPECT_EQ(loaders[0].passed.at("unit"), "pm-unit");
    EXPECT_EQ(loaders[0].passed.at("publisher"), "654321");  // the deployment's account
    EXPECT_EQ(loaders[0].passed.at("profile"), "4321");
    EXPECT_EQ(loaders[0].passed.at("template"), "0");
    EXPECT_EQ(loaders[0].passed.at("testMode"), "off");
    ASSERT_EQ(made->readyAds().size(), 1u);
    auto ad = std::static_pointer_cast<NativeAdPubmatic>(made->readyAds().front());
    // The value's own texts are empty because the template already draws them. Filling them in as
    // well would show the title twice, once in the template and once in the slot.
    EXPECT_EQ(ad->title(), "");
    EXPECT_EQ(ad->ctaText(), "");
    EXPECT_FALSE(ad->logoImage());
    // The answer came 100 milliseconds into the one-second advance, so 900 milliseconds of the
    // lifetime have already passed by now.
    EXPECT_EQ(ad->expirationDate(), ads.rt.clock.now() + std::chrono::seconds(300) - 900ms);  // no spread

    auto slot = std::make_shared<NativeAdViewController>();
    auto strip = std::make_shared<qv::testing::NativeSlotHost>(slot);
    auto window = host.show(strip);
    // Counted before the ad is attached, so the test can see that exactly one view is added and
    // that the same one is removed afterwards.
    const auto ownViews = slot->view()->subviews().size();
    slot->setAd(ad);
    host.settle();
    // The template lies behind the slot's own views; what the ad lacks stays hidden.
    EXPECT_EQ(host.driver.dump(*slot->view()),
              "View#native.main bg=colorQvrnBannerBackground\n"
              "  NativeSdkTemplateView#pubmatic.template bg=colorQvrnBannerBackground\n"
              "    Label#pubmatic.title text=\"Title\" font=14.95/medium color=colorQvrnBlack\n"
              "    Label#pubmatic.description text=\"Body\" font=12.65/medium color=colorQvrnGray\n"
              "    Button#pubmatic.cta bg=clear title=\"Install\" font=14.95/regular titleColor=colorQvrnBlue\n"
              "  Label#native.title text=\"\" font=14.95/medium color=colorQvrnBlack\n"
              "  Label#native.subtitle text=\"\" font=12.65/medium color=colorQvrnGray\n"
              "  View#native.right\n"
              "  View#native.extras\n"
              "  StackView#native.advertiserLine axis=horizontal spacing=4 alignment=center\n"
              "    Label#native.adLabel text=\"Ad\" font=12.65/medium color=colorQvrnGray\n"
              "  View#native.separator bg=colorQvrnSecondaryBackground\n");
    qv::testing::screenPicture(*slot->view(), "native-ad-pubmatic-template");
    ASSERT_EQ(slot->view()->subviews().size(), ownViews + 1);
    // The first subview is drawn first and so lies behind the others. Anywhere later in the list,
    // the template could cover the slot's own "Ad" mark.
    EXPECT_EQ(slot->view()->subviews().front(), ad->mainView());
    slot->setAd(nullptr);
    EXPECT_EQ(slot->view()->subviews().size(), ownViews);

    pubmatic.renderFails = true;  // a failed render ends the request
    made->adShown(*ad);  // the emptied queue asks again
    ASSERT_TRUE(made->requestPending());
    ads.rt.advanceBy(1s);
    EXPECT_FALSE(made->requestPending());
    // The network did deliver an ad, but without a rendered template there is nothing to show, so
    // it must not reach the ready queue.
    EXPECT_TRUE(made->readyAds().empty());
}

// AdMob's ad view and PubMatic's template, with texts longer than the strip has room for:
// title and description stay inside the strip and end before the call-to-action, which shows
// its two words whole; the slot's "Ad" mark keeps off the title.
TEST_F(NativeNetworks, LongTextsGiveWayToTheWholeCallToActionInsideTheStrip) {
    struct Case {
        const char* partner;
        const char* tag;
        adsdk::NativeSdkNetwork* network;
        const char* title;
        const char* body;
        const char* cta;
    };
    const Case cases[] = {
        {"admob", "ca-app/1", &admob, NativeAdViewController::kTitleID, NativeAdViewController::kSubtitleID,
         NativeAdViewController::kCtaID},
        {"pubmatic", "pm-unit", &pubmatic, "pubmatic.title", "pubmatic.description", "pubmatic.cta"},
    };
    for (const Case& c : cases) {
        c.network->assets.title = "Cosmic Chess Deluxe Edition for the whole family";
        c.network->assets.mainText = "Play the stars against friends all over the galaxy, every day";
        c.network->assets.ctaText = "Download Now";
        c.network->assets.sponsored = "Orbit Games International Limited";
        auto made = adapter(c.partner, c.tag);
        made->requestIfNeeded();
        ads.rt.advanceBy(1s);
        ASSERT_EQ(made->readyAds().size(), 1u) << c.partner;
        auto slot = std::make_shared<NativeAdViewController>();
        auto strip = std::make_shared<qv::testing::NativeSlotHost>(slot);
        auto window = host.show(strip);
        slot->setAd(made->readyAds().front());
        strip->place();  // as the coordinator's host does when told of a new root view
        host.settle();
        qv::testing::screenPicture(*slot->view(), std::string("native-ad-") + c.partner + "-long-texts");
        const auto root = slot->view();
        // Frames are converted to the root's coordinates, since the views may sit at different
        // depths and could not be compared otherwise. A view that is not found gives an empty
        // rectangle, which the width check on the texts rejects.
        auto frame = [&](const char* identifier) {
            const auto view = root->viewWithIdentifier(identifier);
            return view ? view->convertRectTo(view->bounds(), root.get()) : platform::ui::Rect{};
        };
        const auto title = frame(c.title), body = frame(c.body), cta = frame(c.cta);
        const auto button = std::dynamic_pointer_cast<platform::ui::Button>(root->viewWithIdentifier(c.cta));
        ASSERT_TRUE(button) << c.partner;
        // The button's fitting size is the width its title needs. A narrower frame would cut the
        // words short.
        EXPECT_GE(cta.width, button->sizeThatFits({0, 0}).width) << c.partner;
        for (const auto& text : {title, body}) {
            EXPECT_GT(text.width, 0) << c.partner;
            // Leaves a gap of at least 8 points: if the button starts at 250, both texts must end
            // by 242.
            EXPECT_LE(text.maxX(), cta.minX() - 8) << c.partner;
            EXPECT_GE(text.minY(), 0) << c.partner;
            EXPECT_LE(text.maxY(), 72) << c.partner;
        }
        EXPECT_LE(cta.maxY(), 72) << c.partner;
        const auto mark = frame(NativeAdViewController::kAdLabelID);
        EXPECT_GE(mark.minY(), body.maxY()) << c.partner;
        // Takes the ad off the slot before the next case builds a slot and window of its own.
        slot->setAd(nullptr);
    }
}

// AdMob's layout and PubMatic's template on a small phone, a phone and a pad both ways up: AdMob
// shows the ad's rating in stars a person can read (each at least 10 points), and PubMatic's
// texts begin at the strip's margin, in line with the slot's "Ad" mark, with no empty band
// before them (the template has no image).
TEST_F(NativeNetworks, NetworkLayoutsShowReadableStarsAndNoEmptyBandAtEverySize) {
    admob.assets.icon = nullptr;  // the only stars on show are the rating's
    const platform::ui::Size sizes[] = {{320, 568}, {390, 844}, {1024, 1366}, {1366, 1024}};
    for (const std::string partner : {"admob", "pubmatic"}) {
        auto made = adapter(partner, partner == "admob" ? "ca-app/1" : "pm-unit");
        made->requestIfNeeded();
        ads.rt.advanceBy(1s);
        ASSERT_EQ(made->readyAds().size(), 1u) << partner;
        auto slot = std::make_shared<NativeAdViewController>();
        auto strip = std::make_shared<qv::testing::NativeSlotHost>(slot);
        auto window = host.show(strip);
        slot->setAd(made->readyAds().front());
        strip->place();  // as the coordinator's host does when told of a new root view
        for (const auto& size : sizes) {
            window->resize(size);
            host.settle();
            const std::string name = "native-ad-" + partner + "-" + std::to_string(static_cast<int>(size.width)) + "x" +
                                     std::to_string(static_cast<int>(size.height));
            qv::testing::screenPicture(*slot->view(), name);
            const auto root = slot->view();
            auto frame = [&](const char* identifier) {
                const auto view = root->viewWithIdentifier(identifier);
                // A hidden view counts as absent and gives an empty rectangle, so the size checks
                // cannot pass on something nobody sees.
                return view && !view->isHidden() ? view->convertRectTo(view->bounds(), root.get()) : platform::ui::Rect{};
            };
            if (partner == "admob") {
                auto stars = std::dynamic_pointer_cast<platform::ui::ImageView>(root->viewWithIdentifier(NativeAdViewController::kStarRatingID));
                ASSERT_TRUE(stars && stars->image()) << name;
                // The picture is chosen from the rating: 4.5 selects "stars45".
                EXPECT_EQ(stars->image()->name(), "stars45") << name;
                // Drawn to fit its frame keeping its shape: a row five times as wide as high.
                const auto box = frame(NativeAdViewController::kStarRatingID);
                // The narrower limit decides the drawn width. A box 60 wide and 8 high draws a row
                // only 40 wide, or 8 points a star, and fails; five stars of 10 points need 50.
                EXPECT_GE(std::min(box.width, box.height * 5), 50) << name;
                EXPECT_LE(box.maxY(), 72) << name;
            } else {
                const auto title = frame("pubmatic.title"), body = frame("pubmatic.description");
                const auto mark = frame(NativeAdViewController::kAdLabelID);
                // Needed beside the margin check, because an empty rectangle starts at 0 and would
                // satisfy that one.
                EXPECT_GT(title.width, 0) << name;
                EXPECT_LE(title.minX(), 16) << name;
                EXPECT_EQ(body.minX(), title.minX()) << name;
                EXPECT_EQ(mark.minX(), title.minX()) << name;
            }
        }
        slot->setAd(nullptr);
    }
}

// Each account lacks one of the two ids. Neither may lead even to a loader being made, so the
// check happens before the network is touched.
TEST_F(NativeNetworks, PubmaticAsksNothingWithoutTheDeploymentsAccount) {
    for (const NativeAdPubmaticAccount& account : {NativeAdPubmaticAccount{"", 4321}, NativeAdPubmaticAccount{"654321", {}}}) {
        pubmaticAccount = account;
        auto made = adapter("pubmatic", "pm-unit");
        made->requestIfNeeded();
        ads.rt.advanceBy(1s);
        EXPECT_TRUE(pubmatic.script.recordsOf("makeLoader").empty()) << account.publisherID;
        EXPECT_TRUE(pubmatic.script.recordsOf("loadNative").empty()) << account.publisherID;
        EXPECT_TRUE(made->readyAds().empty());
    }
}

TEST_F(NativeNetworks, APushedConfigurationFillsTheSlotFromTheHouseAdAndTwoNetworks) {
    std::string inmobiEntry = nativeEntry("inmobi", 6, 30, 300, "im_", "v3");
    // InMobi's placement must be a number, so the placeholder is replaced here; with the word left
    // in, its adapter would make no request.
    inmobiEntry.replace(inmobiEntry.find("\"tag\""), 5, "\"77\"");
    ads.configure("base-native_main_ads-json=" +
                  nativeDocument({nativeEntry("house", 3, 30, 300, "h_", "v1"), nativeEntry("smaato", 9, 30, 300, "s_", "v2"),
                                  inmobiEntry}) +
                  "\n");
    // Each network fills exactly once and then has nothing more to offer, which forces the third
    // rotation to fall back on the house ad.
    smaato.script.steps.push_back({adsdk::AdSdkOutcome::fill});
    smaato.script.fallback = {adsdk::AdSdkOutcome::noFill};
    inmobi.script.steps.push_back({adsdk::AdSdkOutcome::fill});
    inmobi.script.fallback = {adsdk::AdSdkOutcome::noFill};
    auto coordinator = NativeAdCoordinator::make(ads.context, partners, ads.settings->nativeMainAdsJSON(), {},
                                                 nativeNetworkAdapters({smaato, mobilefuse, inmobi, admob, pubmatic, pubmaticAccount}));
    ASSERT_TRUE(coordinator);
    coordinator->setHostPaused(false);  // the host placed the view
    coordinator->updateRunningState();
    std::vector<std::string> shown;
    for (int rotation = 0; rotation < 3; ++rotation) {
        // The first second lets the loads finish. After that, 30 seconds is the impression time in
        // each entry, so every further step brings one change of ad.
        ads.rt.advanceBy(rotation == 0 ? 1s : 30s);
        ASSERT_TRUE(coordinator->currentAd()) << rotation;
        shown.push_back(coordinator->currentAd()->adapter()->vendorString());
    }
    // By price per second: Smaato, then InMobi, then (neither network fills again) the house ad.
    EXPECT_EQ(shown, (std::vector<std::string>{"nm_s_v2", "nm_im_v3", "nm_h_v1"}));
    // The three vendors load side by side and their reports interleave, so they are sorted by
    // vendor first. Within one vendor the order is kept, which the check on the first report
    // relies on.
    std::map<std::string, std::vector<std::string>> byVendor;
    for (const auto& report : nativeReports(ads)) {
        const auto colon = report.find(':');
        byVendor[report.substr(0, colon)].push_back(report.substr(colon + 1));
    }
    for (const auto& vendor : shown) {
        const auto& actions = byVendor[vendor];
        EXPECT_EQ(actions.front(), "sdk_first_attempt") << vendor;
        EXPECT_NE(std::find(actions.begin(), actions.end(), "sdk_load"), actions.end()) << vendor;
        EXPECT_NE(std::find(actions.begin(), actions.end(), "use"), actions.end()) << vendor;
        EXPECT_NE(std::find(actions.begin(), actions.end(), "show"), actions.end()) << vendor;
    }
    // The profile says no native ads: the slot stops, its ad stays.
    ads.setProfile("hn=false");
    // The coordinator learns of the changed profile through this notice, so it has to be posted
    // before the state is checked.
    ads.rt.runtime.notificationCenter.post(VCardStanzaHandler::kVCardUpdatedNotification);
    ads.rt.runUntilIdle();
    EXPECT_FALSE(coordinator->running());
    EXPECT_TRUE(coordinator->currentAd());
    // A new module: the host replaces the coordinator; the new one starts empty and hidden.
    ads.setProfile("hn=true");
    ads.configure("base-native_main_ads-json=" + nativeDocument({nativeEntry("house", 1, 10)}) + "\n");
    // A weak pointer watches the old coordinator without keeping it alive.
    std::weak_ptr<NativeAdCoordinator> old = coordinator;
    // The new coordinator is fully made before the assignment lets go of the old one, so for a
    // moment both exist.
    coordinator = NativeAdCoordinator::make(ads.context, partners, ads.settings->nativeMainAdsJSON(), {},
                                            nativeNetworkAdapters({smaato, mobilefuse, inmobi, admob, pubmatic, pubmaticAccount}));
    ASSERT_TRUE(coordinator);
    // Shows that nothing else, such as an observer, an adapter or a shown ad, still holds the
    // replaced coordinator.
    EXPECT_TRUE(old.expired());
    EXPECT_FALSE(coordinator->currentAd());
    // The slot stays hidden until an ad is there to fill it, so replacing the coordinator does not
    // leave an empty strip on screen.
    EXPECT_TRUE(coordinator->viewController()->view()->isHidden());
    EXPECT_EQ(coordinator->adapters().size(), 1u);
}

}  // namespace
}  // namespace qv
