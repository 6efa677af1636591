/*
 * Feeds the loss statistics hand-set packet counters and checks the resulting figures, their text
 * form and the sampling times. `Rig` joins a test runtime, the counters and the statistics; most
 * tests call `collect` directly, while the last one moves the test clock.
 */
#include <gtest/gtest.h>

#include "media/rtp/RTPQoSStats.h"
#include "media/rtp/RTPStreamTestSupport.h"
#include "platform/testing/TestRuntime.h"

namespace qv {
namespace {

using namespace std::chrono_literals;

struct Counters : RTPLossCounterSource {
    uint32_t lost = 0;
    uint32_t received = 0;
    uint32_t playedMissingPackets() const override { return lost; }
    uint32_t totalPacketsReceivedFromNet() const override { return received; }
};

struct Rig {
    // Declared first, so it is destroyed last: the borrowed loop and the statistics both refer to
    // it.
    platform::testing::TestRuntime rt;
    std::shared_ptr<Counters> counters = std::make_shared<Counters>();
    std::shared_ptr<platform::RunLoop> networkThread = testing::borrowed(rt.loop);  // the stats hold it weakly
    std::shared_ptr<RTPQoSStats> stats = RTPQoSStats::create(rt.runtime, counters, networkThread);

    // The counters are running totals, as in a receive stream, so the interval's figures are added
    // before the sample is taken.
    void interval(uint32_t received, uint32_t lost) {
        counters->received += received;
        counters->lost += lost;
        stats->collect();
    }
};

TEST(RTPQoSStats, TheLossOfAnIntervalIsConcealedOverConcealedAndReceived) {
    struct Case { uint32_t received; uint32_t lost; double latest; };
    // 10 concealed and 240 received give 10/250 = 0.04. An interval without packets counts as no
    // loss, and 5 concealed with none received is expected as 5/6, not 1.
    for (const Case c : {Case{240, 10, 0.04}, Case{0, 0, 0.0}, Case{0, 5, 5.0 / 6.0}, Case{1, 1, 0.5}}) {
        Rig rig;
        rig.interval(c.received, c.lost);
        EXPECT_DOUBLE_EQ(rig.stats->latestPacketLoss(), c.latest) << c.received << "/" << c.lost;
    }
}

TEST(RTPQoSStats, AveragesOverTheCallAndTakesTheUpperMedian) {
    Rig rig;
    rig.interval(100, 0);   // 0
    rig.interval(50, 50);   // 0.5
    rig.interval(90, 10);   // 0.1
    rig.interval(80, 20);   // 0.2
    // Sorted, the samples are 0, 0.1, 0.2, 0.5; of the two middle ones the upper is taken. The
    // average is all 80 concealed packets over all 400.
    EXPECT_DOUBLE_EQ(rig.stats->medianPacketLoss(), 0.2);
    EXPECT_DOUBLE_EQ(rig.stats->averagePacketLoss(), 80.0 / 400.0);
    EXPECT_EQ(rig.stats->rawStatsAsString(), "0,0.5,0.1,0.2");
    const auto snapshot = rig.stats->snapshot();
    EXPECT_DOUBLE_EQ(snapshot.latestPacketLoss(), 0.2);
    EXPECT_EQ(snapshot.rawString(), "0,0.5,0.1,0.2");
}

TEST(RTPQoSStats, KeepsTheLast255Samples) {
    Rig rig;
    // Sample i has a loss of (i % 100) / 100. Of 300 samples the first 45 drop out, so the oldest
    // left is i = 45.
    for (int i = 0; i < 300; ++i) rig.interval(static_cast<uint32_t>(100 - i % 100), static_cast<uint32_t>(i % 100));
    const std::string raw = rig.stats->rawStatsAsString();
    EXPECT_EQ(std::count(raw.begin(), raw.end(), ',') + 1, 255);
    EXPECT_EQ(raw.substr(0, raw.find(',')), "0.45");  // sample 45 is the oldest kept
    EXPECT_EQ(Rig().stats->rawStatsAsString(), "");
}

// Every 5 s a sample is taken and posted on the main queue; a stop takes one more sample unless
// the last is within a second.
TEST(RTPQoSStats, SamplesEveryFiveSecondsAndOnceMoreAtStop) {
    Rig rig;
    std::vector<double> posted;
    auto token = rig.rt.center.addObserver(RTPQoSStats::kUpdatedNotification, nullptr, [&](const platform::Notification& note) {
        ASSERT_TRUE(note.objectAs<RTPQoSStats>());
        posted.push_back(*note.userInfo.find("latestPacketLoss")->asReal());
        EXPECT_TRUE(note.userInfo.find("averagePacketLoss") && note.userInfo.find("medianPacketLoss"));
    });
    rig.stats->start();
    rig.counters->received = 250;
    rig.counters->lost = 0;
    rig.rt.advanceBy(5s);
    ASSERT_EQ(posted.size(), 1u);
    rig.counters->received += 225;
    rig.counters->lost += 25;
    rig.rt.advanceBy(5s);
    ASSERT_EQ(posted.size(), 2u);
    EXPECT_DOUBLE_EQ(posted[1], 0.1);
    rig.rt.advanceBy(500ms);
    rig.stats->stop();
    rig.rt.runUntilIdle();
    EXPECT_EQ(posted.size(), 2u);  // within a second of the last sample
    rig.stats->start();
    rig.rt.advanceBy(4s);
    rig.stats->stop();
    // Long enough for two more ticks, had the timer survived the stop.
    rig.rt.advanceBy(10s);
    EXPECT_EQ(posted.size(), 3u);  // the stop's sample, and no timer after it
}

}  // namespace
}  // namespace qv
