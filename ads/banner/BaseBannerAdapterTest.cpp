/*
 * Runs the adapter against a scripted network on a clock the tests advance by hand, and checks the
 * requested tags, the lists and the order of reports. Making an adapter already reports its start,
 * so many tests call `newReports` first to drain what came before the part they check. A scripted
 * answer arrives after 100 ms of test time, which is why requests and their results are separated
 * by `advanceBy`. The partner table belongs to the fixture, so adapters made in one test share the
 * network's ready state.
 */
#include "ads/banner/BaseBannerAdapter.h"

#include <gtest/gtest.h>

#include "ads/banner/BannerAdViewManager.h"
#include "ads/testing/AdTestContext.h"
#include "ads/testing/BannerEntries.h"
#include "ads/testing/ScriptedBannerNetwork.h"
#include "ads/testing/TestBannerHolder.h"

namespace qv {
namespace {

using namespace std::chrono_literals;
using testing::AdTestContext;
using testing::ScriptedBannerNetwork;
using Answer = ScriptedBannerNetwork::Answer;

// The default placements let `bottom` through but neither `middle` nor `inCall`; the tests use
// those two as places that aren't served.
BannerAdPartnerConfiguration config(std::string tag, float normalizedECPM, int64_t placements = 3,
                                    double expiration = 1800) {
    return testing::bannerEntry(std::move(tag), normalizedECPM, 1, 10, placements, expiration);
}

class BaseAdapter : public ::testing::Test {
protected:
    void SetUp() override {
        ads.installHandlers();
        ads.stream.makeReady();
        manager = BannerAdViewManager::make(ads.context);
    }
    std::shared_ptr<ScriptedBannerNetwork> network(std::vector<BannerAdPartnerConfiguration> configs, bool ready = true) {
        return BaseBannerAdapter::make<ScriptedBannerNetwork>(ads.context, partners, AdPartnerID::admob,
                                                              std::move(configs), ready);
    }
    // The first call finds nothing and starts the request, the second picks up the loaded banner.
    // It stays queued, so a test that wants it served must call `didServe`. The result is null
    // when nothing loaded, so callers check it.
    std::shared_ptr<BaseBanner> loadOne(const std::shared_ptr<ScriptedBannerNetwork>& adapter,
                                        BannerAdPlacement placement = BannerAdPlacement::bottom) {
        EXPECT_EQ(adapter->nextAd(placement), nullptr);
        ads.rt.advanceBy(100ms);
        return std::dynamic_pointer_cast<BaseBanner>(adapter->nextAd(placement));
    }
    AdTestContext ads;
    AdPartnerTables partners;
    std::shared_ptr<BannerAdViewManager> manager;
};

TEST_F(BaseAdapter, LoadsQueuesAndServesABanner) {
    auto adapter = network({config("a", 0.5F)});
    EXPECT_EQ(ads.newReports(), std::vector<std::string>{"adapter_start"});
    auto banner = loadOne(adapter);
    ASSERT_TRUE(banner);
    EXPECT_EQ(ads.newReports(), (std::vector<std::string>{"sdk_first_attempt", "sdk_load"}));
    // `requestAd` copies the state machine's id into the banner, which ties the banner to the
    // reported request.
    EXPECT_EQ(ads.reported("request_uuid")[1], banner->uuid().serialize());
    EXPECT_FALSE(adapter->stateMachine().running());
    EXPECT_EQ(banner->normalizedECPM(), 0.5F);
    EXPECT_EQ(adapter->nextAd(BannerAdPlacement::inCall), nullptr);  // not an allowed place
    // Serving empties the queue and at once requests again for the banner's own placements,
    // without another `nextAd`.
    adapter->didServe(banner);
    EXPECT_EQ(adapter->servedAdCount(), 1);
    EXPECT_TRUE(adapter->queuedAds().empty());
    EXPECT_EQ(adapter->pendingAds().size(), 1U);  // the next one is already loading
    // The table entry is weak but outlives the queue, as the test still holds the banner.
    EXPECT_EQ(BaseBanner::banner(banner->view().get()), banner);
}

TEST_F(BaseAdapter, SetsItsNetworkUpOncePerProcessAndWaitsForIt) {
    auto waiting = network({config("a", 0.5F)}, false);
    EXPECT_EQ(waiting->setUps, 1);
    // The partner isn't marked ready, so `requestIfNeeded` returns before the state machine
    // starts.
    EXPECT_EQ(waiting->nextAd(BannerAdPlacement::bottom), nullptr);
    EXPECT_TRUE(waiting->requestedTags.empty());
    // Readiness goes into the shared table, so the second adapter's `didMake` skips its own
    // set-up.
    waiting->becomeReady();
    auto second = network({});  // no configuration: no start report, but a set-up check
    EXPECT_EQ(second->setUps, 0);
    EXPECT_EQ(ads.newReports(), std::vector<std::string>{"adapter_start"});
    EXPECT_TRUE(loadOne(waiting));
}

TEST_F(BaseAdapter, ExpirationDatesAreSpreadBelowTheLifetime) {
    struct Case {
        double lifetime;
        double earliest;
        double latest;
    };
    // Draws of 0 to 19 leave 20 down to 1 of a 20-second lifetime, and larger draws leave it
    // whole. 3600 less at most 29 gives 3571, and 5000 is cut to 3600 first, hence the same
    // bounds. Twenty rounds each sample the random draw.
    for (Case c : {Case{20, 1, 20}, Case{3600, 3571, 3600}, Case{5000, 3571, 3600}}) {
        for (int i = 0; i < 20; ++i) {
            auto adapter = network({config("a", 0.5F, 3, c.lifetime)});
            auto banner = loadOne(adapter);
            ASSERT_TRUE(banner);
            const double left = std::chrono::duration<double>(banner->expirationDate() - ads.rt.clock.now()).count();
            EXPECT_GE(left, c.earliest - 0.1) << c.lifetime;
            EXPECT_LE(left, c.latest - 0.1 + 1e-9) << c.lifetime;  // loaded 0.1 s after it was made
        }
    }
}

TEST_F(BaseAdapter, FailuresMoveTheWaterfallOnAndLateAnswersTimeOut) {
    auto adapter = network({config("a", 0), config("b", 0), config("c", 0)});
    // One answer per request, in order: "a" fails, "b" stays silent and "c" fills. The silent one
    // proves that the time-out alone moves the walk on.
    adapter->script = {{Answer::error}, {Answer::never}, {Answer::fill}};
    ads.newReports();
    EXPECT_EQ(adapter->nextAd(BannerAdPlacement::bottom), nullptr);
    ads.rt.advanceBy(100ms);  // "a" fails
    ads.rt.advanceBy(1s);     // cooldown, then "b", which never answers
    EXPECT_EQ(adapter->requestedTags, (std::vector<std::string>{"a", "b"}));
    ads.rt.advanceBy(10s);  // b's time-out
    ads.rt.advanceBy(1s);   // cooldown, then "c"
    ads.rt.advanceBy(100ms);
    EXPECT_EQ(adapter->requestedTags, (std::vector<std::string>{"a", "b", "c"}));
    EXPECT_TRUE(adapter->nextAd(BannerAdPlacement::bottom));
    EXPECT_EQ(ads.newReports(), (std::vector<std::string>{"sdk_first_attempt", "sdk_fail", "sdk_next_attempt", "sdk_fail",
                                                          "sdk_next_attempt", "sdk_load"}));
    // A time-out doesn't go through `adDidFail`, so nothing has taken "b" out of the pending list;
    // a late answer or the expiry sweep would.
    EXPECT_EQ(adapter->pendingAds().size(), 1U);  // "b" still waits for its network
}

TEST_F(BaseAdapter, TheExpiryCheckSparesTheBannerOnScreen) {
    // Both dates fall 71 to 100 seconds after the banners are made: later than the check at 60
    // seconds and earlier than the one at 120.
    auto adapter = network({config("a", 0.5F, 3, 100), config("b", 0.4F, 3, 100)});
    auto shown = loadOne(adapter);
    adapter->didServe(shown);
    manager->show(shown);
    ads.rt.advanceBy(100ms);  // the next one is queued
    ASSERT_EQ(adapter->queuedAds().size(), 1U);
    auto queued = adapter->queuedAds().front();
    // The clock now stands at 110.2 seconds. The stale banner is still in the queue, but
    // `hasUsableQueuedAd` looks at its date, so a new request starts.
    ads.rt.advanceBy(110s);  // its date has passed, but the minute's check has not run since
    EXPECT_EQ(adapter->nextAd(BannerAdPlacement::bottom), nullptr);  // which starts a fresh one
    // At 120.2 seconds the replacement has loaded and the sweep has dropped the stale banner,
    // which leaves one queued banner, a different one.
    ads.rt.advanceBy(10s);  // the check at two minutes
    ASSERT_EQ(adapter->queuedAds().size(), 1U);
    EXPECT_NE(adapter->queuedAds().front(), queued);
    EXPECT_TRUE(queued->expired());
    EXPECT_FALSE(shown->expired());
    const auto actions = ads.reported();
    EXPECT_EQ(std::count(actions.begin(), actions.end(), "sdk_expire"), 1);
}

TEST_F(BaseAdapter, ClicksPagesAndStop) {
    auto adapter = network({config("a", 0.5F), config("b", 0.4F)});
    auto holder = std::make_shared<testing::TestBannerHolder>();
    manager->useNewBannerHolderVC(holder);
    auto tapped = loadOne(adapter);
    adapter->didServe(tapped);
    manager->show(tapped);
    ASSERT_EQ(tapped->view()->gestureRecognizers().size(), 1U);
    // The tap must come before the network's click: `reportClick` compares the banner with the
    // manager's tapped ad to decide on the auto-open report.
    manager->tapReceived(*tapped->view()->gestureRecognizers().front());
    ads.newReports();
    adapter->click(tapped);
    adapter->click(tapped);
    EXPECT_EQ(ads.newReports(), std::vector<std::string>{"click"});  // the user's own tap: no auto-open

    ads.rt.advanceBy(100ms);
    ASSERT_EQ(adapter->queuedAds().size(), 1U);
    // This is the replacement requested by `didServe` above. The manager's tapped ad is still the
    // first banner, so clicks on this one count as auto-opened.
    auto untapped = adapter->queuedAds().front();
    EXPECT_EQ(ads.newReports(), std::vector<std::string>{"sdk_load"});
    int opened = 0;
    int closed = 0;
    auto a = ads.rt.center.addObserver(kBrowserOpenedNotification, nullptr, [&](const auto&) { ++opened; });
    auto b = ads.rt.center.addObserver(kBrowserClosedNotification, nullptr, [&](const auto&) { ++closed; });
    // Must not post a closed notification, so `closed` ends at 1 although the page is closed
    // twice.
    adapter->closePage();  // nothing was open
    adapter->openPage(untapped);
    adapter->click(untapped);
    // Opening the page reports a click by itself, giving the first pair; the separate click adds
    // just another auto-open.
    EXPECT_EQ(ads.newReports(), (std::vector<std::string>{"click", "sdk_auto_open", "sdk_auto_open"}));
    EXPECT_TRUE(adapter->hasOpenModal());
    adapter->closePage();
    EXPECT_EQ(opened, 1);
    EXPECT_EQ(closed, 1);

    // Set by hand to stand for a tap the network never reported as a click, the state
    // `reportUnreportedClick` looks for.
    untapped->tracker().tapDetected = true;
    untapped->tracker().clickReported = false;
    adapter->nextAd(BannerAdPlacement::middle);  // not served here: nothing starts
    adapter->stop();
    // No "adapter_stop" here, because the last load reset the walk and left no current entry.
    EXPECT_EQ(ads.newReports(), (std::vector<std::string>{"sdk_discard", "unreported_click"}));
    // Only the queued banner is destroyed; the served one left the adapter's lists earlier.
    EXPECT_EQ(adapter->destroyed.size(), 1U);
    EXPECT_TRUE(adapter->queuedAds().empty());
}

TEST_F(BaseAdapter, AskingForAnotherPlaceAbandonsTheRequestUnderWay) {
    auto adapter = network({config("bottom", 0.5F), config("middle", 0.4F, BannerAdPlacement::middle)});
    adapter->script = {{Answer::never}};
    adapter->nextAd(BannerAdPlacement::bottom);
    EXPECT_TRUE(adapter->stateMachine().running());
    // The new placement doesn't overlap the running one, so the walk is reset and started again
    // within this call, with no clock advance. The "bottom" banner stays pending.
    adapter->nextAd(BannerAdPlacement::middle);
    EXPECT_EQ(adapter->stateMachine().placement(), BannerAdPlacement(BannerAdPlacement::middle));
    EXPECT_EQ(adapter->requestedTags, (std::vector<std::string>{"bottom", "middle"}));
    ads.newReports();
    adapter->stop();
    // The "middle" walk is still running, so there is a current entry to report the stop for.
    EXPECT_EQ(ads.newReports(), std::vector<std::string>{"adapter_stop"});
    EXPECT_EQ(adapter->destroyed.size(), 2U);  // both pending, no discard report
}

TEST_F(BaseAdapter, PrefetchRequestsOutsideTheWaterfall) {
    auto adapter = network({config("bottom", 0.5F), config("middle", 0.4F, BannerAdPlacement::middle)});
    ads.newReports();
    // Skips the "bottom" entry, which doesn't cover this placement, and requests without starting
    // the state machine; the reports below therefore hold a load but no attempt.
    adapter->prefetch(BannerAdPlacement::middle);
    EXPECT_EQ(adapter->requestedTags, std::vector<std::string>{"middle"});
    EXPECT_FALSE(adapter->stateMachine().running());
    ads.rt.advanceBy(100ms);
    adapter->prefetch(BannerAdPlacement::middle);  // one is queued already
    adapter->prefetch(BannerAdPlacement::inCall);  // no entry for it
    EXPECT_EQ(adapter->requestedTags.size(), 1U);
    EXPECT_EQ(ads.newReports(), std::vector<std::string>{"sdk_load"});
}

}  // namespace
}  // namespace qv
