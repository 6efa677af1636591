/*
 * Runs the error table, the flow and the retry alert on a simulated runtime and checks what the
 * user would see and what gets logged. The fixture's callbacks append to `events` and the dialogs
 * to `shown`, so both content and order can be compared. A test sets the answers and limits, calls
 * the flow, then lets the runtime run so that queued operations show their dialogs. The last test
 * stands apart and covers a number reset without an account.
 */
#include "account/RegistrationFlow.h"

#include <gtest/gtest.h>

#include "account/AccountHelper.h"
#include "account/RegistrationOperations.h"
#include "platform/testing/StoreTestSupport.h"
#include "platform/testing/TestRuntime.h"
#include "session/testing/StreamUnderTest.h"

namespace qv {
namespace {

using namespace std::chrono_literals;

// The dialogs as a user answers them: each is recorded and answered at once.
struct Dialogs : ErrorDialogPresenter, AlertPresenter {
    void showErrorDialogWithTitle(std::string title, std::string, bool showContact, std::optional<std::string> event,
                                  std::optional<std::map<std::string, std::string>>, std::optional<std::string>,
                                  std::function<void(bool)> completion) override {
        // The line joins title, offer and event name, for example "Wrong code +support
        // reg_validation_bad_code", so one comparison covers all three.
        shown.push_back(title + (showContact ? " +support" : "") + " " + event.value_or(""));
        // Support counts as contacted only when the dialog offered it, even if the test asks for
        // it.
        completion(showContact && contactSupport);
    }
    bool showAlertWithTitle(std::optional<std::string> title, std::string, std::vector<std::string> buttons,
                            std::optional<std::string>, int, std::function<void(int, bool)> completion) override {
        std::string line = "alert " + title.value_or("");
        for (const auto& button : buttons) line += " [" + button + "]";
        shown.push_back(line);
        // A negative choice means cancelled, which is the default; 0 presses the first button,
        // "Retry".
        completion(alertChoice, alertChoice < 0);
        return true;
    }
    std::vector<std::string> shown;
    bool contactSupport = false;
    int alertChoice = -1;
};

class RegistrationFlowTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The stream is made ready before the handler is created on it.
        under.makeReady();
        handler = QVRNStanzaHandler::initWithStream<XmppRegistrationStanzaHandler>(under.stream, ServiceNamespaces{},
                                                                                   rt.clock);
        // Stored up front so that a test can tell whether an error path removed the id or a retry
        // left it alone.
        defaults.setObject(platform::Value("apple-user"), RegistrationFlow::kAppleUserIdKey);
    }

    // The callbacks read the fixture's fields when called, so a test can change a limit, the login
    // state or the plan after the flow is built. The callbacks for the last status and the upsell
    // screen stay unset, which also exercises their missing case.
    RegistrationFlow::Parts parts() {
        RegErrorInfoAlertOperation::Parts alerts{rt.loop, dialogs};
        alerts.isConnectionActive = [] { return true; };
        alerts.trackEvent = [this](const std::string& event) { events.push_back(event); };
        alerts.showSupportForm = [this](const std::string&) { events.push_back("support form"); };
        // The flag belongs to the fixture, so it can be shared by more than one set of parts
        // within a test.
        alerts.connectionFailureTracked = tracked;
        RegistrationFlow::Parts made{rt.loop, *queue, errors, dialogs, alerts, [this] { return minorLimit; },
                                     [this] { return majorLimit; }, defaults};
        made.trackEvent = [this](const std::string& event, const platform::Value::Map& info) {
            std::string line = event;
            // Text is written as it is and integers as digits, giving pieces such as
            // "minor_errors=2".
            for (const auto& [key, value] : info) line += " " + key + "=" + value.textOr(std::to_string(value.integerOr(-1)));
            events.push_back(line);
        };
        made.switchBetweenRegistrationAndNormal = [this] { events.push_back("switch"); };
        made.registrationFinished = [this] { events.push_back("finished"); };
        made.waitTillLogged = [this](double timeout, double, std::function<void(RegistrationFlow::WaitLoginState)> done) {
            // The wait is answered within the call, so no simulated time passes. The time-out is
            // cut to a whole number: 8.0 becomes "wait 8".
            events.push_back("wait " + std::to_string(static_cast<int>(timeout)));
            done(loginState);
        };
        made.isVormelianPlusActive = [this] { return plusActive; };
        made.showQvrnPlus = [this] { events.push_back("showQvrnPlus"); };
        return made;
    }

    RegistrationOperationParts operationParts() {
        return {rt.runtime, *queue, [this] { return handler; }, [] { return true; }, [] { return true; }};
    }

    // Members are built in this order and destroyed in reverse. The runtime comes first because
    // the queue and the stream below are built on it, and the folder precedes the defaults that
    // take its path.
    platform::testing::TestRuntime rt;
    platform::testing::TemporaryFolder folder;
    platform::UserDefaults defaults{folder.path(), "standard"};
    std::shared_ptr<platform::OperationQueue> queue = platform::OperationQueue::make(rt.loop, "registration");
    testing::StreamUnderTest under{rt.runtime};
    std::shared_ptr<XmppRegistrationStanzaHandler> handler;
    std::optional<std::string> serverTable;
    // The supplier reads `serverTable` at the first look-up, so a test must set it before then,
    // though it may do so after building the flow.
    RegistrationErrorTable errors{[this] { return serverTable; }};
    std::shared_ptr<Dialogs> dialogs = std::make_shared<Dialogs>();
    std::shared_ptr<bool> tracked = std::make_shared<bool>(false);
    std::vector<std::string> events;
    int64_t minorLimit = 5;
    int64_t majorLimit = 1;
    RegistrationFlow::WaitLoginState loginState = RegistrationFlow::WaitLoginState::logged;
    bool plusActive = false;
};

TEST_F(RegistrationFlowTest, TheErrorTableMergesTheServicesEntriesOverTheBuiltInOnes) {
    // "timeout" replaces a built-in entry, and "bad_code" has no category, so it must come out as
    // minor. "noinet" is not named and must survive from the built-in table.
    serverTable = R"({"timeout": {"title": "T", "message": "M", "category": "minor"},
                      "bad_code": {"title": "Wrong code", "message": "Try again", "comment": "for QA"}})";
    EXPECT_EQ(errors.lookup("timeout").category, ErrorInfo::Category::minor);
    EXPECT_EQ(errors.lookup("bad_code").title, "Wrong code");
    EXPECT_EQ(errors.lookup("bad_code").category, ErrorInfo::Category::minor);
    EXPECT_EQ(errors.lookup("noinet").category, ErrorInfo::Category::internalRetry);
    EXPECT_EQ(errors.lookup("other").title, "Registration Error");
    serverTable = "{}";  // built once
    EXPECT_EQ(errors.lookup("bad_code").title, "Wrong code");

    // Each text breaks a different rule: an unknown category, a missing message, a title that is
    // not text, an array at the top, and text that is not JSON.
    for (const char* text : {R"({"a": {"title": "t", "message": "m", "category": "internal"}})",
                             R"({"a": {"title": "t"}})", R"({"a": {"title": 1, "message": "m"}})", "[1]", "nope"})
        EXPECT_FALSE(RegistrationErrorTable::decode(text)) << text;
    // The entry lacks a message, so the service table is dropped as a whole and the built-in title
    // shows instead of "x".
    RegistrationErrorTable broken([] { return std::optional<std::string>(R"({"timeout": {"title": "x"}})"); });
    EXPECT_EQ(broken.lookup("timeout").title, "Not Connected");
}

TEST_F(RegistrationFlowTest, MinorAndMajorErrorsOfferSupportAtTheirLimits) {
    RegistrationFlow flow(parts());
    flow.info()->fabricPrefix = "reg_validation_";
    serverTable = R"({"bad_code": {"title": "Wrong code", "message": "m", "category": "minor"}})";
    // All five calls come before the runtime runs, so this also shows that the count rises with
    // the call and not when a dialog closes. The fifth reaches the limit of 5 and offers support.
    for (int i = 0; i < 5; ++i) flow.processServerErrorWithStatus("bad_code");
    // No status becomes "network_timeout", which this table does not name. It falls back to a
    // major error, and with a limit of 1 the first one offers support.
    flow.processServerErrorWithStatus(std::nullopt);
    rt.runUntilIdle();
    EXPECT_EQ(dialogs->shown, (std::vector<std::string>{
                                  "Wrong code reg_validation_bad_code", "Wrong code reg_validation_bad_code",
                                  "Wrong code reg_validation_bad_code", "Wrong code reg_validation_bad_code",
                                  "Wrong code +support reg_validation_bad_code",
                                  "Registration Error +support reg_validation_network_timeout",
                              }));
    EXPECT_EQ(flow.info()->minorErrorCount, 5);
    EXPECT_EQ(flow.info()->majorErrorCount, 1);
    EXPECT_EQ(defaults.objectForKey(RegistrationFlow::kAppleUserIdKey), std::nullopt);

    // After the user chose support on a minor error, the next one does not offer it again.
    dialogs->shown.clear();
    dialogs->contactSupport = true;
    // This is the sixth minor error, still at or above the limit, so support is offered and this
    // time taken. The runtime must run before the next call because the mark is set when the
    // dialog closes.
    flow.processServerErrorWithStatus("bad_code");
    rt.runUntilIdle();
    EXPECT_TRUE(flow.info()->contactedSupportForMinorError);
    flow.processServerErrorWithStatus("bad_code");  // no offer; closing it clears the mark
    rt.runUntilIdle();
    // The previous dialog made no offer, so its closing cleared the mark, and the count, now 8,
    // brings the offer back.
    flow.processServerErrorWithStatus("bad_code");
    rt.runUntilIdle();
    EXPECT_EQ(dialogs->shown, (std::vector<std::string>{"Wrong code +support reg_validation_bad_code",
                                                        "Wrong code reg_validation_bad_code",
                                                        "Wrong code +support reg_validation_bad_code"}));

    // A limit of 0 never offers support.
    majorLimit = 0;
    dialogs->shown.clear();
    // The table does not name "x", so it counts as major. The count is 2, but a threshold of 0
    // fails the first half of the test for the offer.
    flow.processServerErrorWithStatus("x");
    rt.runUntilIdle();
    EXPECT_EQ(dialogs->shown, std::vector<std::string>{"Registration Error reg_validation_x"});
}

TEST_F(RegistrationFlowTest, RetryRunsTheRequestThatFailedNotTheLastQueued) {
    RegistrationFlow flow(parts());
    std::vector<std::string> replies;
    std::shared_ptr<StreamReadyHUDStanzaOperation> failed;
    // The callback captures `failed` by reference because the pointer is assigned only after the
    // operation is built. By the time a reply comes it points to this request, which the flow then
    // keeps for the retry.
    failed = std::make_shared<SendVerificationCodeOperation>(
        operationParts(), "111111", [&](const std::shared_ptr<ZRStanza>& reply) {
            // A null reply is treated like one without a status, so the flow would see none.
            const auto status = reply ? reply->status() : std::nullopt;
            replies.push_back(status.value_or("(none)"));
            if (status != "validated") flow.processServerErrorWithStatus(status, failed);
        });
    failed->enqueue();
    rt.runUntilIdle();
    // Something else is queued after it before its answer comes.
    std::make_shared<ReSendVerificationCodeOperation>(operationParts(), nullptr)->enqueue();
    dialogs->alertChoice = 0;  // "Retry"
    rt.advanceBy(10s);  // the watchdog: "timeout"; the resend goes out and is not answered
    rt.advanceBy(10s);  // its watchdog; then the retry alert, and the retried code
    const auto sent = under.sent();
    // The three are the first code, the resend and the retried code. Had the retry repeated the
    // last queued request, the third would be another resend.
    ASSERT_EQ(sent.size(), 3u);
    EXPECT_NE(sent[1].find("<resend-validation-code"), std::string::npos);
    EXPECT_NE(sent.back().find("<validate-code"), std::string::npos) << sent.back();
    EXPECT_NE(sent.back().find("code=\"111111\""), std::string::npos);
    EXPECT_EQ(dialogs->shown.front(), "alert Not Connected [Retry] [Contact Support]");
    // The retry path returns before either counter is raised, and the next check shows that it
    // also leaves the Apple user id in place.
    EXPECT_EQ(flow.info()->minorErrorCount + flow.info()->majorErrorCount, 0);
    EXPECT_EQ(defaults.objectForKey(RegistrationFlow::kAppleUserIdKey), platform::Value("apple-user"));
    // The fixture reports an active connection, which selects this event over "total_reg_fail".
    EXPECT_EQ(std::count(events.begin(), events.end(), "reg_not_connected"), 1);
}

TEST_F(RegistrationFlowTest, FinishingRegistration) {
    RegistrationFlow flow(parts());
    // A sign-in is neither a new number nor a provider sign-up, so it takes the ending that waits
    // for the login.
    flow.info()->flow = RegistrationFlowType::signIn;
    flow.info()->minorErrorCount = 2;
    flow.finishRegistration("authenticated");
    // The keys appear in sorted order, not in the order in which `finishRegistration` sets them.
    // "wait 8" comes before "switch" because the mode changes once the wait has ended.
    EXPECT_EQ(events, (std::vector<std::string>{"reg_finished major_errors=0 minor_errors=2 registration_type=sign_in",
                                                "finished", "wait 8", "switch"}));

    events.clear();
    // The mode switch still happens on a time-out, and the extra event follows it, which is why it
    // is the last entry.
    loginState = RegistrationFlow::WaitLoginState::timedOut;
    flow.finishRegistration("authenticated");
    EXPECT_EQ(events.back(), "reg_finish_vcard_not_received");

    events.clear();
    flow.info()->flow = RegistrationFlowType::signUp;
    // The login state is still timed out here, so a wait would have added the extra event at the
    // end.
    flow.info()->endpointType = VerificationEndpointType::google;
    flow.finishRegistration("created");
    EXPECT_EQ(events.back(), "switch");  // a provider sign-up does not wait
    EXPECT_EQ(std::count(events.begin(), events.end(), "wait 8"), 0);

    events.clear();
    flow.info()->flow = RegistrationFlowType::newNumber;
    flow.finishRegistration("ok");
    // The offer is the last entry because this path returns before any mode switch.
    EXPECT_EQ(events.back(), "showQvrnPlus");
    // An active plan alone is enough to withdraw the offer, as the flow is still that of a new
    // number.
    plusActive = true;
    EXPECT_FALSE(flow.shouldShowQvrnPlus());
    EXPECT_EQ(flow.info()->thirdPartyProviderName(), "Google");
    // E-mail is not a third-party provider, so the name falls back to "Illegal".
    flow.info()->endpointType = VerificationEndpointType::email;
    EXPECT_EQ(flow.info()->thirdPartyProviderName(), "Illegal");
}

TEST(AccountHelperTest, BurningTheNumberWithoutAnAccountFailsLaterOnTheMainQueue) {
    platform::testing::TestRuntime rt;
    std::vector<std::pair<bool, std::string>> results;
    // The failure is delivered through the loop and not within the call, so `results` must still
    // be empty until the runtime runs.
    AccountHelper::resetNumberWithCompletion(nullptr, rt.loop, [&](bool success, const std::string& message) {
        results.emplace_back(success, message);
    });
    AccountHelper::resetNumberWithCompletion(nullptr, rt.loop, nullptr);  // nothing to report to
    EXPECT_TRUE(results.empty());
    rt.runUntilIdle();
    // One result is expected from two calls, since the second had no callback.
    EXPECT_EQ(results, (std::vector<std::pair<bool, std::string>>{{false, "Vormelian account is missing."}}));
}

}  // namespace
}  // namespace qv
