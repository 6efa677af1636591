/*
 * Runs the permission operations on a test runtime, with prompts that are plain functions and a
 * log of the events they lead to. The first fixture answers at once and checks single operations;
 * the second answers by timers on the test clock, so that the second at which a prompt appears
 * shows how the queue ordered it. Both use a real defaults store in a temporary folder, which is
 * how a test sees what was recorded.
 */
#include "account/PermissionOperations.h"

#include <gtest/gtest.h>

#include <thread>

#include "platform/OperationQueue.h"
#include "platform/testing/StoreTestSupport.h"
#include "platform/testing/TestRuntime.h"

namespace qv {
namespace {

class PermissionOperationsTest : public ::testing::Test {
protected:
    // The callbacks read the fixture's fields when they are called, so a test can change `granted`
    // or `consentOK` between two requests.
    PermissionOperations::Parts parts() {
        PermissionOperations::Parts made{rt.runtime, defaults,
                                         [this](const std::string& event, const platform::Value::Map& info) {
                                             // A status is appended to the event name, so one
                                             // string comparison checks both: a failed consent
                                             // reads "gdpr_permission_failed Missing status".
                                             const auto* status = info.count("status") ? info.at("status").asText() : nullptr;
                                             events.push_back(status ? event + " " + *status : event);
                                         },
                                         answer(), answer(), answer(), answer(), answer()};
        made.showConsentDialog = [this](std::function<void(bool, std::optional<std::string>)> done) {
            done(consentOK, consentReason);
        };
        return made;
    }
    // Replies before the asking call returns, the opposite extreme to the timers of the second
    // fixture.
    PermissionTrackedOperation::Ask answer() {
        return [this](PermissionTrackedOperation::Answer reply) { reply(granted); };
    }
    void run(const std::shared_ptr<MainQueueBaseOperation>& operation) {
        queue->addOperation(operation);
        rt.runUntilIdle();
    }

    platform::testing::TestRuntime rt;
    // Has to be declared before `defaults`, which takes its path during construction.
    platform::testing::TemporaryFolder folder;
    platform::UserDefaults defaults{folder.path(), "permissions"};
    std::shared_ptr<platform::OperationQueue> queue = platform::OperationQueue::make(rt.loop, "permissions");
    std::vector<std::string> events;
    bool granted = true;
    bool consentOK = true;
    std::optional<std::string> consentReason;
};

TEST_F(PermissionOperationsTest, OnlyAChangedAnswerIsTrackedAndStored) {
    run(PermissionOperations::microphone(parts()));
    // A new operation each time, so only the stored value can tell it that the answer is a repeat.
    // Three requests answered true, true, false therefore leave two events.
    run(PermissionOperations::microphone(parts()));
    granted = false;
    run(PermissionOperations::microphone(parts()));
    EXPECT_EQ(events, (std::vector<std::string>{"mic_permission_granted", "mic_permission_rejected"}));
    EXPECT_EQ(defaults.objectForKey("mic_permission_key"), platform::Value(false));
}

TEST_F(PermissionOperationsTest, AnAnswerFromAnotherThreadIsHandledOnTheMainQueue) {
    auto made = parts();
    std::thread::id handled;
    std::thread worker;
    made.askContacts = [&](PermissionTrackedOperation::Answer reply) {
        // The thread owns a copy of the reply, since the asking call may return before the thread
        // runs.
        worker = std::thread([reply] { reply(true); });
    };
    made.reloadContacts = [&] { handled = std::this_thread::get_id(); };
    std::vector<std::string> posted;
    auto token = rt.center.addObserver("ContactsPermissionDidRequest", nullptr,
                                       [&](const platform::Notification& note) { posted.push_back(note.name); });
    auto operation = PermissionOperations::contacts(made);
    queue->addOperation(operation);
    // The first run starts the operation and with it the worker, without which the join would
    // fail. The join ensures that the reply has been given, and the second run then handles
    // whatever it put on the main queue.
    rt.runUntilIdle();
    worker.join();
    rt.runUntilIdle();
    // The test's own thread drives the main queue, so equal IDs prove that the follow-up left the
    // worker.
    EXPECT_EQ(handled, std::this_thread::get_id());
    EXPECT_TRUE(operation->isFinished());
    EXPECT_EQ(posted, std::vector<std::string>{"ContactsPermissionDidRequest"});
    EXPECT_EQ(events, std::vector<std::string>{"contact_permission_granted"});
}

TEST_F(PermissionOperationsTest, OperationsWaitTheirTurnAndPostTheirNotices) {
    auto made = parts();
    PermissionTrackedOperation::Answer held;
    // Keeping the reply instead of calling it leaves the first operation open, which must block
    // the two behind it.
    made.askNotifications = [&](PermissionTrackedOperation::Answer reply) { held = std::move(reply); };
    std::vector<std::string> posted;
    std::vector<platform::ObserverToken> tokens;
    for (const char* name : {"request.att.didfinish.notification", "location.permission.begin", "location.permission.end"})
        tokens.push_back(rt.center.addObserver(name, nullptr, [&](const platform::Notification& note) {
            // Only the tracking notice carries a bool; the location notices are logged by name
            // alone.
            auto flag = note.objectAs<bool>();
            posted.push_back(note.name + (flag ? (*flag ? " true" : " false") : ""));
        }));
    // Applies to tracking and location; the push request is answered by hand with true below.
    granted = false;
    queue->addOperation(PermissionOperations::pushNotifications(made));
    queue->addOperation(PermissionOperations::tracking(made));
    queue->addOperation(PermissionOperations::location(made));
    rt.runUntilIdle();
    EXPECT_TRUE(posted.empty());  // the first prompt is unanswered
    held(true);
    rt.runUntilIdle();
    // The location's begin notice follows the tracking result, which shows that it waits for its
    // turn although the operation was queued earlier.
    EXPECT_EQ(posted, (std::vector<std::string>{"request.att.didfinish.notification false", "location.permission.begin",
                                                "location.permission.end"}));
    EXPECT_EQ(events, (std::vector<std::string>{"push_permission_granted", "idfa_permission_rejected",
                                                "location_permission_rejected"}));
}

// Goes through success, failure without a reason and failure with one. Consent outcomes are not
// compared with a stored answer, so both failures are logged.
TEST_F(PermissionOperationsTest, TheConsentOutcomeIsTracked) {
    run(PermissionOperations::consent(parts()));
    consentOK = false;
    run(PermissionOperations::consent(parts()));
    consentReason = "server said no";
    run(PermissionOperations::consent(parts()));
    EXPECT_EQ(events, (std::vector<std::string>{"gdpr_permission_requested", "gdpr_permission_granted",
                                                "gdpr_permission_requested", "gdpr_permission_failed Missing status",
                                                "gdpr_permission_requested", "gdpr_permission_failed server said no"}));
}

// The start-up requests against prompts that a user answers a few seconds after they appear.
class PermissionRequestsTest : public PermissionOperationsTest {
protected:
    // The prompts note the second they appeared and answer 3 s later, the consent dialog 5 s
    // later. The expected times in the tests are sums of these two delays.
    PermissionRequests make() {
        auto made = parts();
        auto prompt = [this](std::string name) {
            // The name is copied because this inner function outlives the call that made it.
            return [this, name](PermissionTrackedOperation::Answer reply) {
                prompts.push_back(name + " at " + std::to_string(seconds()));
                timers.push_back(rt.clock.schedule(std::chrono::seconds(3), [reply] { reply(true); }));
            };
        };
        made.askNotifications = prompt("push");
        made.askContacts = prompt("contact");
        made.askMicrophone = prompt("mic");
        made.askTracking = prompt("idfa");
        made.askLocation = prompt("location");
        made.showConsentDialog = [this](std::function<void(bool, std::optional<std::string>)> done) {
            prompts.push_back("consent at " + std::to_string(seconds()));
            timers.push_back(rt.clock.schedule(std::chrono::seconds(5), [done] { done(true, std::nullopt); }));
        };
        return PermissionRequests(made, queue);
    }
    int64_t seconds() const {
        return std::chrono::duration_cast<std::chrono::seconds>(rt.clock.now() - start).count();
    }
    // Twenty seconds just cover the longest sequence used here: four prompts of 3 s, consent of 5
    // s and location of 3 s make 12 + 5 + 3 = 20.
    void answerAll() {
        for (int i = 0; i < 20; ++i) rt.advanceBy(std::chrono::seconds(1));
    }

    // `rt` belongs to the base fixture and so already exists when this is initialised.
    platform::Clock::TimePoint start = rt.clock.now();
    std::vector<std::string> prompts;
    std::vector<platform::TimerHandle> timers;
};

// Each prompt appears when the previous one is answered: 0, 3, 6 and 9, with the last answer at
// 12. The second call comes at 20, when the queue is idle, so only the once-only flag can keep it
// from asking again.
TEST_F(PermissionRequestsTest, TheStartUpRequestsAskOneAfterAnotherAndOnlyOnce) {
    auto requests = make();
    requests.requestStartupPermissions();
    rt.runUntilIdle();
    EXPECT_EQ(prompts, std::vector<std::string>{"push at 0"});  // the next waits for the answer
    answerAll();
    requests.requestStartupPermissions();  // the normal mode again, or a postponement that ends
    answerAll();
    EXPECT_EQ(prompts, (std::vector<std::string>{"push at 0", "contact at 3", "mic at 6", "idfa at 9"}));
    EXPECT_EQ(events, (std::vector<std::string>{"push_permission_granted", "contact_permission_granted",
                                                "mic_permission_granted", "idfa_permission_granted"}));
}

TEST_F(PermissionRequestsTest, AConsentRequestFromBeforeTheNormalModeComesFirst) {
    auto requests = make();
    requests.setGdprScreenRequested(true);
    requests.requestStartupPermissions();
    // The mark is cleared when the consent request is queued, before any time has passed or any
    // answer has come.
    EXPECT_FALSE(requests.gdprScreenRequested());
    answerAll();
    // The 5 s consent moves the first start-up prompt to 5; the rest follow at 8, 11 and 14.
    EXPECT_EQ(prompts, (std::vector<std::string>{"consent at 0", "push at 5", "contact at 8", "mic at 11", "idfa at 14"}));
    EXPECT_EQ(events.front(), "gdpr_permission_requested");
}

// The last start-up answer comes at 9 + 3 = 12, when consent appears; it ends at 17, when location
// appears, and the completion runs at 17 + 3 = 20.
TEST_F(PermissionRequestsTest, OnDemandRequestsWaitForTheStartUpRequestsAndReportBack) {
    auto requests = make();
    requests.requestStartupPermissions();
    requests.requestGdprConsent();  // the service asks in the normal mode
    std::optional<int64_t> locationDone;
    requests.requestLocationPermissionWithCompletion([&] { locationDone = seconds(); });
    answerAll();
    EXPECT_EQ(prompts, (std::vector<std::string>{"push at 0", "contact at 3", "mic at 6", "idfa at 9", "consent at 12",
                                                 "location at 17"}));
    EXPECT_EQ(locationDone, 20);
}

// Ends the requests while the push prompt is open, once by destroying their owner and once by
// cancelling the queue. The timer still delivers its answer at 3 s in both cases, and that late
// answer must change nothing.
TEST_F(PermissionRequestsTest, AnAnswerAfterTheOwnerEndedTheRequestsRecordsNothingAndAsksNoMore) {
    struct Case {
        const char* name;
        // Takes the owning pointer by reference, so that a case can destroy the requests itself.
        std::function<void(std::unique_ptr<PermissionRequests>&)> end;
    };
    const Case cases[] = {
        {"the requests are gone", [](std::unique_ptr<PermissionRequests>& requests) { requests.reset(); }},
        {"the queue is cancelled", [this](std::unique_ptr<PermissionRequests>&) { queue->cancelAllOperations(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        prompts.clear();
        // The clock runs on from the previous case, so the start is moved to make the first prompt
        // read "at 0" again.
        start = rt.clock.now();
        // The object from `make` is moved to the heap and its `alive_` pointer moves with it, so
        // the lifetime given to the operations now ends with this pointer's object.
        auto requests = std::make_unique<PermissionRequests>(make());
        requests->requestStartupPermissions();
        rt.runUntilIdle();
        ASSERT_EQ(prompts, std::vector<std::string>{"push at 0"});  // answered 3 s later
        c.end(requests);
        answerAll();
        // The contact, microphone and tracking requests were already queued, yet they must end
        // without showing a prompt.
        EXPECT_EQ(prompts, std::vector<std::string>{"push at 0"});
        EXPECT_TRUE(events.empty());
        EXPECT_EQ(defaults.objectForKey("push_permission_key"), std::nullopt);
        // Ended requests must also leave the queue, or they would block the next case, which uses
        // the same one.
        EXPECT_EQ(queue->operationCount(), 0u);
    }
}

}  // namespace
}  // namespace qv
