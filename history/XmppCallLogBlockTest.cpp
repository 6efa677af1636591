/*
 * Drives the handler from both ends: stanzas are fed into a test stream and notifications posted
 * to a test center, then the sent XML and the posted event lists are compared. The fixture
 * collects each posted list and each log line, and its links read the fixture's own fields. No
 * account is set at first, so a test that needs one calls giveAccount() before feeding stanzas.
 */
#include "history/XmppCallLogBlock.h"

#include <gtest/gtest.h>

#include "foundation/DateExtensions.h"
#include "platform/testing/TestRuntime.h"
#include "session/XmppAccount.h"
#include "session/testing/StreamUnderTest.h"

namespace qv {
namespace {

using namespace std::chrono_literals;

// Given to the test account and expected again in the events that it stamps.
const char* kAccountId = "8F0C5B1E-2D4A-4C6B-9E7F-0123456789AB";

// Member order matters here: the stream is built from the runtime, and members are destroyed in
// reverse order.
class XmppCallLogBlockTest : public ::testing::Test {
protected:
    void SetUp() override {
        under.makeReady();
        handler = QVRNStanzaHandler::initWithStream<XmppCallLogBlock>(under.stream, rt.runtime, links());
        // Observes before a test feeds anything, so no list is missed. Each post adds one element
        // to `posted`, even when the list is empty.
        token = rt.center.addObserver(XmppCallLogBlock::kEventsReceivedNotification, nullptr,
                                      [this](const platform::Notification& note) {
                                          auto events = note.objectAs<XmppCallLogBlock::Events>();
                                          // A failed ASSERT leaves only this lambda, not the test,
                                          // but it keeps the next line from dereferencing null.
                                          ASSERT_TRUE(events);
                                          posted.push_back(*events);
                                      });
    }

    XmppCallLogBlock::Links links() {
        XmppCallLogBlock::Links made;
        made.generatedCall = [](const platform::Notification& note) -> std::optional<CallLogCallFacts> {
            // A payload of another type gives null, which becomes "not a call".
            auto call = note.objectAs<CallLogCallFacts>();
            return call ? std::optional<CallLogCallFacts>(*call) : std::nullopt;
        };
        // Reads the field when the handler asks, so a test can set `snapshot` long after SetUp.
        made.qosSnapshot = [this] { return snapshot; };
        made.log = [this](const std::string& line) { logged.push_back(line); };
        return made;
    }

    // Puts an account with the given cut-off on the stream and returns it, so that a test can
    // watch the cut-off change.
    std::shared_ptr<XmppAccount> giveAccount(int64_t cutoff) {
        auto account = XmppAccount::initWithUsername(rt.runtime, "client@svc.test", cutoff, 0,
                                                     ZRUUID::initWithString(kAccountId), nullptr,
                                                     std::make_shared<XmppAccountArchive>());
        under.stream->updateAccount(account);
        return account;
    }

    platform::testing::TestRuntime rt;
    testing::StreamUnderTest under{rt.runtime};
    std::optional<RTPQoSSnapshot> snapshot;
    std::vector<std::string> logged;
    std::shared_ptr<XmppCallLogBlock> handler;
    std::vector<XmppCallLogBlock::Events> posted;
    // Declared last and so destroyed first, before the list that its observer writes to.
    platform::ObserverToken token;
};

// Compares the whole list of sent texts, so it checks the order and the absence of extra writes as
// well as the wording.
TEST_F(XmppCallLogBlockTest, TheWritersSendTheServicesExactText) {
    giveAccount(1700000000123);
    handler->serverMarkAllCallLogsRead();
    handler->deleteCall("a&b<c");
    handler->deleteAllCallLogs();
    // The "seq" attribute has no effect on the request, which carries only the account's cut-off.
    under.feed("<call-log-notification seq=\"9\"/>");
    EXPECT_EQ(under.sent(), (std::vector<std::string>{
                                "<mark-calls-read all=\"true\" />",
                                "<call-delete><guid>a&amp;b&lt;c</guid></call-delete>",
                                "<call-delete-all/>",
                                "<calls-sync cutoff=\"1700000000123\" />",
                            }));
}

TEST_F(XmppCallLogBlockTest, ANoticeWithoutAnAccountSendsNothing) {
    under.feed("<call-log-notification/>");
    EXPECT_EQ(under.sentCount(), 0u);
    // A cut-off of 0 is a value like any other: with an account present the request is sent.
    giveAccount(0);
    under.feed("<call-log-notification/>");
    EXPECT_EQ(under.lastSent(), "<calls-sync cutoff=\"0\" />");
}

// The cases share one account and run in order, so each expected value builds on the answers
// before it.
TEST_F(XmppCallLogBlockTest, TheCutoffOnlyRises) {
    auto account = giveAccount(5000);
    struct Case {
        const char* answer;
        int64_t cutoff;
    };
    // Start at 5000: a lower, a missing and an unreadable timestamp all leave it there. 9000
    // raises it, and 8999 then fails by one.
    const Case cases[] = {
        {"<call-logs timestamp=\"4000\"/>", 5000},
        {"<call-logs/>", 5000},
        {"<call-logs timestamp=\"junk\"/>", 5000},
        {"<call-logs timestamp=\"9000\"/>", 9000},
        {"<call-logs timestamp=\"8999\"/>", 9000},
    };
    for (const Case& c : cases) {
        under.feed(c.answer);
        EXPECT_EQ(account->callLogCutoff(), c.cutoff) << c.answer;
    }
    // Every answer posts, also without entries.
    ASSERT_EQ(posted.size(), 5u);
    EXPECT_TRUE(posted.back().empty());
    // The next request has to carry the raised value, which shows that it is read from the account
    // at that moment.
    under.feed("<call-log-notification/>");
    EXPECT_EQ(under.lastSent(), "<calls-sync cutoff=\"9000\" />");
}

// The three children have different element names, and each still becomes an event.
TEST_F(XmppCallLogBlockTest, EntriesAreReadAttributeByAttribute) {
    giveAccount(0);
    under.feed(
        "<call-logs timestamp=\"10\" initial=\"TRUE\">"
        "<call id=\"c1\" direction=\"out\" to=\"+15550001\" from=\"me\" missed=\"1\" established=\"true\" unread=\"1\""
        " duration=\"12.5\" timestamp=\"1700000000000\" version=\"7\" remote-name=\"Ann\" caller-location=\"Austin, TX\"/>"
        "<x id=\"c2\" direction=\"OUT\" to=\"+15550002\" from=\"+15550003\" missed=\"true\" unread=\"yes\"/>"
        "<entry from=\"9dc00240-9d25-45e4-9d31-92031e1f3ebb\" unread=\"false\"/>"
        "</call-logs>");
    // One answer makes one post, however many entries it holds.
    ASSERT_EQ(posted.size(), 1u);
    const auto& events = posted[0];
    ASSERT_EQ(events.size(), 3u);

    EXPECT_TRUE(events[0].isOutgoing);
    // Outgoing, so the phone comes from "to" and the "me" in "from" is ignored.
    EXPECT_EQ(events[0].phone, "+15550001");
    EXPECT_EQ(events[0].uid, "c1");
    EXPECT_FALSE(events[0].isMissed);  // "1" is not "true"
    EXPECT_TRUE(events[0].isEstablished);
    EXPECT_TRUE(events[0].isUnread);   // but any boolean text is read for "unread"
    EXPECT_DOUBLE_EQ(events[0].duration, 12.5);
    EXPECT_EQ(events[0].timestamp, 1700000000000);
    EXPECT_EQ(events[0].version, 7);
    EXPECT_EQ(events[0].remoteName, "Ann");
    EXPECT_EQ(events[0].callerLocation, "Austin, TX");
    EXPECT_EQ(events[0].accountZRUUID, ZRUUID::initWithString(kAccountId));

    EXPECT_FALSE(events[1].isOutgoing);  // "OUT" is not "out"
    // Read as incoming, so the number is the one in "from", not +15550002.
    EXPECT_EQ(events[1].phone, "+15550003");
    EXPECT_TRUE(events[1].isMissed);
    EXPECT_TRUE(events[1].isUnread);
    // From here on, the defaults for attributes that the second entry does not have.
    EXPECT_EQ(events[1].version, -1);
    EXPECT_EQ(events[1].timestamp, 0);
    EXPECT_EQ(events[1].remoteName, std::nullopt);

    EXPECT_EQ(events[2].uid, std::nullopt);
    EXPECT_FALSE(events[2].isUnread);
    for (const auto& event : events) {
        EXPECT_FALSE(event.fromInitialLog);  // "TRUE" is not "true"
        EXPECT_TRUE(event.notify);           // no "notify"
    }

    // The same two flags with the exact words: both now differ from their defaults.
    under.feed("<call-logs initial=\"true\" notify=\"false\"><c from=\"+1\"/></call-logs>");
    ASSERT_EQ(posted.size(), 2u);
    EXPECT_TRUE(posted[1][0].fromInitialLog);
    EXPECT_FALSE(posted[1][0].notify);
}

// The timestamp has no account to go to, but that must not hold back the entries.
TEST_F(XmppCallLogBlockTest, EntriesWithoutAnAccountStillGoOut) {
    under.feed("<call-logs timestamp=\"99\"><c from=\"+1\" id=\"k\"/></call-logs>");
    ASSERT_EQ(posted.size(), 1u);
    ASSERT_EQ(posted[0].size(), 1u);
    EXPECT_EQ(posted[0][0].accountZRUUID, std::nullopt);
}

// Needs no account: a rating is built from the call, the extras and the quality summary alone.
TEST_F(XmppCallLogBlockTest, ARatingCarriesTheCallAndItsQuality) {
    // Taken once and compared with every later rating, so the test relies on its clock standing
    // still.
    const std::string now = std::to_string(javaTime(rt.clock.wallNow()));
    CallLogCallFacts call{"g-1", "+15550001", std::nullopt, std::nullopt, 5.9};
    handler->submitCallRating(call, {{"stars", "4"}});
    EXPECT_EQ(under.sentCount(), 0u);  // shorter than six seconds

    call.duration = 6.0;
    // The handler's GUID must win over "theirs", while the names that it does not set itself pass
    // through.
    handler->submitCallRating(call, {{"stars", "4"}, {"net-type", "wifi"}, {"call-guid", "theirs"}});
    // The children are in alphabetical order, and there are no quality fields because no snapshot
    // is set yet.
    EXPECT_EQ(under.lastSent(),
              "<rate-call><call-guid>g-1</call-guid><duration>6000</duration><net-type>wifi</net-type>"
              "<stars>4</stars><timestamp>" + now + "</timestamp></rate-call>");

    // The three numbers come back as average 0, median 0.25 and latest 1.5. The empty raw text
    // leaves "qos-raw" out, yet the zero average is still sent.
    snapshot = RTPQoSSnapshot(0, 0.25, 1.5, "");
    handler->submitCallRating(call, {});
    EXPECT_EQ(under.lastSent(),
              "<rate-call><call-guid>g-1</call-guid><duration>6000</duration><qos-average>0</qos-average>"
              "<qos-latest>1.5</qos-latest><qos-median>0.25</qos-median><timestamp>" + now + "</timestamp>"
              "</rate-call>");

    snapshot = RTPQoSSnapshot(0.5, 0.5, 0.5, "1,0,2");
    // With no GUID and none among the extras, the element disappears instead of going out empty.
    call.guid.clear();
    handler->submitCallRating(call, {});
    EXPECT_EQ(under.lastSent(),
              "<rate-call><duration>6000</duration><qos-average>0.5</qos-average><qos-latest>0.5</qos-latest>"
              "<qos-median>0.5</qos-median><qos-raw>1,0,2</qos-raw><timestamp>" + now + "</timestamp></rate-call>");
}

// Posts three notifications, of which only the first may produce an entry.
TEST_F(XmppCallLogBlockTest, AnAnsweredOutgoingCallGetsAProvisionalEntry) {
    giveAccount(0);
    rt.center.post(XmppCallLogBlock::kCallGeneratedNotification,
                   std::make_shared<CallLogCallFacts>(CallLogCallFacts{"g-7", "+15550009", "Bo", "Paris", 0}));
    // A payload that is no call is passed over without a log line.
    rt.center.post(XmppCallLogBlock::kCallGeneratedNotification, std::make_shared<std::string>("not a call"));
    // A call without a GUID is refused too, but this one is logged.
    rt.center.post(XmppCallLogBlock::kCallGeneratedNotification,
                   std::make_shared<CallLogCallFacts>(CallLogCallFacts{"", "+15550009", {}, {}, 0}));
    // Lets pending work finish before the counts are checked.
    rt.runUntilIdle();
    ASSERT_EQ(posted.size(), 1u);
    ASSERT_EQ(posted[0].size(), 1u);
    const auto& entry = posted[0][0];
    EXPECT_TRUE(entry.isOutgoing);
    EXPECT_EQ(entry.uid, "g-7");
    EXPECT_EQ(entry.phone, "+15550009");
    EXPECT_EQ(entry.remoteName, "Bo");
    EXPECT_EQ(entry.callerLocation, "Paris");
    EXPECT_EQ(entry.timestamp, 0);
    EXPECT_EQ(entry.version, -1);
    // A provisional entry leaves these flags at their defaults, so it neither counts as unread nor
    // asks for a notice.
    EXPECT_FALSE(entry.isUnread || entry.isMissed || entry.notify);
    // Exactly one line: it comes from the call without a GUID, not from the string.
    EXPECT_EQ(logged, std::vector<std::string>{"Call has no GUID, skip record"});
}

}  // namespace
}  // namespace qv
