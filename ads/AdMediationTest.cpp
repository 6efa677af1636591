/*
 * Runs a whole AdMediation on a test context whose time is advanced by hand. The first test
 * follows the two stages of set-up, then makes the app active and checks the displayed house ad,
 * the first HTTP report and the single feed set-up. The second configures one s2s entry and checks
 * which adapter class the coordinator ends up with.
 */
#include "ads/AdMediation.h"

#include <gtest/gtest.h>

#include "ads/banner/BannerAdS2SPartnerAdapter.h"
#include "ads/testing/AdTestContext.h"
#include "ads/testing/TestBannerHolder.h"

namespace qv {
namespace {

using namespace std::chrono_literals;
using testing::AdTestContext;

TEST(AdMediation, FillsTheAdWorldAndStartsBannersOnTheNextTurn) {
    AdTestContext ads;
    ads.configure("adreport.batching.enabled=false\n");
    std::vector<std::string> bodies;
    auto mediation = AdMediation::make(AdMediation::Parts{
        AdContext::Parts{ads.rt.runtime, *ads.settings, ads.state, ads.applicationState, ads.device, ads.timers},
        [&](platform::HttpRequest request, platform::HttpCompletion completion) {
            bodies.emplace_back(request.body.begin(), request.body.end());
            // Answers each request at once with a default response, so no report is left waiting.
            completion({});
        }});
    // Making the mediation is enough to install the view manager, while the handlers appear only
    // with the ad world.
    EXPECT_EQ(BannerAdViewManaging::instance(), mediation->viewManager());
    EXPECT_FALSE(mediation->context().bannerHandler());

    int feedSetUps = 0;
    mediation->setContentFeedSetUp([&] { ++feedSetUps; });
    mediation->setUpAdWorld(ads.world);
    ASSERT_TRUE(AdStanzaHandlers::of(*ads.world));
    EXPECT_EQ(mediation->context().bannerHandler(), AdStanzaHandlers::of(*ads.world)->bannerHandler());
    // The handlers are in place as soon as setUpAdWorld returns, but the coordinator waits for the
    // queued turn that the next line lets run.
    EXPECT_FALSE(mediation->viewManager()->coordinator());
    ads.rt.advanceBy(1ms);
    ASSERT_TRUE(mediation->viewManager()->coordinator());

    // No profile yet: mediation starts as the app becomes active, and its reports go over HTTP
    // while the ad stream is down.
    auto holder = std::make_shared<testing::TestBannerHolder>();  // held weakly by the manager
    mediation->viewManager()->useNewBannerHolderVC(holder);
    ads.rt.center.post(BannerAdCoordinator::kDidBecomeActiveNotification);
    ads.rt.advanceBy(5s);
    ASSERT_TRUE(mediation->viewManager()->currentAd());
    EXPECT_EQ(mediation->viewManager()->currentAd()->logString(), "cm1_house");
    ASSERT_FALSE(bodies.empty());
    EXPECT_NE(bodies.front().find("action_type=\"system_start\""), std::string::npos);

    // The post-call feed's network is set up the first time banners start, and only then.
    EXPECT_EQ(feedSetUps, 1);
    auto coordinator = mediation->viewManager()->coordinator();
    // A second start must leave the count at 1, because contentFeedSetUpDone_ stays true after the
    // first.
    coordinator->stop();
    coordinator->start();
    ASSERT_TRUE(coordinator->running());
    EXPECT_EQ(feedSetUps, 1);
}

TEST(AdMediation, BuildsTheServerToServerPartnerOnTheAdWorldsStream) {
    AdTestContext ads;
    // The adjacent literals join into two configuration lines. The last one is an ordinary
    // literal, because a \n inside a raw literal would stay two characters and not end the line.
    ads.configure(
        R"(base-banner_ads-json={"adConfigs": [{"partnerID": "s2s", "ecpm": "0", "cycle_time": 30, "tag_id": "s", )"
        R"("log_vendor": "cm1_s2s", "cooldown": 1, "valid_placements": ["bottom"]}]})"
        "\nbanner.ad.supported.adapters=internal_vormelian_s2s\n");
    auto mediation = AdMediation::make(AdMediation::Parts{
        AdContext::Parts{ads.rt.runtime, *ads.settings, ads.state, ads.applicationState, ads.device, ads.timers},
        [](platform::HttpRequest, platform::HttpCompletion completion) { completion({}); }});
    mediation->setUpAdWorld(ads.world);
    ads.rt.advanceBy(1ms);
    ASSERT_TRUE(mediation->viewManager()->coordinator());
    ads.rt.center.post(BannerAdCoordinator::kDidBecomeActiveNotification);
    ads.rt.advanceBy(1s);
    const auto& adapters = mediation->viewManager()->coordinator()->adapters();
    ASSERT_TRUE(adapters.contains(AdPartnerID::s2s));
    // No network adapter factory was passed in, so this adapter can only come from the mediation's
    // own s2s branch; the cast confirms its concrete class.
    EXPECT_TRUE(std::dynamic_pointer_cast<BannerAdS2SPartnerAdapter>(adapters.at(AdPartnerID::s2s)));
}

}  // namespace
}  // namespace qv
