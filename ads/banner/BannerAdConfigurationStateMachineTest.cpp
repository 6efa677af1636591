/*
 * Tests the waterfall machine by advancing a test clock and comparing two records: the tags seen
 * by the request closure and the reports sent. The fixture's make builds a machine together with a
 * matching closure, which each test passes to start. The cases cover sorting, the price floor,
 * time-outs, stalling, the background, the default cooldown and release.
 */
#include "ads/banner/BannerAdConfigurationStateMachine.h"

#include <gtest/gtest.h>

#include "ads/testing/AdTestContext.h"
#include "ads/testing/BannerEntries.h"

namespace qv {
namespace {

using namespace std::chrono_literals;
using testing::AdTestContext;

BannerAdPartnerConfiguration config(std::string tag, float normalizedECPM, double cooldown = 1, double cycle = 10,
                                    int64_t placements = 3) {
    return testing::bannerEntry(std::move(tag), normalizedECPM, cooldown, cycle, placements);
}

class StateMachine : public ::testing::Test {
protected:
    void SetUp() override {
        // Reports are dropped without a banner writer, so the handlers must be installed before a
        // machine runs.
        ads.installHandlers();
        ads.stream.makeReady();
    }
    std::shared_ptr<BannerAdConfigurationStateMachine> make(std::vector<BannerAdPartnerConfiguration> entries) {
        auto machine = BannerAdConfigurationStateMachine::make(ads.context, std::move(entries));
        // The machine stores the closure, so a strong pointer in it would form a cycle and keep
        // the machine alive after a test releases it.
        std::weak_ptr<BannerAdConfigurationStateMachine> weak = machine;
        closure = [this, weak] {
            auto self = weak.lock();
            // An empty current config is how the machine signals the end of the waterfall,
            // recorded here as "(end)".
            requested.push_back(self && self->currentConfig() ? self->currentConfig()->tag : "(end)");
        };
        return machine;
    }
    // Each report as "action vendor".
    std::vector<std::string> reports() {
        const auto actions = ads.reported();
        const auto vendors = ads.reported("vendor");
        std::vector<std::string> lines;
        // Starts at `seen`, so each call returns only the reports added since the previous one.
        for (std::size_t i = seen; i < actions.size(); ++i) lines.push_back(actions[i] + " " + vendors[i]);
        seen = actions.size();
        return lines;
    }
    AdTestContext ads;
    std::function<void()> closure;
    std::vector<std::string> requested;
    std::size_t seen = 0;
};

TEST_F(StateMachine, SortsBidsFirstThenByPriceKeepingTiesInOrder) {
    // The bids b and e come first, then c at 0.9, then a and d, which tie at 0.2 and keep their
    // input order.
    auto machine = make({config("a", 0.2F), config("b", 0), config("c", 0.9F), config("d", 0.2F), config("e", 0)});
    std::vector<std::string> order;
    for (const auto& entry : machine->waterfalls()) order.push_back(entry.tag);
    EXPECT_EQ(order[2], "c");
    EXPECT_EQ(std::vector<std::string>(order.begin() + 3, order.end()), (std::vector<std::string>{"a", "d"}));
    EXPECT_EQ((std::set<std::string>{order[0], order[1]}), (std::set<std::string>{"b", "e"}));
    EXPECT_EQ(make({config("x", 1, 0), config("y", 1, 0)})->waterfalls().size(), 0U);  // no cooldown anywhere
}

TEST_F(StateMachine, WalksTheWaterfallAgainstThePriceFloor) {
    ads.state.setBannerAdPriceFloor(0.5F);
    // Sorting turns this into bid, high, even. The bid goes out regardless of the floor, high
    // passes with 1.0 against 0.5, and even is ignored.
    auto machine = make({config("high", 1.0F), config("even", 0.5F), config("bid", 0)});
    machine->start(BannerAdPlacement::bottom, closure);
    EXPECT_EQ(requested, std::vector<std::string>{"bid"});
    EXPECT_EQ(reports(), std::vector<std::string>{"sdk_first_attempt v_bid"});
    EXPECT_TRUE(machine->isRequesting());

    machine->requestFailed();
    machine->requestFailed();  // one cooldown only
    ads.rt.advanceBy(1s);
    EXPECT_EQ(requested, (std::vector<std::string>{"bid", "high"}));
    // The sdk_fail is sent when the cooldown ends, not when requestFailed is called, so it arrives
    // together with the next attempt.
    EXPECT_EQ(reports(), (std::vector<std::string>{"sdk_fail v_bid", "sdk_next_attempt v_high"}));

    machine->requestFailed();
    ads.rt.advanceBy(1s);  // "even" does not beat the floor of 0.5
    EXPECT_EQ(reports(), (std::vector<std::string>{"sdk_fail v_high", "sdk_ignore v_even"}));
    EXPECT_TRUE(machine->isCoolingDown());
    const auto firstRun = ads.reported("request_uuid").back();

    ads.rt.advanceBy(1s);  // the end of the waterfall: the closure is told, and starts over
    // The ignored entry is reported as failed too, because it was the current one when its
    // cooldown ended.
    EXPECT_EQ(reports(), std::vector<std::string>{"sdk_fail v_even"});
    EXPECT_EQ(requested.back(), "(end)");
    EXPECT_FALSE(machine->running());
    machine->start(BannerAdPlacement::bottom, closure);
    EXPECT_EQ(reports(), std::vector<std::string>{"sdk_first_attempt v_bid"});
    // Each start draws a new request UUID, which separates the reports of two runs.
    EXPECT_NE(ads.reported("request_uuid").back(), firstRun);
}

TEST_F(StateMachine, TimeOutsAreTheCycleTimeButAtLeastSixSeconds) {
    struct Case {
        double cycle;
        std::chrono::milliseconds timeout;
    };
    // One case lies below the 6 s minimum and one above it; each is checked a millisecond before
    // the time-out and again when it is due.
    for (Case c : {Case{3, 6s}, Case{30, 30s}}) {
        auto machine = make({config("a", 0, 1, c.cycle), config("b", 0, 1, c.cycle)});
        machine->start(BannerAdPlacement::bottom, closure);
        ads.rt.advanceBy(c.timeout - 1ms);
        EXPECT_TRUE(machine->isRequesting()) << c.cycle;
        ads.rt.advanceBy(1ms);
        EXPECT_TRUE(machine->isCoolingDown()) << c.cycle;
        machine->reset();
    }
}

TEST_F(StateMachine, PassesOverOtherPlacementsAndRegionsSilentlyAndStalls) {
    auto outside = config("region", 0);
    outside.hasValidRegion = false;
    // Neither entry fits a bottom run: one has another placement, the other an invalid region.
    auto machine = make({config("call", 0, 1, 10, BannerAdPlacement::inCall), outside});
    machine->start(BannerAdPlacement::bottom, closure);
    EXPECT_TRUE(reports().empty());
    EXPECT_TRUE(machine->running());  // stalled: no timer
    EXPECT_FALSE(machine->isRequesting() || machine->isCoolingDown());
    machine->start(BannerAdPlacement::inCall, closure);  // no effect while running
    EXPECT_TRUE(requested.empty());
    machine->requestFailed();  // nothing was requested, so there is no cooldown to wait for
    EXPECT_TRUE(machine->running());
    EXPECT_FALSE(machine->isCoolingDown());
    machine->reset();
    machine->start(BannerAdPlacement::inCall, closure);
    // After the reset the walk begins at the first entry again, and with the in-call placement it
    // now fits.
    EXPECT_EQ(requested, std::vector<std::string>{"call"});
}

TEST_F(StateMachine, ACooldownEndingInTheBackgroundEndsTheRun) {
    auto machine = make({config("a", 0), config("b", 0)});
    machine->start(BannerAdPlacement::bottom, closure);
    machine->requestFailed();
    // The app leaves the foreground while the cooldown is pending, so the timer still fires and
    // finds the app inactive.
    ads.applicationState.setAppState(AppState::background);
    ads.rt.advanceBy(1s);
    EXPECT_FALSE(machine->running());
    // No "(end)" was added, so the closure was not called when the run ended.
    EXPECT_EQ(requested, std::vector<std::string>{"a"});
}

TEST_F(StateMachine, AZeroCooldownWaitsATenth) {
    // The second entry needs its cooldown of 1, since a list without a positive cooldown is
    // emptied. The first one's 0 becomes the 0.1 s default, hence the checks at 99 and 100 ms.
    auto machine = make({config("a", 0, 0), config("b", 0, 1)});
    machine->start(BannerAdPlacement::bottom, closure);
    machine->requestFailed();
    ads.rt.advanceBy(99ms);
    EXPECT_EQ(requested.size(), 1U);
    ads.rt.advanceBy(1ms);
    EXPECT_EQ(requested, (std::vector<std::string>{"a", "b"}));
}

TEST_F(StateMachine, AReleasedMachineIgnoresItsTimers) {
    auto machine = make({config("a", 0), config("b", 0)});
    machine->start(BannerAdPlacement::bottom, closure);
    // This resets the shared pointer, not the machine's run: the last owner lets go while the 10 s
    // time-out is pending. A minute is long enough for that and the 1 s cooldown, so a surviving
    // machine would have requested "b".
    machine.reset();
    ads.rt.advanceBy(1min);
    EXPECT_EQ(requested, std::vector<std::string>{"a"});
}

}  // namespace
}  // namespace qv
