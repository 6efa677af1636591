/*
 * Checks SKReachability against a fake source whose flags, readability and start result the tests
 * set directly. The fixture builds each instance on a test runtime, whose loop stands for the main
 * queue and runs queued work only when told to. The tests cover the reachability rule, fresh reads
 * against stored flags, the refinement by radio technology, and the threads on which changes are
 * delivered. The last test leaves the fixture and uses the process's shared instance on the real
 * interfaces.
 */
#include "session/SKReachability.h"

#include <gtest/gtest.h>

#include "platform/testing/TestRuntime.h"

namespace qv {
namespace {

namespace Flag = platform::ReachabilityFlag;

class SKReachabilityTest : public ::testing::Test {
protected:
    // The instance takes ownership of the source, so `fake` is a borrowed pointer: it is valid
    // only while the instance from the latest call lives, and a second call redirects it.
    std::shared_ptr<SKReachability> make(uint32_t flags, std::vector<RadioAccessTechnology> radio = {}) {
        auto source = std::make_unique<platform::FakeReachability>(flags);
        fake = source.get();
        return std::make_shared<SKReachability>(rt.loop, rt.center, std::move(source),
                                                [radio] { return radio; });
    }

    platform::testing::TestRuntime rt;
    platform::FakeReachability* fake = nullptr;
};

TEST_F(SKReachabilityTest, TheReachabilityRule) {
    auto reachability = make(0);
    struct Case {
        uint32_t flags;
        bool reachable;
        int status;
    };
    // The third, fourth and fifth rows belong together: ConnectionRequired and TransientConnection
    // are each harmless alone and block only as a pair. The last row shows that the cellular bit
    // without Reachable counts for nothing.
    const Case cases[] = {
        {0, false, 0},
        {Flag::Reachable, true, 1},
        {Flag::Reachable | Flag::ConnectionRequired, true, 1},
        {Flag::Reachable | Flag::TransientConnection, true, 1},
        {Flag::Reachable | Flag::ConnectionRequired | Flag::TransientConnection, false, 0},
        {Flag::Reachable | Flag::IsWWAN, true, 2},  // the cellular route is always allowed
        {Flag::IsWWAN, false, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(reachability->isReachableWithFlags(c.flags), c.reachable) << c.flags;
        // The rule above is pure and takes the flags as an argument; the two reads below go
        // through the source, so it must hold the same flags first.
        fake->setFlags(c.flags);
        EXPECT_EQ(reachability->isCurrentlyReachable(), c.reachable) << c.flags;
        EXPECT_EQ(reachability->currentReachabilityStatus(), c.status) << c.flags;
    }
    EXPECT_TRUE(reachability->reachableOnWWAN());
}

TEST_F(SKReachabilityTest, InstanceReadsOfTheCurrentFlags) {
    auto reachability = make(Flag::Reachable | Flag::ConnectionRequired | Flag::ConnectionOnTraffic | Flag::IsDirect);
    EXPECT_TRUE(reachability->isReachableViaWiFi());
    EXPECT_TRUE(reachability->isConnectionRequired());
    // Needs ConnectionRequired plus either on-traffic or on-demand; here the on-traffic bit is
    // enough.
    EXPECT_TRUE(reachability->isConnectionOnDemand());
    EXPECT_EQ(reachability->currentReachabilityString(), "WiFi");
    // By position: no cellular, R for reachable, a space, c for connection required, C for
    // on-traffic and d for direct, with dashes for the other four.
    EXPECT_EQ(reachability->currentReachabilityFlags(), "-R c--C--d");
    EXPECT_EQ(reachability->lastFlags(), 0u);  // reads do not touch lastFlags...
    EXPECT_EQ(reachability->reachabilityFlags(), Flag::Reachable | Flag::ConnectionRequired | Flag::ConnectionOnTraffic | Flag::IsDirect);
    EXPECT_EQ(reachability->lastFlags(), reachability->reachabilityFlags());  // ...except this one

    // Replaces the whole flag set, so ConnectionRequired is gone and the transient bit alone does
    // not block reachability.
    fake->setFlags(Flag::Reachable | Flag::IsWWAN | Flag::TransientConnection);
    EXPECT_EQ(reachability->currentReachabilityString(), "Cellular");
    EXPECT_EQ(reachability->currentReachabilityFlags(), "WR -t-----");
    // From here the source yields no flags at all, which each read must treat as no connection,
    // even though the flags set before were reachable.
    fake->setUnreadable(true);
    EXPECT_FALSE(reachability->isCurrentlyReachable());
    EXPECT_EQ(reachability->reachabilityFlags(), 0u);
    EXPECT_EQ(reachability->currentReachabilityString(), "No Connection");
}

TEST_F(SKReachabilityTest, ClassOperationsReadOnlyTheLastFlags) {
    using T = RadioAccessTechnology;
    struct Case {
        const char* what;
        uint32_t flags;
        std::vector<RadioAccessTechnology> radio;
        int status;
        int extended;
        const char* text;
    };
    // `status` is the plain result and `extended` the one refined by `radio`. The first two rows
    // carry LTE to show that the radio is ignored unless the route is cellular. NR maps to
    // nothing, so alone it leaves 2, and in the last row it is passed over for CDMA1x, which wins
    // over the later LTE.
    const Case cases[] = {
        {"unreachable", 0, {T::LTE}, 0, 0, ""},
        {"wifi", Flag::Reachable, {T::LTE}, 1, 1, "via WiFi"},
        {"cellular, no known radio", Flag::Reachable | Flag::IsWWAN, {T::NR}, 2, 2, "via Cellular"},
        {"cellular, no service", Flag::Reachable | Flag::IsWWAN, {}, 2, 2, "via Cellular"},
        {"LTE", Flag::Reachable | Flag::IsWWAN, {T::LTE}, 2, 5, "via LTE"},
        {"3G", Flag::Reachable | Flag::IsWWAN, {T::HSDPA}, 2, 4, "via 3G"},
        {"2G", Flag::Reachable | Flag::IsWWAN, {T::Edge}, 2, 3, "via 2G"},
        {"5G NSA", Flag::Reachable | Flag::IsWWAN, {T::NRNSA}, 2, 6, "via 5G"},
        {"first service that matches", Flag::Reachable | Flag::IsWWAN, {T::NR, T::CDMA1x, T::LTE}, 2, 3, "via 2G"},
    };
    for (const Case& c : cases) {
        // A new instance for each row, so that `lastFlags_` starts at 0 and the check before the
        // first read means something.
        auto reachability = make(c.flags, c.radio);
        EXPECT_EQ(SKReachability::networkStatus(*reachability), 0) << c.what;  // nothing read yet
        // Called for its side effect: it copies the fake's flags into `lastFlags_`, the only input
        // of the class operations besides the radio list.
        reachability->reachabilityFlags();
        EXPECT_EQ(SKReachability::isReachable(*reachability), c.status != 0) << c.what;
        EXPECT_EQ(SKReachability::networkStatus(*reachability), c.status) << c.what;
        EXPECT_EQ(SKReachability::extendedNetworkStatus(*reachability), c.extended) << c.what;
        EXPECT_EQ(SKReachability::networkTypeString(*reachability), c.text) << c.what;
    }
}

TEST_F(SKReachabilityTest, ChangesArePostedOnTheReachabilityQueueAndTheBlockRunsOnMain) {
    auto reachability = make(0);
    // Guards `posted` and `postedOnMain`, which the observer writes on the reachability queue
    // while the test thread waits.
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<int64_t> posted;
    // Starts as true so that the later EXPECT_FALSE can pass only if the observer really ran, and
    // ran off the main loop.
    bool postedOnMain = true;
    auto token = rt.center.addObserver(SKReachability::kReachabilityChangedNotification, nullptr, nullptr,
                                       [&](const platform::Notification& note) {
                                           std::lock_guard lock(mutex);
                                           postedOnMain = rt.loop.isCurrent();
                                           posted.push_back(note.objectAs<platform::Value>()->integerOr(-1));
                                           changed.notify_all();
                                       });
    // Needs no lock, since the block runs on the main loop, which this test drives from its own
    // thread.
    std::vector<int> blockStatuses;
    reachability->setChangeBlock([&](int status) {
        EXPECT_TRUE(rt.loop.isCurrent());
        blockStatuses.push_back(status);
    });
    ASSERT_TRUE(reachability->startNotifier());

    // The status is read anew when the change is handled, so each change is awaited before the next.
    auto changeTo = [&](uint32_t flags, std::size_t count) {
        fake->setFlags(flags);
        std::unique_lock lock(mutex);
        // Waits on the count rather than on a bare wake-up, so a notice posted before the wait
        // began is not missed. Ten seconds only bounds a failure, and the result is then false.
        return changed.wait_for(lock, std::chrono::seconds(10), [&] { return posted.size() == count; });
    };
    ASSERT_TRUE(changeTo(Flag::Reachable, 1));
    ASSERT_TRUE(changeTo(0, 2));  // the network went away: the object is the number 0
    EXPECT_EQ(posted, (std::vector<int64_t>{1, 0}));
    EXPECT_FALSE(postedOnMain);
    EXPECT_EQ(reachability->lastFlags(), 0u);
    // Both block calls are already queued by now, because each is handed to the main queue before
    // its notification is posted; they run only here, in order.
    rt.runUntilIdle();
    EXPECT_EQ(blockStatuses, (std::vector<int>{1, 0}));

    reachability->stopNotifier();
    EXPECT_FALSE(fake->isStarted());
}

TEST_F(SKReachabilityTest, AFailedStartLeavesNoNotifier) {
    auto reachability = make(Flag::Reachable);
    // With flags that are reachable, the false result can come only from the refused start.
    fake->setStartFails(true);
    EXPECT_FALSE(reachability->startNotifier());
    EXPECT_FALSE(fake->isStarted());
}

// The process's instance follows the machine's real interfaces; its first reading must be there
// as soon as it exists, since the connection asks for it at launch.
TEST(SKReachabilityShared, HoldsTheFirstReadingAsSoonAsItExists) {
    auto shared = SKReachability::shared();
    // Compares the stored reading with a fresh one, so it holds with or without a network,
    // provided the machine's connection does not change between the two.
    EXPECT_EQ(SKReachability::isReachable(*shared), shared->isCurrentlyReachable());
}

}  // namespace
}  // namespace qv
