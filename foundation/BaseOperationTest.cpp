/*
 * Checks the life of an operation through a small main-queue step whose state announcements,
 * execute calls and completion go into one log, so that their order can be compared. The tests
 * call start, finish and cancel directly or through an operation queue, and run the loop by hand
 * between the calls. What has been posted to the main queue therefore stays pending until the test
 * lets it run.
 */
#include "foundation/BaseOperation.h"

#include <algorithm>
#include <string>
#include <vector>

#include <boost/asio/io_context.hpp>
#include <gtest/gtest.h>

#include "foundation/MainQueueBaseOperation.h"
#include "platform/OperationQueue.h"
#include "platform/testing/TestRuntime.h"

namespace qv {
namespace {

// A main-queue step that logs where it runs and finishes when told.
class Step : public MainQueueBaseOperation {
public:
    Step(platform::Queue& mainQueue, std::vector<std::string>& log) : MainQueueBaseOperation(mainQueue), log_(log) {}
    void execute() override { log_.push_back("execute"); }

private:
    std::vector<std::string>& log_;
};

struct BaseOperationTest : ::testing::Test {
    // Declared before step, as is log, because the step keeps references to both the loop and the
    // log and they must outlive it.
    platform::testing::TestRuntime rt;
    std::vector<std::string> log;
    std::shared_ptr<Step> step = std::make_shared<Step>(rt.loop, log);
    platform::OperationStateToken token = step->addStateObserver([this](std::string_view key, platform::Operation::Phase phase) {
        log.push_back(std::string(phase == platform::Operation::Phase::WillChange ? "will " : "did ") + std::string(key));
    });
};

TEST_F(BaseOperationTest, StartAndFinishAnnounceEachChangeAroundIt) {
    step->setCompletionHandler([this] { log.push_back("completion"); });
    EXPECT_TRUE(step->isReady());
    step->start();
    log.push_back("started");
    EXPECT_TRUE(step->isExecuting());
    EXPECT_FALSE(step->isReady());
    rt.runUntilIdle();  // execute runs on the main queue, after start returned
    step->finish();
    log.push_back("finished");
    rt.runUntilIdle();  // the completion handler too
    // The first isFinished pair comes from start, which announces the flag even though it was
    // already false; the second pair is the real finish. "started" comes before "execute" because
    // execute waits for the loop.
    EXPECT_EQ(log, (std::vector<std::string>{
                       "will isReady", "did isReady", "will isExecuting", "did isExecuting", "will isFinished",
                       "did isFinished", "started", "execute", "will isExecuting", "did isExecuting",
                       "will isFinished", "did isFinished", "finished", "completion"}));
    EXPECT_TRUE(step->isFinished());
    EXPECT_FALSE(step->isExecuting());
}

TEST_F(BaseOperationTest, OnlyTheFirstFinishOfAStartedOperationCounts) {
    int completions = 0;
    step->setCompletionHandler([&] { ++completions; });
    step->finish();  // before start: nothing
    EXPECT_TRUE(log.empty());
    step->start();
    step->start();  // already executing: nothing more
    step->finish();
    step->finish();
    // While executing, cancel is just another finish, so it too finds finishing_ already claimed.
    step->cancel();
    rt.runUntilIdle();
    EXPECT_EQ(completions, 1);
    EXPECT_EQ(std::count(log.begin(), log.end(), "did isFinished"), 2);  // start's, then finish's
    EXPECT_EQ(std::count(log.begin(), log.end(), "execute"), 1);
    step->start();  // finished is final
    rt.runUntilIdle();
    EXPECT_TRUE(step->isFinished());
    EXPECT_EQ(std::count(log.begin(), log.end(), "execute"), 1);
}

TEST_F(BaseOperationTest, CancelFinishesARunningStepAndLeavesAWaitingOneToRun) {
    auto queue = platform::OperationQueue::make(rt.loop, "test.operations");
    std::vector<std::string> secondLog;
    auto second = std::make_shared<Step>(rt.loop, secondLog);
    bool firstCompleted = false;
    step->setCompletionHandler([&] { firstCompleted = true; });
    queue->addOperation(step);
    queue->addOperation(second);
    rt.runUntilIdle();
    // Step does not finish by itself, so the first step still holds the queue and this one has not
    // started.
    second->cancel();  // waiting: changes nothing
    EXPECT_TRUE(second->isReady());
    step->cancel();  // executing: finishes it
    rt.runUntilIdle();
    EXPECT_TRUE(firstCompleted);
    // The early cancel claimed nothing, so the second step could still start and execute once the
    // first had finished.
    EXPECT_EQ(secondLog, (std::vector<std::string>{"execute"}));
    EXPECT_TRUE(second->isExecuting());
}

TEST_F(BaseOperationTest, CancellingTheQueueEndsItsStepsWithoutExecutingThemAndRunsTheirCompletions) {
    // A step started whose execute has not run yet, and one waiting its turn: the owner goes.
    auto queue = platform::OperationQueue::make(rt.loop, "test.operations");
    std::vector<std::string> secondLog;
    auto second = std::make_shared<Step>(rt.loop, secondLog);
    int completions = 0;
    step->setCompletionHandler([&] { ++completions; });
    second->setCompletionHandler([&] { ++completions; });
    queue->addOperation(step);
    queue->addOperation(second);
    // A single handler is run here, because runUntilIdle would go on to the posted execute and
    // lose the state under test.
    rt.loop.context().poll_one();  // the queue starts the first step; its execute is posted
    ASSERT_TRUE(step->isExecuting());
    queue->cancelAllOperations();
    rt.runUntilIdle();
    EXPECT_EQ(std::count(log.begin(), log.end(), "execute"), 0);
    EXPECT_TRUE(secondLog.empty());
    EXPECT_TRUE(step->isFinished() && step->isCancelled());
    EXPECT_TRUE(second->isFinished() && second->isCancelled());
    EXPECT_FALSE(second->isExecuting());
    // The second step never executed, so its completion comes from the cancelled branch of start,
    // while the first had already been started.
    EXPECT_EQ(completions, 2);
    EXPECT_EQ(queue->operationCount(), 0u);
}

}  // namespace
}  // namespace qv
