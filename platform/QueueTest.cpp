#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/RunLoop.h"
#include "platform/SerialQueue.h"

namespace qv::platform {
namespace {

TEST(SerialQueue, RunsTasksInOrderOnItsOwnThread) {
    SerialQueue queue("test.serial");
    std::vector<int> order;
    std::atomic<bool> offCaller = true;
    const auto caller = std::this_thread::get_id();
    for (int i = 0; i < 100; ++i) {
        queue.async([&, i] {
            order.push_back(i);
            if (std::this_thread::get_id() == caller || !queue.isCurrent()) offCaller = false;
        });
    }
    queue.sync([] {});
    ASSERT_EQ(order.size(), 100u);
    for (int i = 0; i < 100; ++i) EXPECT_EQ(order[i], i);
    EXPECT_TRUE(offCaller);
    EXPECT_FALSE(queue.isCurrent());
}

TEST(SerialQueue, SyncFromItsOwnThreadRunsInline) {
    SerialQueue queue("test.inline");
    bool ranInline = false;
    queue.sync([&] {
        bool inner = false;
        queue.sync([&] { inner = true; });  // would deadlock if it waited
        ranInline = inner;
    });
    EXPECT_TRUE(ranInline);
}

TEST(SerialQueue, DestructionRunsWhatWasAlreadyGiven) {
    std::atomic<int> ran = 0;
    {
        SerialQueue queue("test.drain");
        for (int i = 0; i < 10; ++i) queue.async([&] { ++ran; });
    }
    EXPECT_EQ(ran, 10);
}

TEST(SerialQueue, MayBeReleasedByOneOfItsOwnTasks) {
    // An owner released on the queue it owns: the queue must not join its own thread, and what
    // was given before still runs.
    std::atomic<int> ran = 0;
    std::atomic<bool> done = false;
    std::atomic<bool> allGiven = false;
    auto queue = std::make_shared<SerialQueue>("test.selfrelease");
    queue->async([&ran, &allGiven] {
        while (!allGiven) std::this_thread::yield();
        ++ran;
    });
    queue->async([&queue, &ran] {
        ++ran;
        queue.reset();  // the last reference, dropped on the queue's own thread
    });
    queue->async([&ran, &done] {
        ++ran;
        done = true;
    });
    allGiven = true;
    // No sleep: the queue is gone, so wait on the flag the last task sets.
    while (!done) std::this_thread::yield();
    EXPECT_EQ(ran, 3);
}

TEST(RunLoop, RunsWorkPostedFromOtherThreadsOnItsThread) {
    RunLoop loop;
    SerialQueue worker("test.worker");
    bool onLoop = false;
    worker.async([&] {
        loop.async([&] {
            onLoop = loop.isCurrent();
            loop.stop();
        });
    });
    loop.run();
    EXPECT_TRUE(onLoop);
}

TEST(RunLoop, SyncFromAnotherThreadWaitsForTheLoop) {
    RunLoop loop;
    SerialQueue worker("test.syncer");
    int value = 0;
    worker.async([&] {
        loop.sync([&] { value = 42; });
        loop.async([&] { loop.stop(); });
    });
    loop.run();
    EXPECT_EQ(value, 42);
}

TEST(RunLoop, RunPendingRunsOnlyWhatIsReady) {
    RunLoop loop;
    int runs = 0;
    loop.async([&] {
        ++runs;
        loop.async([&] { ++runs; });
    });
    EXPECT_EQ(loop.runPending(), 2u);  // a task posted by a running task is ready too
    EXPECT_EQ(runs, 2);
    EXPECT_EQ(loop.runPending(), 0u);
}

}  // namespace
}  // namespace qv::platform
