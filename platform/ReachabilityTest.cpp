#include "platform/Reachability.h"

#include <gtest/gtest.h>

#include "platform/RunLoop.h"

namespace qv::platform {
namespace {

TEST(InterfaceReachability, ReadsTheMachinesInterfacesAndFollowsThem) {
    auto flags = InterfaceReachability::readInterfaceFlags();
    ASSERT_TRUE(flags);
    // Only the bits of the rule are ever set, and cellular only together with reachable.
    EXPECT_EQ(*flags & ~(ReachabilityFlag::Reachable | ReachabilityFlag::IsWWAN), 0u);
    if (*flags & ReachabilityFlag::IsWWAN) {
        EXPECT_TRUE(*flags & ReachabilityFlag::Reachable);
    }

    RunLoop loop;
    InterfaceReachability source;
    EXPECT_EQ(source.currentFlags(), flags);
    ASSERT_TRUE(source.start(loop, [](uint32_t) {}));
    source.stop();
    source.stop();  // stopping twice is harmless
    ASSERT_TRUE(source.start(loop, [](uint32_t) {}));
}  // destroyed while started: the watcher thread is joined

TEST(FakeReachability, ReportsSetFlagsOnTheStartedQueueOnly) {
    RunLoop loop;
    FakeReachability source(0);
    std::vector<uint32_t> reported;
    source.setFlags(ReachabilityFlag::Reachable);  // not started: nobody is told
    ASSERT_TRUE(source.start(loop, [&](uint32_t flags) { reported.push_back(flags); }));
    source.setFlags(ReachabilityFlag::Reachable | ReachabilityFlag::IsWWAN);
    EXPECT_TRUE(reported.empty());  // delivered on the queue, not inside `setFlags`
    loop.runPending();
    EXPECT_EQ(reported, (std::vector<uint32_t>{ReachabilityFlag::Reachable | ReachabilityFlag::IsWWAN}));
    source.setUnreadable(true);
    EXPECT_FALSE(source.currentFlags());
}

}  // namespace
}  // namespace qv::platform
