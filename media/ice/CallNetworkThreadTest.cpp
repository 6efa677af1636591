// The call's networking thread on real time: work handed to it before `stop` is not lost,
// whether the stop comes from another thread or from the thread itself.
#include "media/ice/CallNetworkThread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>

namespace qv {
namespace {

using namespace std::chrono_literals;

constexpr int kTasks = 300;

TEST(CallNetworkThread, WorkHandedOverBeforeAStopFromElsewhereRunsBeforeTheThreadEnds) {
    std::atomic<int> ran = 0;
    CallNetworkThread thread;
    for (int i = 0; i < kTasks; ++i) thread.loop().async([&ran] { ++ran; });
    thread.stop();
    EXPECT_EQ(ran.load(), kTasks);
    thread.loop().async([&ran] { ++ran; });  // after the stop: dropped
    EXPECT_EQ(ran.load(), kTasks);
}

// A stop from the thread itself does not wait, and the thread object may go at once: the work
// queued before the stop still runs, on the thread, after the object is gone.
TEST(CallNetworkThread, WorkHandedOverBeforeAStopFromTheThreadItselfStillRuns) {
    auto ran = std::make_shared<std::atomic<int>>(0);
    auto allRan = std::make_shared<std::promise<void>>();
    std::promise<void> queued;
    auto thread = std::make_unique<CallNetworkThread>();
    std::promise<void> stopped;
    thread->loop().async([&] {
        queued.get_future().wait();  // the tasks below are queued behind this one
        thread->stop();
        stopped.set_value();
    });
    for (int i = 0; i < kTasks; ++i) {
        thread->loop().async([ran, allRan] {
            if (++*ran == kTasks) allRan->set_value();
        });
    }
    queued.set_value();
    stopped.get_future().wait();
    thread.reset();
    EXPECT_EQ(allRan->get_future().wait_for(10s), std::future_status::ready);
    EXPECT_EQ(ran->load(), kTasks);
}

}  // namespace
}  // namespace qv
