/*
 * Checks order and timing on a test runtime whose main queue is driven by `runUntilIdle`, so the
 * state between two turns can be inspected. `Step` logs its start and then stays executing until
 * the test calls `finish`; a second operation type finishes inside `execute` instead.
 */
#include "session/SessionOperationQueue.h"

#include <gtest/gtest.h>

#include "platform/testing/TestRuntime.h"

namespace qv {
namespace {

class Step : public SessionOperation {
public:
    // Keeps a reference to `log`, so the vector has to be alive whenever the step is executed.
    Step(std::string name, std::vector<std::string>& log) : name_(std::move(name)), log_(log) {}

protected:
    void execute() override { log_.push_back(name_); }

private:
    std::string name_;
    std::vector<std::string>& log_;
};

TEST(SessionOperationQueue, RunsOneOperationAtATimeInOrderUntilEachFinishes) {
    platform::testing::TestRuntime rt;
    SessionOperationQueue queue(rt.loop);
    std::vector<std::string> started;
    auto a = std::make_shared<Step>("a", started);
    auto b = std::make_shared<Step>("b", started);
    queue.addOperation(a);
    queue.addOperation(b);
    EXPECT_EQ(a->state(), SessionOperation::State::ready);
    EXPECT_TRUE(started.empty());  // started on a later turn of the main queue
    rt.runUntilIdle();
    EXPECT_EQ(started, (std::vector<std::string>{"a"}));
    EXPECT_EQ(a->state(), SessionOperation::State::executing);
    // One running and one waiting: a started operation counts until it finishes.
    EXPECT_EQ(queue.operationCount(), 2u);

    a->finish();
    a->finish();  // only the first counts
    EXPECT_EQ(a->state(), SessionOperation::State::finished);
    rt.runUntilIdle();
    EXPECT_EQ(started, (std::vector<std::string>{"a", "b"}));
    b->finish();
    rt.runUntilIdle();
    EXPECT_EQ(queue.operationCount(), 0u);

    queue.addOperation(a);  // a finished operation is not run again
    rt.runUntilIdle();
    EXPECT_EQ(started.size(), 2u);
}

TEST(SessionOperationQueue, AnOperationMayFinishInsideItsOwnExecution) {
    class Immediate : public SessionOperation {
    protected:
        void execute() override { finish(); }
    };
    platform::testing::TestRuntime rt;
    SessionOperationQueue queue(rt.loop);
    std::vector<std::string> started;
    queue.addOperation(std::make_shared<Immediate>());
    // Its start shows that the operation before it freed the slot, although that one's callback
    // ran while the queue was still inside `start`.
    queue.addOperation(std::make_shared<Step>("after", started));
    rt.runUntilIdle();
    EXPECT_EQ(started, (std::vector<std::string>{"after"}));
}

}  // namespace
}  // namespace qv
