// Server-to-server banners end to end, the app launched as the program launches it: the local
// service pushes a banner configuration with a server-to-server entry above the house and
// answers the app's "ad" request on the ad stream with a creative; the app renders it and shows
// it at the foot of the main screen; the user taps it, its web link opens in the app's browser
// over the main screen (the rotation pausing until the user closes it), and every report reaches
// the service. Real TLS and sockets on loopback, every wait bounded; timers on the virtual clock.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ads/AdMediation.h"
#include "ads/banner/BannerAdCoordinator.h"
#include "ads/banner/BannerAdViewManager.h"
#include "ads/banner/BannerAdS2SPartnerAdapter.h"
#include "apps/quenvora/testing/LaunchedAppFixture.h"
#include "foundation/views/BrowserController.h"
#include "foundation/views/testing/ScreenPicture.h"
#include "platform/adsdk/MraidRenderer.h"
#include "platform/testing/RunLoopWait.h"
#include "platform/ui/Label.h"
#include "platform/ui/Window.h"
#include "tools/LocalAds.h"
#include "tools/LocalService.h"

namespace qv {
namespace {

using namespace std::chrono_literals;
namespace ui = platform::ui;

constexpr const char* kBannerDocument =
    R"({"adConfigs": [)"
    R"({"partnerID": "s2s", "ecpm": "5", "cycle_time": 30, "tag_id": "s2s", "log_vendor": "cm1_s2s", "cooldown": 1, "valid_placements": ["~middle"]},)"
    R"({"partnerID": "house", "ecpm": "0.0005", "cycle_time": 3, "tag_id": "h", "log_vendor": "cm1_house", "cooldown": 1, "valid_placements": ["~middle"]}]})";

// A banner configuration of one network above the house: AdMob's stand-in fills every request.
constexpr const char* kNetworkBannerDocument =
    R"({"adConfigs": [)"
    R"({"partnerID": "admob", "ecpm": "9", "cycle_time": 30, "tag_id": "a1", "log_vendor": "cm1_admob", "cooldown": 1, "valid_placements": ["~middle"]},)"
    R"({"partnerID": "house", "ecpm": "0.0005", "cycle_time": 3, "tag_id": "h", "log_vendor": "cm1_house", "cooldown": 1, "valid_placements": ["~middle"]}]})";

class S2SBannersEndToEndTest : public testing::LaunchedAppFixture {
protected:
    S2SBannersEndToEndTest(std::string document = kBannerDocument,
                           std::string partners = "internal_vormelian_house_banners,s2s")
        : LaunchedAppFixture("s2s-end-to-end"), document_(std::move(document)), partners_(std::move(partners)) {}

    void SetUp() override {
        LaunchedAppFixture::SetUp();
        LocalAds::Script script;
        script.bannerDocument = document_;
        script.supportedPartners = partners_;
        script.creative = LocalAds::Creative{"acme", 600, 9, "https://creatives.example/", "<div>Acme & Co</div>"};
        ads = LocalAds::start(rt.loop.context(), certificates->certFile(), certificates->keyFile(), script);
        ASSERT_TRUE(ads);
        service->addFeature(ads);
    }
    void TearDown() override {
        LaunchedAppFixture::TearDown();
        ads.reset();
    }

    // Lets the clock run on in steps while the loopback I/O is served, until `done`; false after
    // 20 s of real time.
    bool advanceUntil(const std::function<bool()>& done) {
        const auto deadline = std::chrono::steady_clock::now() + 20s;
        while (!done()) {
            if (std::chrono::steady_clock::now() >= deadline) return false;
            rt.advanceBy(50ms);
            platform::testing::runLoopUntil(rt.loop, done, 2ms);
        }
        return true;
    }
    std::vector<const LocalAds::StreamReport*> reportsOf(std::string_view action) const {
        std::vector<const LocalAds::StreamReport*> found;
        for (const auto& report : ads->streamReports) {
            if (report.name == "ad" && report.attribute("action_type") == action) found.push_back(&report);
        }
        return found;
    }
    std::vector<const LocalAds::StreamReport*> requests() const {
        std::vector<const LocalAds::StreamReport*> found;
        for (const auto& report : ads->streamReports) {
            if (report.name == "ad" && report.attribute("type") == "request") found.push_back(&report);
        }
        return found;
    }
    std::shared_ptr<BannerAdViewManager> banners() const { return delegate->app().ads()->viewManager(); }
    // The banner rotation is running: its update timer is armed.
    bool rotating() const {
        auto coordinator = banners()->coordinator();
        return coordinator && coordinator->updateInterval().has_value();
    }

    std::shared_ptr<LocalAds> ads;

private:
    std::string document_;
    std::string partners_;
};

// The same launch with a network's banners in place of the server-to-server ones.
class NetworkBannersEndToEndTest : public S2SBannersEndToEndTest {
protected:
    NetworkBannersEndToEndTest() : S2SBannersEndToEndTest(kNetworkBannerDocument, "internal_vormelian_house_banners,admob") {}
};

TEST_F(S2SBannersEndToEndTest, TheServicesCreativeIsShownItsLinkOpensInTheBrowserAndEveryReportArrives) {
    ASSERT_NO_FATAL_FAILURE(signInToMainScreen());
    // The configuration comes again to the launch the test drives: the launches before it shared
    // its timers, so the reload their pushes throttled may have been dropped with them.
    rt.advanceBy(1s);
    ads->push(*service->connection());

    // The request goes out with the app's user agent; the creative answered outbids the house and
    // is shown in the main screen's banner place.
    ASSERT_TRUE(advanceUntil([&] { return !requests().empty(); }));
    EXPECT_EQ(requests().front()->attribute("ctag"), "s2s");
    EXPECT_FALSE(requests().front()->attribute("ua").empty());
    std::shared_ptr<platform::adsdk::MraidView> shown;
    ASSERT_TRUE(advanceUntil([&] {
        auto current = banners()->currentAd();
        shown = std::dynamic_pointer_cast<platform::adsdk::MraidView>(current ? current->view() : nullptr);
        return shown != nullptr;
    }));
    ASSERT_TRUE(mainScreen());
    EXPECT_EQ(shown->superview(), mainScreen()->adBannerHolderView());
    ASSERT_TRUE(advanceUntil([&] { return !reportsOf("impression_complete").empty() && shown->isViewable(); }));
    EXPECT_TRUE(rotating());

    int opened = 0, closed = 0;
    auto& center = delegate->app().ads()->context().runtime().notificationCenter;
    auto openToken = center.addObserver(BrowserController::kOpenedNotification, nullptr, [&](const auto&) { ++opened; });
    auto closeToken = center.addObserver(BrowserController::kClosedNotification, nullptr, [&](const auto&) { ++closed; });

    // The user taps the banner; its creative opens its web link, which comes up in the app's
    // browser over the main screen, and the click is reported.
    ASSERT_TRUE(driver().tap(shown)) << driver().lastError();
    shown->openBrowser("https://shop.example/offer");
    std::shared_ptr<BrowserController> browser;
    ASSERT_TRUE(advanceUntil([&] {
        browser = std::dynamic_pointer_cast<BrowserController>(presented());
        return browser != nullptr && driver().exists("browser.url");
    }));
    driver().settle();
    EXPECT_EQ(labelText("browser.url"), "https://shop.example/offer");
    EXPECT_TRUE(driver().exists("browser.done"));
    qv::testing::screenPicture(*browser->view(), "s2s-banner-browser");
    EXPECT_EQ(opened, 1);
    EXPECT_EQ(closed, 0);
    EXPECT_FALSE(rotating());  // the rotation pauses while the page is open
    ASSERT_TRUE(advanceUntil([&] { return !reportsOf("click").empty(); }));
    EXPECT_FALSE(rotating());

    // Closed with "Done": the page goes, the closing is announced and the rotation goes on.
    ASSERT_TRUE(driver().tap("browser.done")) << driver().lastError();
    ASSERT_TRUE(advanceUntil([&] { return presented() == nullptr; }));
    EXPECT_EQ(opened, 1);
    EXPECT_EQ(closed, 1);
    EXPECT_TRUE(rotating());
    EXPECT_FALSE(driver().exists("browser.url"));

    // The attempt, and every step of the banner's life under the creative's vendor, reached the
    // service.
    EXPECT_FALSE(reportsOf("sdk_first_attempt").empty());
    for (const char* action : {"sdk_load", "show", "impression_complete", "click"}) {
        const auto found = reportsOf(action);
        ASSERT_FALSE(found.empty()) << action;
        EXPECT_NE(found.back()->attribute("vendor").find("acme"), std::string::npos) << action << " " << found.back()->xml;
    }
    EXPECT_TRUE(reportsOf("sdk_auto_open").empty());
}

// AdMob's filled banner outbids the house and is drawn at the foot of the main screen as its
// network's test ad.
TEST_F(NetworkBannersEndToEndTest, ANetworksFilledBannerIsDrawnOnTheMainScreen) {
    ASSERT_NO_FATAL_FAILURE(signInToMainScreen());
    rt.advanceBy(1s);
    ads->push(*service->connection());
    std::shared_ptr<ui::View> shown;
    ASSERT_TRUE(advanceUntil([&] {
        auto current = banners()->currentAd();
        shown = current ? current->view() : nullptr;
        return shown && shown->accessibilityIdentifier() == "admob.banner";
    }));
    ASSERT_TRUE(mainScreen());
    EXPECT_EQ(shown->superview(), mainScreen()->adBannerHolderView());
    driver().settle();
    EXPECT_TRUE(driver().exists("AdMob test ad"));
    const auto root = delegate->shell().rootViewController();
    ASSERT_TRUE(root);
    qv::testing::screenPicture(*root->view(), "network-banner-main-screen");
    EXPECT_EQ(shown->frame().size(), (ui::Size{320, 50}));
}

}  // namespace
}  // namespace qv
