// The native ads as the program wires them, against the local service on loopback: the main
// screen's slot filled from the pushed native document after sign-in and rebuilt for a new one,
// the content feed on the post-call screen, and the ad partner test screen behind the settings'
// remove-ads row on sandbox installs.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <string_view>

#include "ads/AdMediation.h"
#include "ads/banner/BannerAdCoordinator.h"
#include "ads/banner/BannerAdViewManager.h"
#include "ads/consent/AppTrackingManager.h"
#include "ads/configurator/SelectAdAdaptersTableViewController.h"
#include "ads/feed/TaboolaManager.h"
#include "ads/interstitial/InterstitialAdCoordinator.h"
#include "ads/native/NativeAdCoordinator.h"
#include "ads/native/NativeAdHousePartnerAdapter.h"
#include "ads/native/NativeAdNetworkAdapters.h"
#include "apps/quenvora/AppDelegate.h"
#include "calls/RTPCall.h"
#include "calls/RTPCallStanzaHandler.h"
#include "calls/screens/InCallViewController.h"
#include "calls/screens/PostCallActionsViewController.h"
#include "session/ChatUniverse.h"
#include "session/CommKitMultiplexor.h"
#include "foundation/views/testing/ScreenPicture.h"
#include "platform/LocationManager.h"
#include "platform/adsdk/NativeSdk.h"
#include "platform/ui/Driver.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/ScrollView.h"
#include "platform/ui/TableView.h"
#include "platform/ui/Window.h"
#include "purchases/screens/SettingsBaseSubscriptionViewController.h"
#include "settings/screens/SettingsViewController.h"
#include "shell/App.h"
#include "shell/FlowManager.h"
#include "shell/LocationHelper.h"
#include "shell/MasterViewController.h"
#include "shell/SplitViewControllerDelegate.h"
#include "tools/LocalAds.h"
#include "tools/LocalNativeAds.h"
#include "tools/LocalProfile.h"
#include "apps/quenvora/testing/LaunchedAppFixture.h"

namespace qv {
namespace {

using namespace std::chrono_literals;
namespace ui = platform::ui;

// How many colours the picture of `window` has where `view` shows on it (the part inside the
// window): one or two mean the view's area is blank.
std::size_t coloursIn(const platform::Image& picture, platform::ui::View& window, platform::ui::View& view) {
    const double scale = picture.width() / window.bounds().width;
    const auto box = view.convertRectTo(view.bounds(), nullptr);
    std::set<uint32_t> colours;
    for (double y = std::max(0.0, box.y); y < box.y + box.height && y * scale < picture.height(); y += 1) {
        for (double x = std::max(0.0, box.x); x < box.x + box.width && x * scale < picture.width(); x += 1) {
            const uint8_t* p = picture.pixelAt(static_cast<uint32_t>(x * scale), static_cast<uint32_t>(y * scale));
            colours.insert((uint32_t(p[0]) << 16) | (uint32_t(p[1]) << 8) | p[2]);
        }
    }
    return colours.size();
}

std::string houseDocument(const std::string& prefix) {
    return R"({"mediator_prefix": ")" + prefix +
           R"(", "adapters": [{"partner_id": "house", "log_prefix": "h_", "ad_units": [)"
           R"({"form_factor": "all", "enabled": true, "cycle_time": 30, "ecpm": 0.3, "tag_id": "", "expiration_time": 300, "vendor_tag": "own"}]}]})";
}

class AppDelegateNativeTest : public testing::LaunchedAppFixture {
protected:
    AppDelegateNativeTest() : LaunchedAppFixture("app-native") {}

    void SetUp() override {
        LaunchedAppFixture::SetUp();
        natives = std::make_shared<LocalNativeAds>(LocalNativeAds::Script{houseDocument("nm_")});
        service->addFeature(natives);
        ads = LocalAds::start(rt.loop.context(), certificates->certFile(), certificates->keyFile(), {});
        ASSERT_TRUE(ads);
        service->addFeature(ads);
    }
    void TearDown() override {
        LaunchedAppFixture::TearDown();
        ads.reset();
    }

    // The slot's view is in the main screen and shows an ad.
    bool slotShowsAnAd() const {
        auto screen = mainScreen();
        auto coordinator = delegate->nativeAdCoordinator();
        if (!screen || !coordinator || !coordinator->currentAd() || !screen->showsNativeAd()) return false;
        auto view = coordinator->viewController()->view();
        return !view->isHidden() && view->window() != nullptr;
    }

    std::shared_ptr<LocalNativeAds> natives;
    std::shared_ptr<LocalAds> ads;
};

TEST_F(AppDelegateNativeTest, TheMainScreenShowsTheNativeAdAfterSignInAndRebuildsItForANewModule) {
    ASSERT_NO_FATAL_FAILURE(signInToMainScreen());

    ASSERT_TRUE(waitWhileTimePasses([&] { return slotShowsAnAd(); }));
    auto first = delegate->nativeAdCoordinator();
    EXPECT_TRUE(first->running());
    EXPECT_EQ(first->mediatorPrefix(), "nm_");
    EXPECT_TRUE(std::dynamic_pointer_cast<NativeAdHouse>(first->currentAd()));
    ASSERT_TRUE(waitFor([&] { return natives->reportsOf("show", "nm_h_own") >= 1; }));
    EXPECT_GE(natives->reportsOf("use", "nm_h_own"), 1u);
    // The slot sits directly above the tab's content, the house offer readable in it.
    EXPECT_TRUE(driver().exists(NativeAdHouse::kTitle));
    auto window = delegate->shell().mainWindow();
    ASSERT_TRUE(window);
    const auto picture = qv::testing::screenPicture(*window, "native-slot-main-screen");
    {
        // Drawn: the offer's title has its letters in the picture, not one flat colour.
        auto title = driver().find(NativeAdHouse::kTitle);
        ASSERT_TRUE(title);
        EXPECT_GT(coloursIn(picture, *window, *title), 2u) << "the title's area is blank";
    }

    // A new line-up from the service: the screen replaces the slot's coordinator and shows it again.
    natives->script.document = houseDocument("n2_");
    natives->push(*service->connection());
    ASSERT_TRUE(waitWhileTimePasses([&] {
        auto now = delegate->nativeAdCoordinator();
        return now && now != first && now->mediatorPrefix() == "n2_" && slotShowsAnAd();
    }));
    ASSERT_TRUE(waitFor([&] { return natives->reportsOf("show", "n2_h_own") >= 1; }));
}

// The house ad's offer is the app's own link: a finger on it opens the ad-removal offer inside
// the app, and nothing is opened outside.
TEST_F(AppDelegateNativeTest, TappingTheHouseNativeAdOpensTheAdRemovalOffer) {
    ASSERT_NO_FATAL_FAILURE(signInToMainScreen());
    ASSERT_TRUE(waitWhileTimePasses([&] { return slotShowsAnAd() && driver().exists(NativeAdHouse::kTitle); }));
    const auto outside = application->openedURLs().size();
    ASSERT_TRUE(driver().tap(NativeAdHouse::kTitle)) << driver().lastError();
    std::shared_ptr<ui::ViewController> offer;
    ASSERT_TRUE(waitWhileTimePasses([&] {
        offer = visibleDetail();
        return std::dynamic_pointer_cast<SettingsNoAdsViewController>(offer) != nullptr;
    })) << (offer ? offer->typeName() : "no detail");
    EXPECT_EQ(offer->title(), "Remove Ads");
    EXPECT_EQ(application->openedURLs().size(), outside);
}

TEST_F(AppDelegateNativeTest, TheSlotMediatesTheProgramsNativeNetworksBesideTheHouseAd) {
    natives->script.document =
        R"({"mediator_prefix": "nm_", "adapters": [)"
        R"({"partner_id": "house", "log_prefix": "h_", "ad_units": [{"form_factor": "all", "enabled": true, "cycle_time": 30,)"
        R"( "ecpm": 0.3, "tag_id": "", "expiration_time": 300, "vendor_tag": "own"}]},)"
        R"({"partner_id": "smaato", "log_prefix": "s_", "ad_units": [{"form_factor": "all", "enabled": true, "cycle_time": 30,)"
        R"( "ecpm": 0.5, "tag_id": "sm-1", "expiration_time": 300, "vendor_tag": "sm"}]}]})";
    ASSERT_NO_FATAL_FAILURE(signInPhoneAndSender());
    ASSERT_TRUE(waitWhileTimePasses([&] { return delegate->nativeAdCoordinator() != nullptr; }));
    const auto& adapters = delegate->nativeAdCoordinator()->adapters();
    ASSERT_EQ(adapters.size(), 2U);  // without the program's networks only the house ad is made
    EXPECT_EQ(std::count_if(adapters.begin(), adapters.end(),
                            [](const auto& adapter) { return std::dynamic_pointer_cast<NativeAdNetworkPartnerAdapter>(adapter) != nullptr; }),
              1);
}

// Launched without naming an account, the app asks PubMatic for its native ads under its own
// publisher and profile ids, the ones its banners use; the network set up by its banner side.
TEST_F(AppDelegateNativeTest, TheSlotAsksPubmaticUnderTheAppsOwnAccount) {
    service->setHandler(LocalService::kAuthorizationCallType, [](LocalService::Connection& connection, int16_t, const Bytes&) {
        connection.pushConfiguration(
            "banner_ads", "1",
            R"(base-banner_ads-json={"adConfigs": [{"partnerID": "pubmatic", "ecpm": "1", "cycle_time": 10,)"
            R"( "tag_id": "pm-banner", "app_key": "1165", "log_vendor": "pm_banner", "cooldown": 1, "valid_placements": ["~middle"]}]})"
            "\nbanner.ad.supported.adapters=pubmatic\n");
    });
    natives->script.document =
        R"({"mediator_prefix": "nm_", "adapters": [)"
        R"({"partner_id": "pubmatic", "log_prefix": "p_", "ad_units": [{"form_factor": "all", "enabled": true, "cycle_time": 30,)"
        R"( "ecpm": 0.5, "tag_id": "pm-native", "expiration_time": 300, "vendor_tag": "pm"}]}]})";
    ASSERT_NO_FATAL_FAILURE(signInToMainScreen());
    std::shared_ptr<platform::adsdk::NativeSdkAd> asked;
    ASSERT_TRUE(waitWhileTimePasses([&] {
        auto coordinator = delegate->nativeAdCoordinator();
        if (!coordinator) return false;
        for (const auto& adapter : coordinator->adapters()) {
            auto network = std::dynamic_pointer_cast<NativeAdNetworkPartnerAdapter>(adapter);
            if (network && network->partnerID() == AdPartnerID::pubmatic && network->activeAd()) asked = network->activeAd();
        }
        return asked != nullptr;
    }));
    const auto loaders = asked->network().script.recordsOf("makeLoader");
    ASSERT_EQ(loaders.size(), 1U);
    EXPECT_EQ(loaders[0].passed.at("unit"), "pm-native");
    EXPECT_EQ(loaders[0].passed.at("publisher"), "160361");
    EXPECT_EQ(loaders[0].passed.at("profile"), "1165");
}

// The ad side's location reports carry the fix the app's location helper keeps, written when the
// ad stream becomes ready, and only while the user allows tracking.
TEST_F(AppDelegateNativeTest, AdLocationReportsTakeTheAppsFixOnlyWhileTrackingIsAllowed) {
    ASSERT_NO_FATAL_FAILURE(signInPhoneAndSender());
    auto& manager = delegate->locationManager();
    manager.userAnswers(platform::LocationAuthorization::authorizedWhenInUse);
    rt.advanceBy(100ms);
    delegate->location().currentLocationWithCompletion([](auto&&...) {});
    platform::Location fix;
    fix.latitude = 40.75;
    fix.longitude = -73.5;
    fix.horizontalAccuracy = 8;
    fix.verticalAccuracy = 4;
    ASSERT_TRUE(manager.deliver({fix}));
    ASSERT_TRUE(delegate->location().location());
    const auto locs = [&] {
        return std::count_if(ads->streamReports.begin(), ads->streamReports.end(), [](const auto& report) { return report.name == "loc"; });
    };
    const auto reconnect = [&] {
        delegate->app().hub()->multiplexor()->restart();
        rt.advanceBy(1s);
        ASSERT_TRUE(waitFor([&] { return ready(delegate->app()); }));
        rt.advanceBy(1s);
        ASSERT_TRUE(waitFor([&] { return ready(delegate->app()); }));
    };
    using Status = TrackingPersmissionStatus;
    struct Case {
        Status status;
        long locs;  // "loc" reports written so far
    };
    for (const Case& c : {Case{Status::notDetermined, 0}, Case{Status::denied, 0}, Case{Status::authorized, 1}}) {
        SCOPED_TRACE(static_cast<int>(c.status));
        // The app reads the permission as its tracking manager last found it.
        ASSERT_TRUE(delegate->trackingManager());
        delegate->trackingManager()->setStatus(c.status);
        EXPECT_EQ(delegate->app().ads()->context().trackingAllowed(), c.status == Status::authorized);
        ASSERT_NO_FATAL_FAILURE(reconnect());
        if (c.locs > 0) {
            ASSERT_TRUE(waitWhileTimePasses([&] { return locs() >= c.locs; }));
        }
        EXPECT_EQ(locs(), c.locs);
    }
    const auto loc = std::find_if(ads->streamReports.begin(), ads->streamReports.end(), [](const auto& report) { return report.name == "loc"; });
    ASSERT_NE(loc, ads->streamReports.end());
    EXPECT_NE(loc->xml.find(">40.75"), std::string::npos) << loc->xml;
    EXPECT_NE(loc->xml.find(">-73.5"), std::string::npos) << loc->xml;
}

TEST_F(AppDelegateNativeTest, ThePostCallScreenCarriesTheContentFeedAndHidesTheMainScreensBanner) {
    ASSERT_NO_FATAL_FAILURE(signInWithCallsThroughARelay());
    // Banners started with the sign-in, and with them the feed's network, before any post-call screen.
    const auto* feedNetwork = delegate->postCallFeedNetwork();
    ASSERT_TRUE(feedNetwork);
    EXPECT_EQ(feedNetwork->initializations, 1);
    EXPECT_EQ(feedNetwork->publisherName, TaboolaManager::Settings().publisherName);
    // A call the phone takes and the caller ends after a few seconds.
    senderApp->calls().manager().makeCall(senderApp->hub()->findOrCreateEndpointForString(numberOf(delegate->app())));
    auto inCall = [&] {
        auto root = delegate->shell().rootViewController();
        return root ? std::dynamic_pointer_cast<InCallViewController>(root->presentedViewController()) : nullptr;
    };
    ASSERT_TRUE(waitWhileTimePasses([&] { return inCall() && inCall()->screenMode() == 1; }));
    auto call = inCall()->call();
    ASSERT_TRUE(driver().tap("call.accept"));
    ASSERT_TRUE(waitWhileTimePasses([&] { return call->state() == RTPCallState::established; }));
    // The reports of `action` from the `from`-th on whose `key` is `value`.
    auto reports = [&](std::size_t from, const char* key, std::string_view value, const char* action) {
        std::size_t count = 0;
        for (std::size_t i = from; i < ads->streamReports.size(); ++i) {
            const auto& report = ads->streamReports[i];
            if (report.attribute(key) == value && report.attribute("action_type") == action) ++count;
        }
        return count;
    };
    // Nine seconds in the call: the house banner (3 s on screen each) turns over three times, each
    // new banner taken, loaded and seen once in the in-call slot. The call is established at any
    // point of a banner's time, so the one taken before may be seen, and the next one loaded, in
    // those seconds: each banner is followed by its request id through all its reports.
    struct Banner {
        std::size_t uses = 0, loads = 0, impressions = 0;
        bool takenInCall = false;  // taken for the in-call slot in the nine seconds
        bool seenInCall = false;   // seen in the in-call slot in the nine seconds
    };
    const std::size_t inCallFrom = ads->streamReports.size();
    auto banners = [&] {
        std::map<std::string, Banner> byRequest;
        for (std::size_t i = 0; i < ads->streamReports.size(); ++i) {
            const auto& report = ads->streamReports[i];
            if (report.attribute("request_uuid").empty()) continue;
            auto& banner = byRequest[report.attribute("request_uuid")];
            const auto action = report.attribute("action_type");
            const bool inCallWindow = i >= inCallFrom && report.attribute("placement") == "in-call";
            if (action == "use") {
                ++banner.uses;
                banner.takenInCall = banner.takenInCall || inCallWindow;
            } else if (action == "sdk_load") {
                ++banner.loads;
            } else if (action == "impression_complete") {
                ++banner.impressions;
                banner.seenInCall = banner.seenInCall || inCallWindow;
            }
        }
        return byRequest;
    };
    auto listing = [&] {
        std::string text;
        for (std::size_t i = 0; i < ads->streamReports.size(); ++i) {
            const auto& report = ads->streamReports[i];
            if (i == inCallFrom) text += "-- in the call --\n";
            text += report.attribute("action_type") + " " + report.attribute("placement") + " " + report.attribute("request_uuid") + "\n";
        }
        return text;
    };
    rt.advanceBy(9s);
    ASSERT_TRUE(waitFor([&] {
        const auto now = banners();
        return std::count_if(now.begin(), now.end(), [](const auto& entry) {
                   return entry.second.takenInCall && entry.second.seenInCall;
               }) >= 3;
    })) << listing();
    std::size_t taken = 0;
    for (const auto& [request, banner] : banners()) {
        SCOPED_TRACE(request);
        if (banner.takenInCall) {
            ++taken;
            EXPECT_EQ(banner.uses, 1u);
            EXPECT_EQ(banner.loads, 1u);
            EXPECT_TRUE(banner.seenInCall);
        }
        // A banner seen in the slot was taken once, whenever that was; none is seen twice.
        if (banner.seenInCall) {
            EXPECT_EQ(banner.uses, 1u);
        }
        EXPECT_LE(banner.impressions, 1u);
    }
    EXPECT_EQ(taken, 3u) << listing();
    // In the call the banner slot is as high as an in-call banner, so the banner in it is seen.
    ASSERT_TRUE(inCall());
    auto bannerSlot = inCall()->adBannerHolderView();
    ASSERT_TRUE(bannerSlot);
    inCall()->view()->layoutIfNeeded();
    EXPECT_EQ(bannerSlot->frame().height, 50);
    auto handler = senderApp->calls().engine().callStanzaHandler();
    ASSERT_TRUE(handler && !handler->allCalls().empty());
    senderApp->calls().manager().endCall(handler->allCalls().front());

    std::shared_ptr<PostCallActionsViewController> actions;
    ASSERT_TRUE(waitWhileTimePasses([&] {
        auto root = delegate->shell().rootViewController();
        actions = root ? std::dynamic_pointer_cast<PostCallActionsViewController>(root->presentedViewController()) : nullptr;
        return actions != nullptr;
    }));
    const std::size_t postCallFrom = ads->streamReports.size();
    // The feed unit fills the screen's recommendation view, inside its scroll view.
    auto* feed = delegate->postCallFeed();
    ASSERT_TRUE(feed);
    EXPECT_EQ(delegate->postCallFeedNetwork(), feedNetwork);
    auto unit = feed->feedUnit();
    ASSERT_TRUE(unit);
    auto holder = unit->superview();
    ASSERT_TRUE(holder);
    EXPECT_TRUE(std::dynamic_pointer_cast<ui::ScrollView>(holder->superview()));
    EXPECT_EQ(feed->classicPage()->scrollView.lock(), holder->superview());
    EXPECT_EQ(unit->fetches(), 1);
    auto feedReports = [&](const char* action) { return reports(0, "vendor", TaboolaLogger::kVendor, action); };
    // The network's own answer fills it: the screen shows its stories where a person sees them.
    ASSERT_TRUE(waitWhileTimePasses([&] { return feedReports("sdk_load") == 1; }));
    EXPECT_EQ(feedReports("sdk_first_attempt"), 1u);
    auto drive = driver();
    EXPECT_TRUE(drive.find("Recommended story 1"));
    EXPECT_TRUE(drive.canTouch(unit)) << drive.lastError();
    const auto picture = qv::testing::screenPicture(*delegate->shell().mainWindow(), "native-postcall-feed");
    EXPECT_GT(coloursIn(picture, *delegate->shell().mainWindow(), *unit), 2u) << "the feed's area is blank";
    // A later resize is reported too.
    unit->deliverResize(640);
    EXPECT_TRUE(waitFor([&] { return feedReports("sdk_load") == 2; }));

    // The post-call screen covers the main screen's banner: banners still turn over there, but
    // none is seen until the screen closes.
    auto tabReports = [&](const char* action) { return reports(postCallFrom, "placement", "bottom-only", action); };
    rt.advanceBy(7s);
    ASSERT_TRUE(waitFor([&] { return tabReports("use") >= 2; }));
    EXPECT_EQ(tabReports("impression_complete"), 0u);
    ASSERT_TRUE(driver().tap("postcall.close"));
    ASSERT_TRUE(waitWhileTimePasses([&] { return tabReports("impression_complete") == 1; }));
    EXPECT_EQ(delegate->shell().rootViewController()->presentedViewController(), nullptr);
}

TEST_F(AppDelegateNativeTest, OnASandboxInstallAFiveSecondPressOnTheRemoveAdsRowOpensThePartnerScreen) {
    // A profile without ads: the settings offer the remove-ads row.
    LocalProfile::Script adFree;
    adFree.attributes->set("hr", "false");
    adFree.attributes->set("hn", "false");
    service->addFeature(std::make_shared<LocalProfile>(adFree));
    for (const bool sandboxed : {false, true}) {
        SCOPED_TRACE(sandboxed ? "sandbox" : "store install");
        phoneOptions.sandboxed = sandboxed;
        delegate.reset();
        if (!sandboxed) {
            ASSERT_NO_FATAL_FAILURE(signInPhoneAndSender());
        } else {
            ASSERT_NO_FATAL_FAILURE(launchPhone());
            ASSERT_TRUE(waitFor([&] { return ready(delegate->app()); }));
        }
        auto screen = mainScreen();
        ASSERT_TRUE(screen);
        screen->selectTab(MasterViewController::kSettingsTab);
        auto settings = std::dynamic_pointer_cast<SettingsViewController>(screen->contentViewController());
        ASSERT_TRUE(settings);
        ASSERT_TRUE(waitWhileTimePasses([&] { return driver().exists("Remove Ads"); }));
        auto press = [&](double seconds) { return driver().longPress("Remove Ads", seconds); };
        auto configurator = [&]() -> std::shared_ptr<SelectAdAdaptersTableViewController> {
            auto root = delegate->shell().rootViewController();
            auto nav = root ? std::dynamic_pointer_cast<ui::NavigationController>(root->presentedViewController()) : nullptr;
            return nav && !nav->viewControllers().empty()
                       ? std::dynamic_pointer_cast<SelectAdAdaptersTableViewController>(nav->viewControllers().front())
                       : nullptr;
        };
        press(5.2);
        const bool opened = waitWhileTimePasses([&] { return configurator() != nullptr; });
        EXPECT_EQ(opened, sandboxed);
        if (opened) {
            rt.advanceBy(1s);  // the card's entrance
            qv::testing::screenPicture(*delegate->shell().mainWindow(), "native-ad-configurator");
            configurator()->close();
            EXPECT_TRUE(waitWhileTimePasses([&] { return configurator() == nullptr; }));
        }
    }
}

// Partners a tester switched off in the configurator stay off for all three coordinators once the
// app is launched again: the banner and native coordinators make no adapter for them and the
// interstitial waterfall has none to try.
TEST_F(AppDelegateNativeTest, PartnersSwitchedOffInTheConfiguratorAreSkippedByEveryCoordinatorAfterARelaunch) {
    ads->script.supportedPartners = "internal_vormelian_house_banners,admob,smaato,tappx,inmobi";
    ads->script.bannerDocument =
        R"({"adConfigs": [)"
        R"({"partnerID": "admob", "ecpm": "4", "cycle_time": 10, "tag_id": "am", "log_vendor": "b_admob", "valid_placements": ["~middle"]},)"
        R"({"partnerID": "smaato", "ecpm": "3", "cycle_time": 10, "tag_id": "sm", "log_vendor": "b_smaato", "valid_placements": ["~middle"]},)"
        R"({"partnerID": "tappx", "ecpm": "2", "cycle_time": 10, "tag_id": "tx", "log_vendor": "b_tappx", "valid_placements": ["~middle"]},)"
        R"({"partnerID": "inmobi", "ecpm": "1", "cycle_time": 10, "tag_id": "im", "log_vendor": "b_inmobi", "valid_placements": ["~middle"]},)"
        R"({"partnerID": "house", "ecpm": "0.0005", "cycle_time": 3, "tag_id": "h", "log_vendor": "b_house", "valid_placements": ["~middle"]}]})";
    ads->script.interstitialDocument =
        R"({"triggerEvents": [{"event": "chat_exit", "counter": 3, "prewarmCounter": 2}], "units": [)"
        R"({"partnerID": "admob", "unitID": "am-i", "cpm": 3, "enabled": true, "logVendor": "i_admob"},)"
        R"({"partnerID": "tappx", "unitID": "tx-i", "cpm": 2, "enabled": true, "logVendor": "i_tappx"},)"
        R"({"partnerID": "inmobi", "unitID": "im-i", "cpm": 1, "enabled": true, "logVendor": "i_inmobi"}]})";
    const auto nativeUnit = [](const char* partner, const char* tag) {
        return std::string(R"({"partner_id": ")") + partner + R"(", "log_prefix": "n_", "ad_units": [{"form_factor": "all",)" +
               R"( "enabled": true, "cycle_time": 30, "ecpm": 0.5, "tag_id": ")" + tag +
               R"(", "expiration_time": 300, "vendor_tag": ")" + tag + R"("}]})";
    };
    natives->script.document = R"({"mediator_prefix": "nm_", "adapters": [)" + nativeUnit("house", "") + "," +
                               nativeUnit("smaato", "sm") + "," + nativeUnit("admob", "am") + "," +
                               nativeUnit("inmobi", "im") + "]}";

    // What each coordinator of the running app made adapters for.
    const auto partnersOf = [this] {
        std::map<std::string, std::set<AdPartnerID>> made;
        auto mediation = delegate->app().ads();
        auto banners = mediation ? mediation->viewManager()->coordinator() : nullptr;
        if (banners) {
            for (const auto& [partner, adapter] : banners->adapters()) made["banner"].insert(partner);
            if (auto interstitials = banners->interstitialCoordinator()) {
                for (const auto& adapter : interstitials->adapters()) made["interstitial"].insert(adapter->partner());
            }
        }
        if (auto native = delegate->nativeAdCoordinator()) {
            for (const auto& adapter : native->adapters()) made["native"].insert(adapter->partnerID());
        }
        return made;
    };
    using Made = std::map<std::string, std::set<AdPartnerID>>;
    const auto everyCoordinator = [&](const Made& made) {
        return made.size() == 3 && !made.at("interstitial").empty();
    };
    phoneOptions.sandboxed = true;
    ASSERT_NO_FATAL_FAILURE(signInToMainScreen());
    ASSERT_TRUE(waitWhileTimePasses([&] { return everyCoordinator(partnersOf()); }));
    EXPECT_EQ(partnersOf(),
              (Made{{"banner", {AdPartnerID::house, AdPartnerID::admob, AdPartnerID::smaato, AdPartnerID::tappx, AdPartnerID::inmobi}},
                    {"interstitial", {AdPartnerID::admob, AdPartnerID::tappx, AdPartnerID::inmobi}},
                    {"native", {AdPartnerID::house, AdPartnerID::smaato, AdPartnerID::admob, AdPartnerID::inmobi}}}));

    // The settings offer the remove-ads row, behind which the configurator sits, to an ad-free
    // profile: the next launch gets one. The tester switches AdMob, Smaato and Tappx off and taps Done.
    LocalProfile::Script adFree;
    adFree.attributes->set("hr", "false");
    adFree.attributes->set("hn", "false");
    auto profile = std::make_shared<LocalProfile>(adFree);
    service->addFeature(profile);
    delegate.reset();
    ASSERT_NO_FATAL_FAILURE(launchPhone());
    ASSERT_TRUE(waitFor([&] { return ready(delegate->app()); }));
    auto screen = mainScreen();
    ASSERT_TRUE(screen);
    screen->selectTab(MasterViewController::kSettingsTab);
    ASSERT_TRUE(waitWhileTimePasses([&] { return driver().exists("Remove Ads"); }));
    driver().longPress("Remove Ads", 5.2);
    ASSERT_TRUE(waitWhileTimePasses([&] { return driver().exists("adPartners.table"); }));
    rt.advanceBy(1s);  // the card's entrance
    for (const char* row : {"adPartners.row.admob", "adPartners.row.smaato", "adPartners.row.tappx"}) {
        ASSERT_TRUE(driver().tap(row)) << row;
    }
    ASSERT_TRUE(driver().tap("Done"));
    ASSERT_TRUE(waitWhileTimePasses([&] { return !driver().exists("adPartners.table"); }));
    EXPECT_EQ(delegate->app().state().disabledAdPartners(), (std::set<std::string>{"admob", "smaato", "tappx"}));

    // Launched again with ads.
    profile->script.attributes->set("hr", "true");
    profile->script.attributes->set("hn", "true");
    delegate.reset();
    ASSERT_NO_FATAL_FAILURE(launchPhone());
    ASSERT_TRUE(waitWhileTimePasses([&] { return ready(delegate->app()) && everyCoordinator(partnersOf()); }));
    EXPECT_EQ(partnersOf(), (Made{{"banner", {AdPartnerID::house, AdPartnerID::inmobi}},
                                  {"interstitial", {AdPartnerID::inmobi}},
                                  {"native", {AdPartnerID::house, AdPartnerID::inmobi}}}));
}

}  // namespace
}  // namespace qv
