/*
 * Checks how a partner adapter asks its network for native ads, queues what arrives, drops what
 * has expired and reports what happened. Most tests drive a scripted adapter, so the test itself
 * decides when a load succeeds, fails or stays unanswered; the last two use the house adapter,
 * which delivers on a later turn of the runtime. Adapters are built from decoded configuration
 * text and use the fixture's context and partner tables. The tests advance the clock by hand, so
 * time limits can be checked right up to their edge.
 */
#include "ads/native/NativeAdBasePartnerAdapter.h"

#include <gtest/gtest.h>

#include "ads/native/NativeAdHousePartnerAdapter.h"
#include "ads/testing/NativeAdTesting.h"
#include "platform/ui/Bundle.h"
#include "platform/ui/testing/UITestHost.h"

namespace qv {
namespace {

using namespace std::chrono_literals;
using testing::AdTestContext;
using testing::nativeDocument;
using testing::nativeEntry;
using testing::nativeReports;
using testing::ScriptedNativeAdapter;

class NativeAdapterBase : public ::testing::Test {
protected:
    // Marks admob alone as initialised. A test that uses another network partner meets one that is
    // not set up, unless it marks that partner itself.
    void SetUp() override {
        ads.installHandlers();
        ads.stream.makeReady();
        partners.setInitialized(AdPartnerID::admob);
    }
    // Builds one entry by writing a document and decoding it, so the tests use what the decoder
    // really produces. The decoder checks types but not the sign of the times, which lets a test
    // ask for a cycle of 0 or a lifetime of -1 here. The text must decode, because the result is
    // dereferenced unchecked. The entry is returned by value, since the decoded configuration ends
    // with the statement.
    NativeAdAdapterConfiguration entry(std::string_view partner, double ecpm = 3, double cycle = 30,
                                       double expiration = 300) {
        return NativeAdCoordinatorConfiguration::decode(nativeDocument({nativeEntry(partner, ecpm, cycle, expiration)}))
            ->adapterConfigs.front();
    }
    std::shared_ptr<ScriptedNativeAdapter> scripted(double cycle = 30, double expiration = 300,
                                                    AdPartnerID partner = AdPartnerID::admob) {
        // The empty braces stand for the coordinator: these adapters have none. The entry's
        // partner text comes from the same value as the last argument, so the two cannot disagree.
        return NativeAdBasePartnerAdapter::make<ScriptedNativeAdapter>(ads.context, partners, {},
                                                                       entry(rawValue(partner), 3, cycle, expiration),
                                                                       partner);
    }

    AdTestContext ads;
    AdPartnerTables partners;
};

// A request needs three things at once: a network that is set up, no load under way and an empty
// queue. The first three rows each break one of them, and the last row breaks none.
TEST_F(NativeAdapterBase, AsksOnlyWhenTheNetworkIsReadyIdleAndEmpty) {
    struct Case {
        const char* what;
        AdPartnerID partner;
        bool pending;
        bool ready;
        bool asks;
    };
    const Case cases[] = {
        {"network not set up", AdPartnerID::smaato, false, false, false},
        {"a load under way", AdPartnerID::admob, true, false, false},
        {"an ad ready", AdPartnerID::admob, false, true, false},
        {"idle and empty", AdPartnerID::admob, false, false, true},
    };
    for (const auto& c : cases) {
        auto adapter = scripted(30, 300, c.partner);
        // Brings the adapter into the row's state through a real request; delivering turns the
        // pending load into a ready ad. The idle rows skip this and start untouched.
        if (c.pending || c.ready) {
            partners.setInitialized(c.partner);
            adapter->requestIfNeeded();
            if (c.ready) adapter->deliver();
        }
        // The context is shared by the rows, so its reports pile up from one to the next. Only the
        // differences from here on belong to the request under test.
        const auto loadsBefore = adapter->loads.size();
        const auto reportsBefore = nativeReports(ads).size();
        adapter->requestIfNeeded();
        EXPECT_EQ(adapter->loads.size() - loadsBefore, c.asks ? 1u : 0u) << c.what;
        EXPECT_EQ(nativeReports(ads).size() - reportsBefore, c.asks ? 1u : 0u) << c.what;
        EXPECT_EQ(adapter->requestPending(), c.asks || c.pending) << c.what;
    }
}

// The first attempt has its own report name and later ones share another. A failure adds no
// report, so the list goes straight from the first attempt to the next one.
TEST_F(NativeAdapterBase, NamesAttemptsAndReportsLoadsUnderOneVendor) {
    auto adapter = scripted();
    adapter->requestIfNeeded();
    adapter->fail();
    EXPECT_FALSE(adapter->requestPending());
    adapter->requestIfNeeded();
    auto ad = adapter->deliver();
    EXPECT_FALSE(adapter->requestPending());
    ASSERT_EQ(adapter->readyAds().size(), 1u);
    // Showing the only ad empties the queue, which starts another request. That request gives the
    // second "sdk_next_attempt" at the end of the list.
    adapter->adShown(*ad);
    // Without a coordinator the vendor has no mediator prefix.
    EXPECT_EQ(nativeReports(ads), (std::vector<std::string>{"lp_vt:sdk_first_attempt", "lp_vt:sdk_next_attempt",
                                                            "lp_vt:sdk_load", "lp_vt:sdk_next_attempt"}));
}

// The attempt is reported even though the load does not start. If the pending flag stayed set, it
// would block later requests, as the "load under way" row above shows.
TEST_F(NativeAdapterBase, RefusedLoadLeavesNoPendingFlag) {
    auto adapter = scripted();
    adapter->startsLoads = false;
    adapter->requestIfNeeded();
    EXPECT_FALSE(adapter->requestPending());
    EXPECT_EQ(nativeReports(ads), (std::vector<std::string>{"lp_vt:sdk_first_attempt"}));
}

TEST_F(NativeAdapterBase, LoadThatNeverAnswersEndsAsFailedAndItsLateAnswerIsIgnored) {
    struct Case {
        double cycle;
        std::chrono::seconds endsAfter;
    };
    // The limit depends on the cycle time but is not a fixed multiple of it: a 2 s cycle gives 6
    // s, three times as long, while a 30 s cycle gives 30 s and not 90 s.
    for (const Case c : {Case{2, 6s}, Case{30, 30s}}) {
        auto adapter = scripted(c.cycle);
        adapter->requestIfNeeded();
        // Stops one millisecond short of the limit, so the next step proves the exact moment at
        // which the load ends.
        ads.rt.advanceBy(c.endsAfter - 1ms);
        EXPECT_TRUE(adapter->requestPending()) << c.cycle;
        ads.rt.advanceBy(1ms);
        EXPECT_FALSE(adapter->requestPending()) << c.cycle;
        const auto reports = nativeReports(ads).size();
        adapter->deliver();  // the late answer of the ended load
        EXPECT_TRUE(adapter->readyAds().empty()) << c.cycle;
        EXPECT_EQ(nativeReports(ads).size(), reports) << c.cycle;
        adapter->requestIfNeeded();  // the next occasion asks again
        EXPECT_TRUE(adapter->requestPending()) << c.cycle;
    }
}

// A lifetime of 60 s gives checks at 12, 24, 36, 48, 60 and 72 s. At 60 s the ad is exactly at its
// expiry and stays; it goes at the next check, at 72 s, so an ad can outlive its expiry by up to
// one interval.
TEST_F(NativeAdapterBase, DropsExpiredAdsAtTheChecksEveryFifthOfTheLifetime) {
    auto adapter = scripted(30, 60);
    adapter->start();
    adapter->deliver();  // expires 60 s from now; checked every 12 s
    ads.rt.advanceBy(60s);
    EXPECT_EQ(adapter->readyAds().size(), 1u);  // not later than its expiry yet
    ads.rt.advanceBy(11s);
    EXPECT_EQ(adapter->readyAds().size(), 1u);
    ads.rt.advanceBy(1s);
    EXPECT_TRUE(adapter->readyAds().empty());
    EXPECT_FALSE(adapter->requestPending());  // expiry asks for nothing
    // Stopping ends the checks but not the loading: a request and its delivery still fill the
    // queue. The new ad then stays queued long past its 60 s, because nothing looks at it.
    adapter->stop();
    adapter->requestIfNeeded();
    adapter->deliver();
    ads.rt.advanceBy(200s);  // stopped: no checks
    EXPECT_EQ(adapter->readyAds().size(), 1u);
}

TEST_F(NativeAdapterBase, ShownAdLeavesTheQueueAndTheLastOneAsksAgain) {
    auto adapter = scripted();
    adapter->requestIfNeeded();
    auto ad = adapter->deliver();
    adapter->requestIfNeeded();  // an ad is ready: nothing
    EXPECT_FALSE(adapter->requestPending());
    adapter->adShown(*ad);
    EXPECT_EQ(adapter->servedAdCount(), 1);
    EXPECT_TRUE(adapter->readyAds().empty());
    EXPECT_TRUE(adapter->requestPending());  // the queue emptied
    // Ends the load that the emptied queue started. Otherwise the pending flag would already be
    // set and the check below would prove nothing.
    adapter->fail();
    adapter->adShown(*ad);  // no longer queued (as after its expiry): still counted, and asks
    EXPECT_EQ(adapter->servedAdCount(), 2);
    EXPECT_TRUE(adapter->requestPending());
}

// The ad comes from a working adapter and is handed to a second one whose tables do not know admob
// as initialised. The second adapter counts the ad as served, but the request that would follow is
// held back by the same readiness rule as a direct one.
TEST_F(NativeAdapterBase, LastAdShownWhileTheNetworkIsNotReadyAsksNothing) {
    auto adapter = scripted();
    adapter->requestIfNeeded();
    auto ad = adapter->deliver();
    AdPartnerTables fresh;  // admob not marked
    auto other = NativeAdBasePartnerAdapter::make<ScriptedNativeAdapter>(ads.context, fresh, {}, entry("admob"),
                                                                         AdPartnerID::admob);
    other->adShown(*ad);
    EXPECT_EQ(other->servedAdCount(), 1);
    EXPECT_FALSE(other->requestPending());
    EXPECT_TRUE(other->loads.empty());
}

// A cycle time of 0 and a lifetime of -1 both decode, but neither unit is usable, so there is no
// unit to build an adapter on and the result is null.
TEST_F(NativeAdapterBase, NoAdapterWithoutAUsableUnit) {
    EXPECT_FALSE((NativeAdBasePartnerAdapter::make<ScriptedNativeAdapter>(
        ads.context, partners, {}, entry("admob", 3, 0, 300), AdPartnerID::admob)));
    EXPECT_FALSE((NativeAdBasePartnerAdapter::make<ScriptedNativeAdapter>(
        ads.context, partners, {}, entry("admob", 3, 30, -1), AdPartnerID::admob)));
}

TEST_F(NativeAdapterBase, HouseAdArrivesOnALaterTurnAlwaysTheSameObject) {
    platform::ui::testing::UITestHost host(ads.rt);
    NativeAdViewController::installNibs(platform::ui::Bundle::main());
    auto house = NativeAdBasePartnerAdapter::make<NativeAdHousePartnerAdapter>(ads.context, partners, {},
                                                                               entry("house", 15, 30));
    ASSERT_TRUE(house);
    // The fixture never marks the house partner as initialised, yet the request goes ahead: the
    // house adapter does not wait for a network.
    house->requestIfNeeded();
    EXPECT_TRUE(house->requestPending());
    EXPECT_TRUE(house->readyAds().empty());
    ads.rt.runUntilIdle();
    EXPECT_FALSE(house->requestPending());
    ASSERT_EQ(house->readyAds().size(), 1u);
    const auto first = house->readyAds().front();
    EXPECT_EQ(first->title(), "Want Ad-Free Vormelian?");
    EXPECT_EQ(first->subtitle(), "Tap to disable advertisements.");
    EXPECT_FALSE(first->ctaText());
    ASSERT_TRUE(first->logoImage());
    EXPECT_EQ(first->logoImage()->name(), "qvrnContactIndicatorBig");
    // 15 over 30 s on screen gives 0.5 per second, the figure by which the coordinator ranks ads.
    EXPECT_EQ(first->normalizedECPM(), 15.0f / 30.0f);
    EXPECT_EQ(first->impressionTime(), 30.0);
    // Still valid after a hundred years, although the entry was built with a lifetime of 300 s.
    EXPECT_FALSE(first->isExpired(ads.rt.clock.now() + std::chrono::hours(24 * 365 * 100)));
    house->adShown(*first);  // the emptied queue asks at once; the same ad returns
    ads.rt.runUntilIdle();
    ASSERT_EQ(house->readyAds().size(), 1u);
    EXPECT_EQ(house->readyAds().front(), first);

    house->ad()->adTapped();
    EXPECT_EQ(nativeReports(ads).back(), "lp_vt:click");
    ads.rt.runUntilIdle();
    ASSERT_FALSE(host.app.openedURLs().empty());
    EXPECT_EQ(host.app.openedURLs().back().url, "qvrn://removeads");
}

// A house adapter dropped before its delivery's turn (its coordinator replaced, the app gone)
// delivers nothing and reports nothing.
TEST_F(NativeAdapterBase, HouseAdapterDroppedBeforeItsTurnDeliversNothing) {
    auto house = NativeAdBasePartnerAdapter::make<NativeAdHousePartnerAdapter>(ads.context, partners, {},
                                                                               entry("house", 15, 30));
    ASSERT_TRUE(house);
    house->requestIfNeeded();
    // A weak pointer shows whether the waiting delivery keeps the adapter alive. It must not, or
    // the adapter would survive the reset below and still deliver.
    const std::weak_ptr<NativeAdHousePartnerAdapter> dropped = house;
    const auto before = nativeReports(ads);
    ASSERT_FALSE(before.empty());  // the attempt
    house.reset();
    EXPECT_TRUE(dropped.expired());
    ads.rt.runUntilIdle();
    EXPECT_EQ(nativeReports(ads), before);
}

}  // namespace
}  // namespace qv
