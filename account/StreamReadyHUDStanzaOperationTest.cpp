/*
 * Runs the registration operations against a fake stream and a test clock, so that time-outs of
 * many seconds take no real time. A test queues an operation, lets the loop go idle, then answers
 * through the stream or advances the clock, and compares the recorded replies, overlay calls and
 * number of stanzas sent. Changing the fixture's reachable and ready flags steers the path an
 * operation takes.
 */
#include "account/StreamReadyHUDStanzaOperation.h"

#include <gtest/gtest.h>

#include "account/RegistrationOperations.h"
#include "platform/testing/TestRuntime.h"
#include "session/testing/StreamUnderTest.h"

namespace qv {
namespace {

using namespace std::chrono_literals;

class StreamReadyHUDStanzaOperationTest : public ::testing::Test {
protected:
    void SetUp() override {
        under.makeReady();
        handler = QVRNStanzaHandler::initWithStream<XmppRegistrationStanzaHandler>(under.stream, ServiceNamespaces{},
                                                                                   rt.clock);
    }

    // The callbacks read the fixture's members when called, not when the parts are built, so a
    // test can change ready while an operation is already waiting.
    RegistrationOperationParts parts() {
        return RegistrationOperationParts{rt.runtime,
                                          *queue,
                                          [this] { return handler; },
                                          [this] { return reachable; },
                                          [this] { return ready; },
                                          [this] { hud.push_back("show"); },
                                          [this] { hud.push_back("hide"); }};
    }

    // Writes a reply as its name and status, so <r status="ok"/> becomes "r ok". A missing status
    // shows as "-" and a null reply as "(none)".
    StreamReadyHUDStanzaOperation::Completion record() {
        return [this](const std::shared_ptr<ZRStanza>& reply) {
            replies.push_back(reply ? reply->name() + " " + reply->status().value_or("-") : "(none)");
        };
    }

    // Declared first because the queue and the stream are built from it; members are destroyed in
    // reverse order, so it also outlives them.
    platform::testing::TestRuntime rt;
    std::shared_ptr<platform::OperationQueue> queue = platform::OperationQueue::make(rt.loop, "test.operations");
    testing::StreamUnderTest under{rt.runtime};
    std::shared_ptr<XmppRegistrationStanzaHandler> handler;
    bool reachable = true;
    bool ready = true;
    std::vector<std::string> hud;
    std::vector<std::string> replies;
};

TEST_F(StreamReadyHUDStanzaOperationTest, AReplyCompletesOnceAndTheWatchdogThenDoesNothing) {
    auto operation = std::make_shared<SendVerificationCodeOperation>(parts(), "123456", record());
    operation->enqueue();
    rt.runUntilIdle();
    ASSERT_EQ(under.sentCount(), 1u);
    under.answer("result", "<r status=\"validated\"/>");
    EXPECT_EQ(replies, std::vector<std::string>{"r validated"});
    EXPECT_TRUE(operation->isFinished());
    // Goes well past the 10 s watchdog, so a timer left running would have added a second reply.
    rt.advanceBy(20s);
    EXPECT_EQ(replies.size(), 1u);
    EXPECT_EQ(hud, (std::vector<std::string>{"show", "hide"}));
}

TEST_F(StreamReadyHUDStanzaOperationTest, TheWatchdogEndsAnUnansweredRequestAndALateReplyIsDropped) {
    auto operation = std::make_shared<ReSendVerificationCodeOperation>(parts(), record());
    operation->enqueue();
    rt.runUntilIdle();
    // The connection is ready at once, so the watchdog starts at 0: 9999 ms is just short of it
    // and the next millisecond fires it.
    rt.advanceBy(9999ms);
    EXPECT_TRUE(replies.empty());
    rt.advanceBy(1ms);
    EXPECT_EQ(replies, std::vector<std::string>{"stream-not-ready timeout"});
    // The operation is already completed, so this answer must not reach the completion a second
    // time.
    under.answer("result", "<r status=\"sms_sent\"/>");
    EXPECT_EQ(replies.size(), 1u);
    // The queue moved on.
    auto next = std::make_shared<SendVerificationCodeOperation>(parts(), "1", record());
    next->enqueue();
    rt.runUntilIdle();
    // One stanza from the timed-out operation and one from this one, which could start only after
    // the first had finished.
    EXPECT_EQ(under.sentCount(), 2u);
}

TEST_F(StreamReadyHUDStanzaOperationTest, ItWaitsUpToTwentySecondsForTheConnection) {
    ready = false;
    // The test keeps no pointer to the operation; the queue's reference keeps it alive through the
    // wait.
    std::make_shared<RequestAvailableNumbersOperation>(parts(), std::nullopt, record())->enqueue();
    rt.runUntilIdle();
    rt.advanceBy(5s);
    ready = true;
    // The checks at 0 to 5 s find the connection not ready, and the tick at 6 s sees the change
    // and sends.
    rt.advanceBy(1s);
    EXPECT_EQ(under.sentCount(), 1u);
    under.answer("result", "<r status=\"ok\"/>");

    ready = false;
    std::make_shared<RequestAvailableNumbersOperation>(parts(), "512", record())->enqueue();
    rt.runUntilIdle();
    rt.advanceBy(20s);
    // Still only the first request's reply: the tick at 20 s tests the connection, fails and
    // schedules one more.
    EXPECT_EQ(replies.size(), 1u);
    rt.advanceBy(1s);
    EXPECT_EQ(replies.back(), "stream-not-ready timeout");
    // The stanza counted is the first request's, so the timed-out one sent nothing.
    EXPECT_EQ(under.sentCount(), 1u);
}

TEST_F(StreamReadyHUDStanzaOperationTest, TheTwentiethTickIsTheLastThatTestsTheConnection) {
    // A connection that becomes ready just before tick N is seen there, or not at all on tick 21.
    struct Case {
        int readyBeforeTick;
        std::size_t sent;
        const char* reply;
    };
    // Both cases share one fixture, so the replies are cleared and the stanzas counted relative to
    // sentBefore.
    for (Case c : {Case{20, 1, "r ok"}, Case{21, 0, "stream-not-ready timeout"}}) {
        replies.clear();
        const std::size_t sentBefore = under.sentCount();
        ready = false;
        std::make_shared<RequestAvailableNumbersOperation>(parts(), std::nullopt, record())->enqueue();
        rt.runUntilIdle();
        // Stops half a second before the tick: for 20 that is 19.5 s, for 21 it is 20.5 s. The
        // next 500 ms land exactly on the tick.
        rt.advanceBy(std::chrono::seconds(c.readyBeforeTick - 1) + 500ms);
        ready = true;
        rt.advanceBy(500ms);
        EXPECT_EQ(under.sentCount() - sentBefore, c.sent) << c.readyBeforeTick;
        if (c.sent) under.answer("result", "<r status=\"ok\"/>");
        // Longer than the watchdog, to show that neither case gets a second reply.
        rt.advanceBy(11s);
        EXPECT_EQ(replies, std::vector<std::string>{c.reply}) << c.readyBeforeTick;
    }
}

// The network check comes before any wait, so the reply is there without advancing the clock, even
// though ready is true.
TEST_F(StreamReadyHUDStanzaOperationTest, WithoutNetworkItAnswersNoinetAndSendsNothing) {
    reachable = false;
    std::make_shared<SendVerificationCodeOperation>(parts(), "1", record())->enqueue();
    rt.runUntilIdle();
    EXPECT_EQ(replies, std::vector<std::string>{"stream-not-ready noinet"});
    EXPECT_EQ(under.sentCount(), 0u);
}

TEST_F(StreamReadyHUDStanzaOperationTest, ACopyCarriesTheInputsAndBecomesTheLastQueued) {
    std::map<std::string, std::string> extras{{"ewa", "true"}};
    auto grab = std::make_shared<GrabPhoneNumberOperation>(parts(), "+15125550100", extras, record());
    grab->enqueue();
    EXPECT_EQ(StreamReadyHUDStanzaOperation::lastEnqueued(), grab);
    rt.runUntilIdle();
    // An error element is handed to the completion like any other reply, and the operation
    // finishes the same way.
    under.answer("error", "<error status=\"number_taken\"/>");
    // copy returns the base type, so the cast below also proves that the twin has the same
    // concrete class.
    auto again = grab->copy();
    auto* typed = dynamic_cast<GrabPhoneNumberOperation*>(again.get());
    ASSERT_NE(typed, nullptr);
    EXPECT_EQ(typed->phone(), "+15125550100");
    EXPECT_EQ(typed->extra(), extras);
    again->enqueue();
    EXPECT_EQ(StreamReadyHUDStanzaOperation::lastEnqueued(), again);
    rt.runUntilIdle();
    under.answer("result", "<r status=\"ok\"/>");
    // The twin shares the recorder, so both outcomes land in the same list, in the order of the
    // attempts.
    EXPECT_EQ(replies, (std::vector<std::string>{"error number_taken", "r ok"}));
    EXPECT_EQ(hud, (std::vector<std::string>{"show", "hide", "show", "hide"}));
}

TEST_F(StreamReadyHUDStanzaOperationTest, TheAttestationSendsATokenPerAttemptOrNone) {
    // Declared before the facts, which only refer to it. The later setSupported call therefore
    // takes effect without building them anew.
    platform::DeviceCheck device;
    VerifyClientIntegrityOperation::Device facts{device, "C1|ID", "17.2"};
    VerifyClientIntegrityOperation::verifyWithCompletion(parts(), facts, record());
    rt.runUntilIdle();
    const std::string first = under.lastSent();
    EXPECT_NE(first.find("<verify-apple-integrity-request"), std::string::npos);
    EXPECT_EQ(first.find("token=\"\""), std::string::npos);
    under.answer("result", "<r status=\"integrity_checked\"/>");

    VerifyClientIntegrityOperation::verifyWithCompletion(parts(), facts, record());
    rt.runUntilIdle();
    const std::string second = under.lastSent();
    under.answer("result", "<r status=\"integrity_checked\"/>");
    auto attribute = [](const std::string& text, const std::string& name) {
        // The leading blank keeps the name from matching the end of a longer one. The offset skips
        // the name plus three characters: the blank, the equals sign and the opening quote.
        const auto start = text.find(" " + name + "=\"") + name.size() + 3;
        return text.substr(start, text.find('"', start) - start);
    };
    EXPECT_NE(attribute(first, "token"), attribute(second, "token"));
    EXPECT_NE(attribute(first, "unique-id"), attribute(second, "unique-id"));
    // A UUID in text form has 32 hex digits and 4 hyphens.
    EXPECT_EQ(attribute(first, "unique-id").size(), 36u);

    device.setSupported(false);
    VerifyClientIntegrityOperation::verifyWithCompletion(parts(), facts, record());
    rt.runUntilIdle();
    // An unsupported device still sends the request, with an empty token, instead of failing
    // locally.
    EXPECT_NE(under.lastSent().find("token=\"\""), std::string::npos);
}

}  // namespace
}  // namespace qv
