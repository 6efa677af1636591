/*
 * Tests the alert and error steps with a fake presenter that shows nothing. It writes each request
 * down as one line of text and keeps the completion, so a test dismisses an alert by calling that
 * completion itself. The operations and their queue share the test runtime's loop, and queued work
 * moves on only when a test runs that loop until idle.
 */
#include "foundation/AlertOperation.h"

#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "foundation/ErrorAlertOperation.h"
#include "platform/OperationQueue.h"
#include "platform/testing/TestRuntime.h"

namespace qv {
namespace {

// Records what was asked to be shown and keeps the completions for the test to dismiss.
class FakePresenter : public AlertPresenter, public ErrorDialogPresenter {
public:
    std::vector<std::string> shown;
    std::vector<std::function<void(int, bool)>> alertCompletions;
    std::vector<std::function<void(bool)>> dialogCompletions;

    bool showAlertWithTitle(std::optional<std::string> title, std::string message, std::vector<std::string> buttons,
                            std::optional<std::string> cancel, int priority,
                            std::function<void(int, bool)> completion) override {
        shown.push_back("alert " + title.value_or("<none>") + "|" + message + "|" + cancel.value_or("<default>") + "|" +
                        std::to_string(buttons.size()) + "|" + std::to_string(priority));
        alertCompletions.push_back(std::move(completion));
        return true;
    }
    void showErrorDialogWithTitle(std::string title, std::string message, bool showContact,
                                  std::optional<std::string> event, std::optional<std::map<std::string, std::string>> extras,
                                  std::optional<std::string> statusCode, std::function<void(bool)> completion) override {
        // Only the presence of extras is recorded, not their content.
        shown.push_back("dialog " + title + "|" + message + "|" + (showContact ? "contact" : "-") + "|" +
                        event.value_or("<none>") + "|" + (extras ? "extras" : "-") + "|" + statusCode.value_or("<none>"));
        dialogCompletions.push_back(std::move(completion));
    }
};

struct AlertOperationTest : ::testing::Test {
    platform::testing::TestRuntime rt;
    std::shared_ptr<FakePresenter> presenter = std::make_shared<FakePresenter>();
    std::shared_ptr<platform::OperationQueue> queue = platform::OperationQueue::make(rt.loop, "test.alerts");
    std::vector<std::string> log;

    std::shared_ptr<AlertOperation> alert(std::optional<std::string> title, std::string message,
                                          std::optional<std::string> button) {
        // The message is copied into the handler, so each log entry names the alert it came from.
        return std::make_shared<AlertOperation>(rt.loop, presenter, std::move(title), message, std::move(button),
                                                [this, message] { log.push_back("completed " + message); });
    }
};

TEST_F(AlertOperationTest, QueuedAlertsShowOneAtATimeInOrder) {
    queue->addOperation(alert("First", "one", "Got it"));
    queue->addOperation(alert(std::nullopt, "two", std::nullopt));
    rt.runUntilIdle();
    // Both alerts are queued, but the second has not reached the presenter, since the first is
    // still executing.
    ASSERT_EQ(presenter->shown, (std::vector<std::string>{"alert First|one|Got it|0|1"}));

    // -1 with true is what the presenter reports for the cancel button.
    presenter->alertCompletions[0](-1, true);
    // The first one's handler has run before the second alert is asked for.
    log.push_back("dismissed");
    rt.runUntilIdle();
    // "dismissed" was logged before the loop ran again, so "completed one" ahead of it shows that
    // the handler ran inside the completion call.
    EXPECT_EQ(log, (std::vector<std::string>{"completed one", "dismissed"}));
    EXPECT_EQ(presenter->shown, (std::vector<std::string>{"alert First|one|Got it|0|1",
                                                          "alert <none>|two|<default>|0|1"}));
    presenter->alertCompletions[1](-1, true);
    rt.runUntilIdle();
    EXPECT_EQ(queue->operationCount(), 0u);
}

TEST_F(AlertOperationTest, AnAlertReleasedBeforeItsDismissalNeverCallsBack) {
    auto operation = alert("Title", "gone", std::nullopt);
    // Started directly, because a queue would hold its own reference and the reset below would not
    // release the operation.
    operation->start();
    rt.runUntilIdle();
    ASSERT_EQ(presenter->alertCompletions.size(), 1u);
    operation.reset();
    // The weak pointer no longer locks, so the callback returns before it reaches the handler.
    presenter->alertCompletions[0](-1, true);
    rt.runUntilIdle();
    EXPECT_TRUE(log.empty());
}

TEST_F(AlertOperationTest, TheErrorStepShowsTheDialogAndPassesOnTheAnswer) {
    std::vector<bool> answers;
    ErrorInfo info{"Sorry", "That failed", ErrorInfo::Category::major, std::nullopt};
    auto operation = std::make_shared<ErrorAlertOperation>(rt.loop, presenter, info, true, "reg_failed", "409",
                                                           [&](bool contacted) { answers.push_back(contacted); });
    queue->addOperation(operation);
    // Queued behind the error step to show that the step really finishes: this alert can appear
    // only after that.
    queue->addOperation(alert("Next", "after", std::nullopt));
    rt.runUntilIdle();
    ASSERT_EQ(presenter->shown, (std::vector<std::string>{"dialog Sorry|That failed|contact|reg_failed|-|409"}));
    presenter->dialogCompletions[0](true);
    rt.runUntilIdle();
    EXPECT_EQ(answers, (std::vector<bool>{true}));
    EXPECT_TRUE(operation->isFinished());
    // The second entry is the alert that waited for the dialog's answer.
    EXPECT_EQ(presenter->shown.size(), 2u);
}

}  // namespace
}  // namespace qv
