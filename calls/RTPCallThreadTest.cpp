// The call's view of its networking thread: what a call hands over before the stop (its
// destructor releases the agent and the voice that way) runs; nothing runs after it.
#include "calls/RTPCallThread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace qv {
namespace {

TEST(RTPCallNetworkThread, WorkInvokedBeforeTheStopRunsAndNoneAfter) {
    constexpr int kTasks = 300;
    std::atomic<int> ran = 0;
    RTPCallNetworkThread thread;
    for (int i = 0; i < kTasks; ++i) thread.invokeBlock([&ran] { ++ran; });
    thread.stop();
    EXPECT_EQ(ran.load(), kTasks);
    thread.invokeBlock([&ran] { ++ran; });
    EXPECT_EQ(ran.load(), kTasks);
}

// Hand-offs from several threads racing the stop: each one is either refused or runs before
// the thread ends, never taken and then lost.
TEST(RTPCallNetworkThread, HandOffsRacingTheStopAreRunOrRefusedNeverLost) {
    for (int round = 0; round < 20; ++round) {
        std::atomic<int> ran = 0;
        std::atomic<int> taken = 0;
        RTPCallNetworkThread thread;
        std::atomic<bool> go = false;
        std::vector<std::thread> senders;
        for (int t = 0; t < 3; ++t) {
            senders.emplace_back([&] {
                while (!go.load()) std::this_thread::yield();
                for (int i = 0; i < 500; ++i) {
                    if (thread.invokeBlock([&ran] { ++ran; })) ++taken;
                }
            });
        }
        go = true;
        std::this_thread::yield();
        thread.stop();
        for (auto& sender : senders) sender.join();
        EXPECT_EQ(ran.load(), taken.load()) << round;
    }
}

}  // namespace
}  // namespace qv
