// The app's interstitials as the program wires them: the service pushes a banner configuration
// naming Tappx (whose banner side sets its network up) and an interstitial configuration, and
// chat exits reaching the counter put a full-screen ad page over the app, which the user closes.
#include "apps/quenvora/AppDelegate.h"

#include <gtest/gtest.h>

#include "ads/AdMediation.h"
#include "ads/interstitial/InterstitialAdCoordinator.h"
#include "foundation/views/testing/ScreenPicture.h"
#include "platform/ui/Button.h"
#include "platform/ui/Driver.h"
#include "platform/ui/Window.h"
#include "shell/App.h"
#include "shell/FlowManager.h"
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

    void pushAdConfiguration(std::string banners = kBanners, std::string supported = "tappx") {
        service->setHandler(LocalService::kAuthorizationCallType, [banners, supported](LocalService::Connection& connection, int16_t, const Bytes&) {
            connection.pushConfiguration("banner_ads", "1",
                                         "base-banner_ads-json=" + banners + "\nbanner.ad.supported.adapters=" + supported + "\n");
            connection.pushConfiguration("interstitial_ads", "1", std::string("base-interstitial_ads-json=") + kInterstitials + "\n");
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
    qv::testing::screenPicture(*topPresented()->view(), "app-interstitial");
    EXPECT_TRUE(interstitials()->availableAds().empty());
    ASSERT_TRUE(driver().tap("Close ad"));
    EXPECT_TRUE(waitWhileTimePasses([&] { return topPresented() == nullptr; }));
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

}  // namespace
}  // namespace qv
