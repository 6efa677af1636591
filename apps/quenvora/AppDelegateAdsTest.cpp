// The app's interstitials as the program wires them: the service pushes a banner configuration
// naming Tappx (whose banner side sets its network up) and an interstitial configuration, and
// chat exits reaching the counter put a full-screen ad page over the app, which the user closes;
// a free number burn shows one before it burns.
#include "apps/quenvora/AppDelegate.h"

#include <gtest/gtest.h>

#include "ads/AdMediation.h"
#include "ads/banner/BannerAdNetworkAdapters.h"
#include "ads/banner/BannerAdViewManager.h"
#include "ads/testing/DrawnTestAd.h"
#include "calls/RTPCall.h"
#include "calls/screens/InCallViewController.h"
#include "platform/ui/LayoutEngine.h"
#include "tools/LocalCalls.h"
#include "account/screens/SettingsBurnNumberViewController.h"
#include "ads/interstitial/InterstitialAdCoordinator.h"
#include "foundation/views/ToasterView.h"
#include "foundation/views/testing/ScreenPicture.h"
#include "platform/ui/Button.h"
#include "platform/ui/Driver.h"
#include "platform/ui/Window.h"
#include "shell/App.h"
#include "shell/FlowManager.h"
#include "tools/LocalProfile.h"
#include "tools/LocalRegistration.h"
#include "tools/LocalService.h"
#include "apps/quenvora/testing/LaunchedAppFixture.h"

namespace qv {
namespace {

namespace ui = platform::ui;

constexpr const char* kBanners =
    R"({"adConfigs": [{"partnerID": "tappx", "ecpm": "1", "cycle_time": 10, "tag_id": "tx-banner",)"
    R"( "log_vendor": "tappx_banner", "cooldown": 1, "valid_placements": ["~middle"]}]})";
constexpr const char* kInterstitials =
    R"({"triggerEvents": [{"event": "chat_exit", "counter": 3, "prewarmCounter": 2}],)"
    R"( "units": [{"partnerID": "tappx", "unitID": "tx-1", "cpm": 2, "enabled": true, "logVendor": "tappx_inter"}]})";

class AppDelegateAdsTest : public testing::LaunchedAppFixture {
protected:
    AppDelegateAdsTest() : LaunchedAppFixture("app-delegate-ads") { waitStep = std::chrono::milliseconds(50); }

    void pushAdConfiguration(std::string banners = kBanners, std::string supported = "tappx",
                             std::string interstitials = kInterstitials) {
        service->setHandler(LocalService::kAuthorizationCallType,
                            [banners, supported, interstitials](LocalService::Connection& connection, int16_t, const Bytes&) {
            connection.pushConfiguration("banner_ads", "1",
                                         "base-banner_ads-json=" + banners + "\nbanner.ad.supported.adapters=" + supported + "\n");
            connection.pushConfiguration("interstitial_ads", "1", "base-interstitial_ads-json=" + interstitials + "\n");
        });
    }
    std::shared_ptr<InterstitialAdCoordinator> interstitials() {
        auto ads = delegate->app().ads();
        auto banners = ads ? ads->viewManager()->coordinator() : nullptr;
        return banners ? banners->interstitialCoordinator() : nullptr;
    }
    // The topmost of the screens presented over the root.
    std::shared_ptr<ui::ViewController> topPresented() const {
        auto top = presented();
        while (top && top->presentedViewController()) top = top->presentedViewController();
        return top;
    }
};

TEST_F(AppDelegateAdsTest, ChatExitsReachingTheCounterShowAnInterstitialTheUserCloses) {
    pushAdConfiguration();
    ASSERT_NO_FATAL_FAILURE(signInToMainScreen());
    // The configuration taken: Tappx's banner side made and its network ready, its unit known.
    ASSERT_TRUE(waitWhileTimePasses([&] {
        auto coordinator = interstitials();
        return coordinator && coordinator->adUnits().size() == 1 && delegate->app().ads()->partners().isInitialized(AdPartnerID::tappx);
    }));
    // The count may start past zero: leaving a conversation during the launches counts too, and
    // the count is kept across launches. Exits one by one until the prewarm starts a load...
    auto& center = delegate->app().ads()->context().runtime().notificationCenter;
    for (int exits = 0; exits < 3 && interstitials()->availableAds().empty(); ++exits) {
        InterstitialAdCoordinator::fireEventWithName(center, "chat_exit");
        waitWhileTimePasses([&] { return !interstitials()->availableAds().empty(); });
    }
    ASSERT_EQ(interstitials()->availableAds().size(), 1U) << interstitials()->events().front().currentCounter;
    EXPECT_EQ(topPresented(), nullptr);
    // ...then until the counter shows the ad loaded.
    for (int exits = 0; exits < 3 && !topPresented(); ++exits) {
        InterstitialAdCoordinator::fireEventWithName(center, "chat_exit");
        waitWhileTimePasses([&] { return topPresented() != nullptr; });
    }
    ASSERT_TRUE(topPresented() && topPresented()->title() == "Advertisement");
    EXPECT_TRUE(driver().exists("Tappx test ad"));  // the page shows the network's creative
    // Close reads over the ad, whatever its colours, on a small phone and on a pad either way up.
    auto window = delegate->shell().mainWindow();
    struct Size {
        const char* name;
        ui::Size size;
    };
    const Size sizes[] = {{"", window->bounds().size()},
                          {"-320x568", {320, 568}},
                          {"-pad", {1024, 1366}},
                          {"-pad-landscape", {1366, 1024}}};
    for (const auto& [name, size] : sizes) {
        window->resize(size);
        const auto picture = qv::testing::screenPicture(*window, std::string("app-interstitial") + name);
        auto drive = driver();
        auto close = drive.find("Close ad");
        ASSERT_TRUE(close) << name;
        EXPECT_GE(qv::testing::contrastWithin(picture, *window, *close), 4.5) << name;
        EXPECT_TRUE(drive.canTouch(close)) << name << " " << drive.lastError();
    }
    window->resize(sizes[0].size);
    EXPECT_TRUE(interstitials()->availableAds().empty());
    ASSERT_TRUE(driver().tap("Close ad"));
    EXPECT_TRUE(waitWhileTimePasses([&] { return topPresented() == nullptr; }));
}

// A free number burn as the app wires it: the burn screen loads an interstitial (MobileFuse's,
// its network set up by its banner side), shows it over the app with the developer label inside
// the ad, and burns the number once the user has closed it.
TEST_F(AppDelegateAdsTest, AFreeBurnShowsAnInterstitialThenBurnsTheNumber) {
    auto profile = std::make_shared<LocalProfile>();
    auto registration = std::make_shared<LocalRegistration>(ServiceNamespaces{}, profile);
    service->addFeature(registration);
    pushAdConfiguration(R"({"adConfigs": [{"partnerID": "mobilefuse", "ecpm": "1", "cycle_time": 10, "tag_id": "mf-banner",)"
                        R"( "log_vendor": "mf_banner", "cooldown": 1, "valid_placements": ["~middle"]}]})",
                        "mobilefuse",
                        R"({"triggerEvents": [{"event": "chat_exit", "counter": 30}], "units": [{"partnerID": "mobilefuse",)"
                        R"( "unitID": "mf-1", "cpm": 2.5, "enabled": true, "logVendor": "mf_inter"}]})");
    ASSERT_NO_FATAL_FAILURE(signInToMainScreen());
    delegate->app().state().setSecretSetting("adLabels", "ON");
    ASSERT_TRUE(waitWhileTimePasses([&] {
        auto coordinator = interstitials();
        return coordinator && coordinator->adUnits().size() == 1 &&
               delegate->app().ads()->partners().isInitialized(AdPartnerID::mobilefuse);
    }));
    // The service now grants a free burn on the same account.
    const auto current = delegate->app().hub()->account()->vCardInfo();
    ASSERT_TRUE(current && !current->phoneNumber().empty());
    ZRStanza::Attributes attributes = current->rawStanza()->attributes();
    attributes.set("brn-free", "true");
    profile->script.attributes = attributes;
    profile->push(*service->connection());
    ASSERT_TRUE(waitWhileTimePasses([&] { return delegate->app().hub()->account()->vCardInfo()->hasFreeBurns(); }));

    ASSERT_TRUE(driver().tap("Settings"));
    ASSERT_TRUE(waitWhileTimePasses([&] { return driver().exists("settings.row.1"); }));
    ASSERT_TRUE(driver().tap("settings.row.1")) << driver().lastError();
    ASSERT_TRUE(waitWhileTimePasses([&] { return driver().exists("burn.button"); }));
    ASSERT_TRUE(driver().tap("burn.button")) << driver().lastError();
    ASSERT_TRUE(waitWhileTimePasses([&] { return driver().exists("Burn number"); }));  // the confirmation
    ASSERT_TRUE(driver().tap("Burn now")) << driver().lastError();

    // The ad comes up before anything is burnt; its label shows inside the ad after 1.5 s.
    ASSERT_TRUE(waitWhileTimePasses([&] { return topPresented() && topPresented()->title() == "Advertisement"; }));
    EXPECT_TRUE(registration->requests.empty());
    const auto page = topPresented();
    auto adView = driver().find("interstitial ad");
    ASSERT_TRUE(adView);
    ASSERT_TRUE(waitWhileTimePasses([&] {
        return std::any_of(adView->subviews().begin(), adView->subviews().end(),
                           [](const auto& view) { return std::dynamic_pointer_cast<ToasterView>(view) != nullptr; });
    }));
    driver().settle();
    qv::testing::screenPicture(*page->view(), "app-free-burn-interstitial");
    EXPECT_TRUE(driver().exists("MobileFuse test ad"));
    auto toast = std::dynamic_pointer_cast<ToasterView>(adView->subviews().back());
    ASSERT_TRUE(toast);
    EXPECT_EQ(toast->subtitleLabel()->text(), "MobileFuse Interstitial");
    EXPECT_EQ(toast->bodyLabel()->text(), "mf_inter, CPM: 2.5");

    // Closed: the number is burnt.
    ASSERT_TRUE(driver().tap("Close ad")) << driver().lastError();
    ASSERT_TRUE(waitWhileTimePasses([&] {
        return !registration->requests.empty() && delegate->app().hub()->account()->vCardInfo()->phoneNumber().empty();
    }));
    // The first request after the ad; the number choice that follows asks for numbers.
    EXPECT_EQ(registration->requests.front()->name(), "revoke-number");
    std::vector<std::string> burnEvents;
    for (const auto& event : analytics.events()) {
        if (event.name.starts_with("free_burn_interstitial")) burnEvents.push_back(event.name);
    }
    EXPECT_EQ(burnEvents, (std::vector<std::string>{"free_burn_interstitial_attempt", "free_burn_interstitial_done"}));
}

// A call with ads allowed: the banner moves into the in-call screen's slot, which is as high as
// the banner; once the call is over the screen collapses its slot, and no constraint left over
// from the banner fights that (the layout reports no conflict on the slot).
TEST_F(AppDelegateAdsTest, TheInCallBannerSlotHasOneHeightWithTheBannerAndAfterTheCall) {
    std::vector<std::string> conflicts;
    auto previous = ui::LayoutEngine::setConflictHandler([&](const std::string& message) { conflicts.push_back(message); });
    struct Restore {
        ui::LayoutEngine::ConflictHandler handler;
        ~Restore() { ui::LayoutEngine::setConflictHandler(std::move(handler)); }
    } restore{std::move(previous)};
    pushAdConfiguration();
    auto calls = std::make_shared<LocalCalls>(LocalCalls::Script{});
    service->addFeature(calls);
    for (HeadlessCalls::Options* options : {&phoneOptions.app.calls, &senderCalls}) options->loopback = true;
    ASSERT_NO_FATAL_FAILURE(signInToMainScreen());
    for (HeadlessApp* app : {senderApp.get(), &delegate->app()}) {
        calls->script().numbers[numberOf(*app)] = app->hub()->multiplexor()->mainStream()->jid()->raw();
    }
    auto manager = delegate->app().ads()->viewManager();
    ASSERT_TRUE(waitWhileTimePasses([&] { return manager->currentAd() != nullptr; }));

    delegate->app().calls().manager().makeCall(delegate->app().hub()->findOrCreateEndpointForString(numberOf(*senderApp)));
    std::shared_ptr<InCallViewController> screen;
    ASSERT_TRUE(waitWhileTimePasses([&] {
        screen = std::dynamic_pointer_cast<InCallViewController>(presented());
        return screen && screen->screenMode() == 2 && screen->appearance() == ui::ViewController::Appearance::Appeared;
    }));
    auto slot = screen->adBannerHolderView();
    ASSERT_TRUE(waitWhileTimePasses([&] { return manager->bannerHolderVC().get() == screen.get(); }));
    driver().settle();
    EXPECT_EQ(manager->currentAd()->view()->superview(), slot);
    EXPECT_EQ(slot->frame().height, 50);
    qv::testing::screenPicture(*delegate->shell().mainWindow(), "app-incall-banner");

    ASSERT_TRUE(driver().tap("call.end")) << driver().lastError();
    ASSERT_TRUE(waitWhileTimePasses([&] { return screen->screenMode() == 3; }));
    screen->view()->layoutIfNeeded();
    EXPECT_EQ(slot->frame().height, 0);
    EXPECT_TRUE(waitWhileTimePasses([&] { return presented() != screen; }));
    for (const auto& conflict : conflicts) EXPECT_EQ(conflict.find("call.banner"), std::string::npos) << conflict;
}

// PubMatic's account is the deployment's, given at launch: with it the network is set up from
// the pushed configuration; without it, it never is.
TEST_F(AppDelegateAdsTest, PubmaticIsSetUpWithTheAccountTheProgramIsLaunchedWith) {
    phoneOptions.pubmaticPublisherID = "654321";
    phoneOptions.pubmaticProfileID = 4321;
    phoneOptions.criteoStoreID = "123456789";
    pushAdConfiguration(R"({"adConfigs": [{"partnerID": "pubmatic", "ecpm": "1", "cycle_time": 10, "tag_id": "pm-banner",)"
                        R"( "app_key": "4321", "log_vendor": "pubmatic_banner", "cooldown": 1, "valid_placements": ["~middle"]}]})",
                        "pubmatic");
    ASSERT_NO_FATAL_FAILURE(signInPhoneAndSender());
    EXPECT_TRUE(waitWhileTimePasses([&] { return delegate->app().ads()->partners().isInitialized(AdPartnerID::pubmatic); }));
}

// Each banner network as the program wires it: pushed above the house, its stand-in's fill is
// the banner a person sees at the foot of the main screen, its test ad drawn there.
struct BannerNetworkCase {
    const char* partner;  // the configuration's name, and the stand-in's creative's
    const char* network;  // the name its test ad shows
    std::string extras;   // what the entry carries besides the common fields
};

void PrintTo(const BannerNetworkCase& c, std::ostream* out) { *out << c.partner; }

class AppDelegateBannerNetworksTest : public AppDelegateAdsTest,
                                      public ::testing::WithParamInterface<BannerNetworkCase> {};

TEST_P(AppDelegateBannerNetworksTest, TheNetworkAboveTheHouseShowsItsBannerAtTheFootOfTheMainScreen) {
    const auto& c = GetParam();
    const std::string partner = c.partner;
    pushAdConfiguration(R"({"adConfigs": [{"partnerID": ")" + partner +
                            R"(", "ecpm": "1", "cycle_time": 10, "tag_id": "12", "app_key": "4321", "log_vendor": ")" +
                            partner + R"(_banner", "cooldown": 1, "valid_placements": ["~middle"])" + c.extras + "},"
                            R"( {"partnerID": "house", "ecpm": "0.0005", "cycle_time": 3, "tag_id": "h", "log_vendor": "cm1_house",)"
                            R"( "cooldown": 1, "valid_placements": ["~middle"]}]})",
                        "internal_vormelian_house_banners," + partner);
    ASSERT_NO_FATAL_FAILURE(signInToMainScreen());
    auto main = mainScreen();
    ASSERT_TRUE(main);
    const auto holder = main->adBannerHolderView();
    std::shared_ptr<ui::View> banner;
    ASSERT_TRUE(waitWhileTimePasses([&] {
        banner = driver().find(partner + ".banner");
        return banner && banner->isDescendantOf(*holder);
    })) << "the foot shows " << (holder->subviews().empty() ? "nothing" : holder->subviews().front()->accessibilityIdentifier());
    driver().settle();
    EXPECT_TRUE(driver().canTouch(banner)) << driver().lastError();
    EXPECT_EQ(banner->accessibilityLabel(), std::string(c.network) + " ad");
    // The holder ends at the foot of the window, above the home indicator, and the banner fills it.
    auto window = delegate->shell().mainWindow();
    ASSERT_TRUE(window);
    const auto foot = holder->convertRectTo(holder->bounds(), nullptr);
    EXPECT_EQ(foot.maxY(), window->bounds().height - main->view()->safeAreaInsets().bottom);
    const auto frame = banner->convertRectTo(banner->bounds(), nullptr);
    EXPECT_EQ(frame.maxY(), foot.maxY());
    EXPECT_EQ(frame.height, 50);
    const auto picture = qv::testing::screenPicture(*window, "app-banner-" + partner);
    EXPECT_TRUE(qv::testing::showsTestAd(picture, frame));
}

INSTANTIATE_TEST_SUITE_P(
    TenNetworks, AppDelegateBannerNetworksTest,
    ::testing::Values(BannerNetworkCase{"admob", "AdMob", ""}, BannerNetworkCase{"smaato", "Smaato", ""},
                      BannerNetworkCase{"mobilefuse", "MobileFuse", ""}, BannerNetworkCase{"pubmatic", "PubMatic", ""},
                      BannerNetworkCase{"inmobi", "InMobi", ""}, BannerNetworkCase{"criteo", "Criteo", ""},
                      BannerNetworkCase{"facebook", "Meta", ""}, BannerNetworkCase{"tappx", "Tappx", ""},
                      // Amazon's bid is priced by the entry's map of its price points.
                      BannerNetworkCase{"amazon", "Amazon",
                                        std::string(R"(, "price_map": {")") + BannerAdNetworks::kAmazonPricePoint + R"(": 1.5})"},
                      BannerNetworkCase{"inneractive", "DT Exchange", ""}),
    [](const ::testing::TestParamInfo<BannerNetworkCase>& info) { return std::string(info.param.partner); });

}  // namespace
}  // namespace qv
