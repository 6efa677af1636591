/*
 * Runs the roster handler against a test stream and a clock moved by hand, so that the 200 ms
 * batches can be checked to the exact firing. Outgoing requests are read back as text from the
 * stream under test, and incoming reports are fed in as XML and observed through a recording
 * delegate. The fixture builds a new stream, handler and delegate for each test, so counts start
 * from zero.
 */
#include "session/XmppRosterHandler.h"

#include <gtest/gtest.h>

#include "platform/testing/TestRuntime.h"
#include "session/testing/StreamUnderTest.h"

namespace qv {
namespace {

using namespace std::chrono_literals;

// Keeps each call as its own entry, so a test can tell one report of two numbers from two reports,
// and no call from a call with an empty set.
struct RecordingDelegate : DIDRosterHandlerDelegate {
    void onDIDReportedWithSet(const std::set<std::string>& numbers) override { reports.push_back(numbers); }
    std::vector<std::set<std::string>> reports;
};

class XmppRosterHandlerTest : public ::testing::Test {
protected:
    void SetUp() override {
        handler = QVRNStanzaHandler::initWithStream<XmppRosterHandler>(under.stream, ServiceNamespaces{}, rt.clock);
        // The handler keeps only a weak reference, so the fixture's `delegate` member is what
        // keeps the recorder alive.
        handler->setDelegate(delegate);
    }

    // An empty `from` leaves the attribute out altogether instead of writing it empty, which is
    // how a report without a sender is fed.
    void feedAnswer(const std::string& dids, const std::string& from = "") {
        under.feed("<iq type=\"set\" id=\"svc-1\"" + (from.empty() ? std::string() : " from=\"" + from + "\"") +
                   "><did-check xmlns=\"https://www.vormelian.com/app/dids\">" + dids + "</did-check></iq>");
    }

    platform::testing::TestRuntime rt;
    // Built from `rt.runtime`, so it has to be declared after `rt`.
    testing::StreamUnderTest under{rt.runtime};
    std::shared_ptr<XmppRosterHandler> handler;
    std::shared_ptr<RecordingDelegate> delegate = std::make_shared<RecordingDelegate>();
};

TEST_F(XmppRosterHandlerTest, NumbersQueuedWithinTheBatchIntervalGoOutOnceInOneRequest) {
    under.makeReady();
    handler->checkDIDForPhone("+15550001111");
    handler->checkDIDForPhone("15550002222");  // not in normalised form
    rt.advanceBy(100ms);
    handler->checkDIDForPhone("+15550003333");
    // Queued a second time within the batch; the expected text below holds it once.
    handler->checkDIDForPhone("+15550001111");
    EXPECT_EQ(under.sentCount(), 0u);
    // Now 200 ms after the first number, though only 100 ms after the last two calls: the interval
    // counts from the first.
    rt.advanceBy(100ms);
    // The exact text can be compared because the pending numbers sit in a sorted set:
    // "+15550001111" comes before "+15550003333" whatever the order of the calls.
    EXPECT_EQ(under.sent(), (std::vector<std::string>{
                                "<iq from=\"me@svc.test\" type=\"set\" id=\"0\"><did-check "
                                "xmlns=\"https://www.vormelian.com/app/dids\"><did lnk=\"true\" na=\"true\">+15550001111</did>"
                                "<did lnk=\"true\" na=\"true\">+15550003333</did></did-check></iq>"}));
    EXPECT_TRUE(handler->pendingChecks().empty());
    EXPECT_FALSE(handler->isCheckTimerRunning());
    // Five more intervals pass, enough to show a timer that had gone on repeating.
    rt.advanceBy(1s);
    EXPECT_EQ(under.sentCount(), 1u);
}

TEST_F(XmppRosterHandlerTest, FiftyNumbersMakeOneRequestWithFiftyChildren) {
    under.makeReady();
    // The suffixes run from 1000 to 1049, so the fifty numbers all differ and none is merged with
    // another.
    for (int i = 0; i < 50; ++i) handler->checkDIDForPhone("+1555000" + std::to_string(1000 + i));
    rt.advanceBy(200ms);
    ASSERT_EQ(under.sentCount(), 1u);
    const std::string sent = under.lastSent();
    std::size_t children = 0;
    // The space after "did" keeps the enclosing "<did-check" from being counted as a child.
    for (auto at = sent.find("<did "); at != std::string::npos; at = sent.find("<did ", at + 1)) ++children;
    EXPECT_EQ(children, 50u);
}

TEST_F(XmppRosterHandlerTest, WithTheStreamDownTheBatchWaitsAndGrows) {
    handler->checkDIDForPhone("+15550001111");
    // The timer fires repeatedly in this time, and each firing stops at the ready check with the
    // set untouched.
    rt.advanceBy(2s);
    handler->checkDIDForPhone("+15550002222");
    rt.advanceBy(2s);
    EXPECT_EQ(under.sentCount(), 0u);
    EXPECT_TRUE(handler->isCheckTimerRunning());
    under.makeReady();
    // Becoming ready sends nothing by itself; the next firing does, at most one interval later.
    rt.advanceBy(200ms);
    ASSERT_EQ(under.sentCount(), 1u);
    EXPECT_NE(under.lastSent().find("+15550001111</did>"), std::string::npos);
    EXPECT_NE(under.lastSent().find("+15550002222</did>"), std::string::npos);
}

TEST_F(XmppRosterHandlerTest, AnswersReportOnlyTheServicesAppNumbers) {
    struct Case {
        const char* name;
        std::string dids;
        std::string from;
        std::vector<std::set<std::string>> reports;
    };
    // An empty `reports` means that the delegate is not called at all. The first case has no
    // sender and is accepted like the one from the domain itself, while a full address within the
    // same domain is refused.
    const Case cases[] = {
        {"app entries", "<did n=\"+15550001111\" type=\"app\"/><did n=\"+15550002222\" type=\"app\"/>", "",
         {{"+15550001111", "+15550002222"}}},
        {"other types, empty numbers and other names", 
         "<did n=\"+15550001111\" type=\"linked\"/><did n=\"\" type=\"app\"/><did type=\"app\"/>"
         "<number n=\"+15550003333\" type=\"app\"/>",
         "", {}},
        {"from the service's domain", "<did n=\"+15550001111\" type=\"app\"/>", "svc.test", {{"+15550001111"}}},
        {"from a peer", "<did n=\"+15550001111\" type=\"app\"/>", "peer@svc.test/phone", {}},
        {"from another domain", "<did n=\"+15550001111\" type=\"app\"/>", "other.test", {}},
    };
    under.makeReady();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The recorder is shared by the cases, so what the previous one left has to go first.
        delegate->reports.clear();
        feedAnswer(c.dids, c.from);
        EXPECT_EQ(delegate->reports, c.reports);
    }
}

TEST_F(XmppRosterHandlerTest, AReleasedHandlerStopsItsTimer) {
    handler->checkDIDForPhone("+15550001111");
    std::weak_ptr<XmppRosterHandler> weak = handler;
    handler.reset();
    // Expiry shows that neither the timer's task nor the registration with the IQ layer holds the
    // handler strongly.
    EXPECT_TRUE(weak.expired());
    // On a stream that is not ready nothing would go out anyway, so only a ready one makes the
    // zero below mean that the timer stopped.
    under.makeReady();
    rt.advanceBy(1s);
    EXPECT_EQ(under.sentCount(), 0u);
}

}  // namespace
}  // namespace qv
