/*
 * Drives the queue with hand-controlled operations and checks the order of what they log. Adding,
 * finishing and cancelling only post a look at the queue to the loop, so a test runs the loop
 * before it expects another start. The log has no lock: starts happen on the loop, which the
 * test's own thread runs.
 */
#include "platform/OperationQueue.h"

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include <boost/asio/io_context.hpp>
#include <gtest/gtest.h>

#include "platform/testing/RunLoopWait.h"
#include "platform/testing/TestRuntime.h"

namespace qv::platform {
namespace {

// An operation whose states the test sets by hand; it logs its start and cancel, and a start
// after it was marked cancelled finishes it without running.
class ManualOperation : public Operation {
public:
    ManualOperation(std::string name, std::vector<std::string>& log, bool ready = true)
        : name_(std::move(name)), log_(log), ready_(ready) {}

    bool isReady() const override { return ready_; }
    bool isExecuting() const override { return executing_; }
    bool isFinished() const override { return finished_; }
    void start() override {
        if (isCancelled()) {
            log_.push_back("skip " + name_);
            finished_ = true;
            didChangeValueForKey(kIsFinished);
            return;
        }
        log_.push_back("start " + name_);
        executing_ = true;
    }
    void cancel() override { log_.push_back("cancel " + name_); }

    void becomeReady() {
        ready_ = true;
        didChangeValueForKey(kIsReady);
    }
    void finish() {
        executing_ = false;
        // Set before it is told: the queue answers the announcement by reading `isFinished` on its
        // own thread, and if it looked too early it would go on waiting with nothing to wake it.
        finished_ = true;
        didChangeValueForKey(kIsFinished);
    }

private:
    std::string name_;
    std::vector<std::string>& log_;
    // Atomic because `finish` may be called on a thread other than the loop's.
    std::atomic<bool> ready_;
    std::atomic<bool> executing_{false};
    std::atomic<bool> finished_{false};
};

struct OperationQueueTest : ::testing::Test {
    testing::TestRuntime rt;
    std::shared_ptr<OperationQueue> queue = OperationQueue::make(rt.loop, "test.operations");
    std::vector<std::string> log;

    // Nothing starts until the loop runs, so a test can still change the operation before its
    // turn.
    std::shared_ptr<ManualOperation> add(std::string name, bool ready = true) {
        auto operation = std::make_shared<ManualOperation>(std::move(name), log, ready);
        queue->addOperation(operation);
        return operation;
    }
};

TEST_F(OperationQueueTest, RunsOneOperationAtATimeInOrder) {
    auto first = add("first");
    auto second = add("second");
    rt.runUntilIdle();
    EXPECT_EQ(log, (std::vector<std::string>{"start first"}));
    // One executing and one waiting both count.
    EXPECT_EQ(queue->operationCount(), 2u);
    first->finish();
    rt.runUntilIdle();
    EXPECT_EQ(log, (std::vector<std::string>{"start first", "start second"}));
    second->finish();
    rt.runUntilIdle();
    EXPECT_EQ(queue->operationCount(), 0u);
}

TEST_F(OperationQueueTest, AnOperationThatIsNotReadyLetsLaterOnesGoFirst) {
    auto waiting = add("waiting", false);
    auto done = add("done");
    done->finish();  // finished before its turn: dropped
    auto later = add("later");
    rt.runUntilIdle();
    EXPECT_EQ(log, (std::vector<std::string>{"start later"}));
    waiting->becomeReady();
    rt.runUntilIdle();
    // Becoming ready made the queue look again, but it stops at the operation still running.
    EXPECT_EQ(log.size(), 1u);  // still one at a time
    later->finish();
    rt.runUntilIdle();
    EXPECT_EQ(log, (std::vector<std::string>{"start later", "start waiting"}));
}

TEST_F(OperationQueueTest, AFinishOnAnotherThreadStartsTheNextOnTheQueue) {
    auto first = add("first");
    // The returned pointer can be dropped, as the queue holds the operation until it has finished.
    add("second");
    rt.runUntilIdle();
    // The observer runs on this thread and merely posts to the loop, so "second" is not started
    // here.
    std::thread([&] { first->finish(); }).join();
    ASSERT_TRUE(testing::runLoopUntil(rt.loop, [&] { return log.size() == 2; }));
    EXPECT_EQ(log.back(), "start second");
}

TEST_F(OperationQueueTest, CancellingAllEndsTheWaitingWithoutRunningAndAsksTheRunningToStop) {
    auto running = add("running");
    auto waiting = add("waiting");
    // Cancelled operations are taken out before readiness is asked, so this one ends too.
    auto notReady = add("not ready", false);
    rt.runUntilIdle();
    // The running operation's `cancel` is called directly in here, while the waiting ones are
    // started later on the loop; hence "cancel running" comes first in the log.
    queue->cancelAllOperations();
    rt.runUntilIdle();
    // The waiting ones end at once, without their turn; the running one ends when it says so.
    EXPECT_EQ(log, (std::vector<std::string>{"start running", "cancel running", "skip waiting", "skip not ready"}));
    for (const auto& operation : {running, waiting, notReady}) EXPECT_TRUE(operation->isCancelled());
    EXPECT_TRUE(waiting->isFinished());
    EXPECT_TRUE(notReady->isFinished());
    EXPECT_EQ(queue->operationCount(), 1u);
    running->finish();
    rt.runUntilIdle();
    EXPECT_EQ(queue->operationCount(), 0u);

    // What comes afterwards runs as usual; cancelling an empty queue changes nothing.
    auto later = add("later");
    rt.runUntilIdle();
    EXPECT_FALSE(later->isCancelled());
    EXPECT_EQ(log.back(), "start later");
    later->finish();
    // The loop has not run since the finish, so the queue still holds the operation as its current
    // one. The check of `isFinished` keeps it from being cancelled, and the log gains no "cancel
    // later".
    queue->cancelAllOperations();
    rt.runUntilIdle();
    EXPECT_EQ(log.back(), "start later");
}

}  // namespace
}  // namespace qv::platform
