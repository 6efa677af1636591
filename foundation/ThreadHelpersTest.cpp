/*
 * Checks the three outcomes of invokeBlock on real serial queues: run in place, run on the queue's
 * thread, or dropped.
 */
#include "foundation/ThreadHelpers.h"

#include <atomic>
#include <thread>

#include <gtest/gtest.h>

#include "platform/SerialQueue.h"

namespace qv {
namespace {

TEST(ThreadHelpers, RunsAtOnceOnTheTargetQueueItself) {
    auto queue = std::make_shared<platform::SerialQueue>("test.target");
    bool ranBeforeReturn = false;
    queue->sync([&] {
        bool ran = false;
        invokeBlock(queue, [&] { ran = true; });
        // Copied straight after the call, so a block merely queued for later would leave false
        // here.
        ranBeforeReturn = ran;
    });
    EXPECT_TRUE(ranBeforeReturn);
}

TEST(ThreadHelpers, HandsTheBlockToAnotherQueue) {
    auto queue = std::make_shared<platform::SerialQueue>("test.target");
    std::atomic<bool> ranOnTarget = false;
    std::thread::id caller = std::this_thread::get_id();
    std::atomic<bool> ranOnCaller = false;
    // The block refers to this test's locals, so they must outlive it; the sync below waits for
    // that.
    invokeBlock(queue, [&] {
        ranOnTarget = queue->isCurrent();
        ranOnCaller = std::this_thread::get_id() == caller;
    });
    queue->sync([] {});  // everything given before has run
    EXPECT_TRUE(ranOnTarget);
    EXPECT_FALSE(ranOnCaller);
}

TEST(ThreadHelpers, DropsTheBlockForAFinishedQueue) {
    auto queue = std::make_shared<platform::SerialQueue>("test.finished");
    const std::weak_ptr<platform::Queue> weak = queue;
    // The last strong reference goes here, so lock() in invokeBlock yields null.
    queue.reset();  // joins its thread
    bool ran = false;
    invokeBlock(weak, [&] { ran = true; });
    EXPECT_FALSE(ran);
}

}  // namespace
}  // namespace qv
