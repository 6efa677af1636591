/*
 * Exercises the IQ layer through a real stream over a fake host, so that writes, held-back writes
 * and answers take the same path as in use. Text goes in through `feed`, leaves as the host's
 * recorded invocations, and callback results are gathered as short strings. Time moves only by
 * hand, and a counting clock between the runtime and the test clock shows how often the sweep
 * wakes. Each test has its own id source, so its requests are numbered from "0" and answers can
 * name their ids directly.
 */
#include "session/XmppStreamIqHandler.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/testing/CountingClock.h"
#include "platform/testing/TestRuntime.h"
#include "session/CommKitElementalStream.h"
#include "session/testing/FakeCommKitStreamHost.h"

namespace qv {
namespace {

using namespace std::chrono_literals;
using testing::FakeCommKitStreamHost;

// What a request's callbacks were given: "ok:<child>", "ok:none", "error:<iq>", "failed".
struct Outcomes {
    std::vector<std::string> seen;
    // The callbacks capture `this`, so an `Outcomes` has to outlive the requests it was given to.
    XmppIqSuccessBlock success() {
        return [this](const std::shared_ptr<ZRStanza>& child) {
            seen.push_back(child ? "ok:" + child->name() : "ok:none");
        };
    }
    XmppIqFailureBlock failure() {
        return [this](const std::shared_ptr<ZRStanza>& iq) { seen.push_back(iq ? "error:" + iq->name() : "failed"); };
    }
};

// Notes each call as "type|namespace|tag|child name". Left unset, `answer` holds the empty
// variant, which the IQ layer treats as no answer.
class RecordingReceiver : public XmppStreamIqHandlerDelegate {
public:
    Answer handleIqWithStanza(const std::shared_ptr<ZRStanza>& stanza, const std::string& type,
                              const std::optional<std::string>& uri, const std::string& tag) override {
        calls.push_back(type + "|" + uri.value_or("-") + "|" + tag + "|" + stanza->name());
        return answer;
    }
    std::vector<std::string> calls;
    Answer answer;
};

class XmppStreamIqHandlerTest : public ::testing::Test {
protected:
    void feed(std::string_view text) { stream->received(2, bytesOf(text)); }
    void makeReady(std::string_view jid = "me@svc") {
        // The address is put into the XML as it is, so a caller has to pass it already escaped.
        feed("<connection state='ready' jid='" + std::string(jid) + "'/>");
    }
    std::vector<std::string> sentTexts() const {
        std::vector<std::string> texts;
        for (const auto& invocation : host->invocations) texts.push_back(invocation.text());
        return texts;
    }
    XmppStreamIqHandler& iq() { return *stream->iqHandler(); }

    platform::testing::TestRuntime rt;
    // Counts the timers that fire: each would wake the app's loop.
    platform::testing::CountingClock clock{rt.clock};
    // Takes the counting clock rather than `rt.clock`, which makes the stream's timers countable;
    // the members it refers to have to be declared before it.
    platform::Runtime runtime{rt.loop, clock, rt.center, rt.random};
    std::shared_ptr<FakeCommKitStreamHost> host = std::make_shared<FakeCommKitStreamHost>();
    std::shared_ptr<XmppIqIdSource> ids = std::make_shared<XmppIqIdSource>();
    std::shared_ptr<CommKitElementalStream> stream =
        CommKitElementalStream::initWithMultiplexor(host, -6, nullptr, runtime, ids);
};

TEST(XmppIqIdSource, CountsInLowerCaseHexadecimalFromZero) {
    XmppIqIdSource ids;
    std::vector<std::string> taken;
    // Seventeen ids are the fewest that reach the carry from "f" to "10".
    for (int i = 0; i < 17; ++i) taken.push_back(ids.nextId());
    EXPECT_EQ(taken[0], "0");   // the first request
    EXPECT_EQ(taken[10], "a");  // the eleventh
    EXPECT_EQ(taken[15], "f");
    EXPECT_EQ(taken[16], "10");  // the seventeenth
}

TEST_F(XmppStreamIqHandlerTest, WritesRequestsWithEscapedAttributesAndTheBodyAsGiven) {
    makeReady("me@svc/r&amp;&quot;1");  // the address "me@svc/r&\"1"
    Outcomes outcomes;
    // The quote would end the attribute and the angle brackets could open an element if they were
    // written unescaped.
    iq().writeIqWithType("get", std::string("svc\"><x"), "<query xmlns=\"urn:q\"/>", nullptr, nullptr);
    iq().writeIqWithTypeBody("set", "<a/>", nullptr, nullptr);
    // A stanza body is escaped by its own `description()`, unlike the text bodies above, which the
    // IQ layer copies unchanged.
    auto body = ZRStanza::initWithNameNamespaceUri("q", std::string("urn:&"));
    body->addAttributeNamed("v", std::string("<1>"));
    iq().writeIqWithTypeBodyStanza("get", *body, nullptr, nullptr);

    EXPECT_EQ(sentTexts(),
              (std::vector<std::string>{
                  "<iq from=\"me@svc/r&amp;&quot;1\" type=\"get\" id=\"0\" to=\"svc&quot;&gt;&lt;x\">"
                  "<query xmlns=\"urn:q\"/></iq>",
                  "<iq from=\"me@svc/r&amp;&quot;1\" type=\"set\" id=\"1\"><a/></iq>",
                  "<iq from=\"me@svc/r&amp;&quot;1\" type=\"get\" id=\"2\"><q xmlns=\"urn:&amp;\" v=\"&lt;1&gt;\"></q></iq>",
              }));
    // 0xFA02 is 64002, above the 32767 that an int16_t can hold, so the cast is needed to compare
    // with the signed field, where the same bits read as -1534.
    for (const auto& invocation : host->invocations) EXPECT_EQ(invocation.callType, static_cast<int16_t>(0xFA02));
    // Requests without callbacks wait for an answer like any others.
    EXPECT_EQ(iq().pendingQueries().size(), 3u);
}

TEST_F(XmppStreamIqHandlerTest, WritesAnEmptySenderWithoutAnAddress) {
    // Called directly instead of feeding a "connection" element, so the stream becomes ready
    // without having received an address.
    stream->streamReady();
    iq().writeIqWithTypeBody("get", "<p/>", nullptr, nullptr);
    EXPECT_EQ(sentTexts(), std::vector<std::string>{"<iq from=\"\" type=\"get\" id=\"0\"><p/></iq>"});
}

TEST_F(XmppStreamIqHandlerTest, MatchesAnswersToRequestsById) {
    makeReady();
    struct Case {
        const char* answer;  // %s is the request's id
        std::vector<std::string> seen;
    };
    // Each answer is fed twice, so `seen` with a single entry also shows that the second one was
    // ignored.
    const Case cases[] = {
        {"<iq type='result' id='%s'><query xmlns='q'/><more/></iq>", {"ok:query"}},
        {"<iq type='result' id='%s'/>", {"ok:none"}},
        {"<iq type='error' id='%s'><error/></iq>", {"error:iq"}},
        {"<iq type='odd' id='%s'/>", {"error:iq"}},  // an answer of no known type fails its request
        {"<iq id='%s'/>", {"error:iq"}},
        {"<iq type='result' id='unknown'/>", {}},
    };
    for (const Case& c : cases) {
        Outcomes outcomes;
        iq().writeIqWithTypeBody("get", "<p/>", outcomes.success(), outcomes.failure());
        // Each round ends with nothing pending, so the first entry of the unordered map is this
        // round's request.
        const std::string id = iq().pendingQueries().begin()->first;
        std::string answer = c.answer;
        // The case with the unknown id has no placeholder and is fed as written.
        if (const auto at = answer.find("%s"); at != std::string::npos) answer.replace(at, 2, id);
        feed(answer);
        feed(answer);  // a second answer finds nothing pending
        EXPECT_EQ(outcomes.seen, c.seen) << c.answer;
        // The request of the unknown-id case is still waiting. Its real answer is fed here so that
        // the map is empty for the next round and no callback outlives `outcomes`; what that
        // answer records is not compared.
        if (c.seen.empty() && answer.find("unknown") != std::string::npos) {
            EXPECT_EQ(iq().pendingQueries().size(), 1u);
            feed("<iq type='result' id='" + id + "'/>");
        }
        EXPECT_TRUE(iq().pendingQueries().empty()) << c.answer;
    }
}

TEST_F(XmppStreamIqHandlerTest, AnAnswerWithoutIdIsAFatalStreamError) {
    feed("<iq type='result'/>");
    EXPECT_EQ(stream->failureReason(), std::optional<std::string>("id attribute is required in IQ stanza"));
}

TEST_F(XmppStreamIqHandlerTest, TimesOutAfterOneHundredSecondsAndNeverSendsTheExpiredRequest) {
    Outcomes early;
    Outcomes late;
    iq().writeIqWithTypeBody("get", "<early/>", early.success(), early.failure());  // offline: held back
    rt.advanceBy(49s);
    // Written at 49 s, so it is 51 s old when the first request reaches its 100 s.
    iq().writeIqWithTypeBody("get", "<late/>", late.success(), late.failure());
    ASSERT_EQ(stream->pendingWrites().size(), 2u);

    rt.advanceBy(50s);  // t = 99 s: the sweep at 50 s found nothing old enough
    EXPECT_TRUE(early.seen.empty());
    rt.advanceBy(1s);  // t = 100 s: the second sweep
    EXPECT_EQ(early.seen, std::vector<std::string>{"failed"});
    EXPECT_TRUE(late.seen.empty());
    // Only the late request's write is left: the sweep also took back the expired one, which would
    // otherwise go out at "ready".
    ASSERT_EQ(stream->pendingWrites().size(), 1u);

    makeReady();
    // Written before the stream had an address.
    EXPECT_EQ(sentTexts(), std::vector<std::string>{"<iq from=\"\" type=\"get\" id=\"1\"><late/></iq>"});
    feed("<iq type='result' id='0'/>");  // the answer to the failed request comes too late
    EXPECT_EQ(early.seen, std::vector<std::string>{"failed"});

    // The late request times out at 149 s and is failed at the next tick of the period.
    rt.advanceBy(50s);  // t = 150 s: the late request is 101 s old
    EXPECT_EQ(late.seen, std::vector<std::string>{"failed"});
    EXPECT_TRUE(iq().pendingQueries().empty());
}

// The sweep keeps its 50-second period from the first request, but wakes only at the tick at
// which the oldest waiting request has waited 100 seconds: the ticks before it, and every tick
// while nothing waits, would find nothing to fail.
TEST_F(XmppStreamIqHandlerTest, TheSweepWakesOnlyAtTheFirstOfItsTicksAtWhichAWaitingRequestTimedOut) {
    makeReady();
    const auto start = rt.clock.now();
    Outcomes answered;
    Outcomes first;
    Outcomes second;
    iq().writeIqWithTypeBody("get", "<a/>", answered.success(), answered.failure());  // the period starts
    // The wait is exactly two periods, so no rounding is added.
    EXPECT_EQ(iq().nextCleanup(), start + 100s);
    feed("<iq type='result' id='0'/>");
    EXPECT_EQ(answered.seen, std::vector<std::string>{"ok:none"});
    EXPECT_EQ(iq().nextCleanup(), std::nullopt);  // nothing waits

    // Had the answer not cancelled the timer, it would have fired at 100 s.
    rt.advanceBy(130s);
    EXPECT_EQ(clock.fired, 0);
    iq().writeIqWithTypeBody("get", "<b/>", first.success(), first.failure());  // times out at 230 s
    // 230 s lies between the fourth and the fifth tick and is rounded up to the fifth. The period
    // still counts from `start`, not from this request.
    EXPECT_EQ(iq().nextCleanup(), start + 250s);
    rt.advanceBy(40s);
    iq().writeIqWithTypeBody("get", "<c/>", second.success(), second.failure());  // times out at 270 s
    // The newer request does not move a sweep that is already set.
    EXPECT_EQ(iq().nextCleanup(), start + 250s);

    // Past the first request's time-out at 230 s, yet it still waits, since failures are told only
    // at a tick.
    rt.clock.advanceTo(start + 250s - 1ms);
    EXPECT_EQ(clock.fired, 0);
    EXPECT_TRUE(first.seen.empty());
    rt.clock.advanceTo(start + 250s);
    EXPECT_EQ(first.seen, std::vector<std::string>{"failed"});
    EXPECT_TRUE(second.seen.empty());
    // At 250 s the second request, written at 170 s, is 80 s old. Its time-out at 270 s rounds up
    // to the sixth tick.
    EXPECT_EQ(iq().nextCleanup(), start + 300s);
    rt.clock.advanceTo(start + 300s);
    EXPECT_EQ(second.seen, std::vector<std::string>{"failed"});
    EXPECT_EQ(iq().nextCleanup(), std::nullopt);
    rt.advanceBy(1000s);
    EXPECT_EQ(clock.fired, 2);  // a sweep every 50 s would have woken 26 times
}

TEST_F(XmppStreamIqHandlerTest, PendingRequestsSurviveAReconnect) {
    makeReady();
    Outcomes outcomes;
    iq().writeIqWithTypeBody("get", "<p/>", outcomes.success(), outcomes.failure());
    stream->connectionHadBeenClosed();
    makeReady();
    EXPECT_EQ(host->invocations.size(), 1u);  // written once, not again at the new "ready"
    // The answer comes over the new connection and still finds the request by its id.
    feed("<iq type='result' id='0'><r/></iq>");
    EXPECT_EQ(outcomes.seen, std::vector<std::string>{"ok:r"});
}

TEST_F(XmppStreamIqHandlerTest, TooManyWaitingRequestsFailTheOldest) {
    Outcomes first;
    iq().writeIqWithTypeBody("get", "<first/>", first.success(), first.failure());
    // Starts at 1 because the first request already counts, so the loop fills the map to exactly
    // its limit without failing anything.
    for (std::size_t i = 1; i < XmppStreamIqHandler::kMaxPendingQueries; ++i) {
        iq().writeIqWithTypeBody("get", "<p/>", nullptr, nullptr);
    }
    EXPECT_TRUE(first.seen.empty());
    // One above the limit, so the oldest has to go before this one is entered.
    iq().writeIqWithTypeBody("get", "<one-more/>", nullptr, nullptr);
    EXPECT_EQ(first.seen, std::vector<std::string>{"failed"});
    EXPECT_EQ(iq().pendingQueries().size(), XmppStreamIqHandler::kMaxPendingQueries);
    // The stream never became ready, so the writes are all held back and can be counted.
    ASSERT_EQ(stream->pendingWrites().size(), XmppStreamIqHandler::kMaxPendingQueries);
    // The front is now the second request: the write of the first was removed together with its
    // entry, not just its callback.
    EXPECT_NE(textOf(stream->pendingWrites().front().data()).find("<p/>"), std::string::npos);
}

TEST_F(XmppStreamIqHandlerTest, ARequestWhoseWriteIsDroppedFailsWithoutWaitingForItsTimeOut) {
    struct Case {
        const char* what;
        bool online;
        bool accepted;          // by the connection
        const char* body;
        std::size_t writesAfter;  // held-back writes made after the request
    };
    // The first case needs a stream that is offline and therefore has to stay first, since nothing
    // in the loop takes the stream down again. In the last one, the byte E9 opens a UTF-8 sequence
    // that "<" cannot continue.
    const Case cases[] = {
        {"held back, then pushed out at the bound", false, true, "<p/>", CommKitElementalStream::kMaxPendingWrites},
        {"refused by the connection", true, false, "<p/>", 0},
        {"not UTF-8", true, true, "<p>caf\xE9</p>", 0},
    };
    for (const Case& c : cases) {
        // Comes before the host's setting is changed, so the writes held back in the first round
        // leave while the host still accepts them.
        if (c.online && !stream->isReady()) makeReady();
        host->acceptsInvocations = c.accepted;
        Outcomes outcomes;
        iq().writeIqWithTypeBody("get", c.body, outcomes.success(), outcomes.failure());
        // As many writes as the stream holds back at most, so the request, being the oldest, is
        // pushed out.
        for (std::size_t i = 0; i < c.writesAfter; ++i) stream->writeXML("<w/>", 2);
        EXPECT_TRUE(outcomes.seen.empty()) << c.what;  // told after the call, never inside it
        rt.runUntilIdle();  // well before the time-out
        EXPECT_EQ(outcomes.seen, std::vector<std::string>{"failed"}) << c.what;
        // The dropped request leaves the map too, so its time-out cannot fail it a second time.
        EXPECT_TRUE(iq().pendingQueries().empty()) << c.what;
    }
}

TEST_F(XmppStreamIqHandlerTest, RoutesIncomingRequestsByTypeNamespaceAndName) {
    auto receiver = std::make_shared<RecordingReceiver>();
    receiver->answer = std::string("<ok/>");
    iq().setHandler(receiver, "get", std::string("urn:a"), "query");
    // Registered under "jabber:client" because a child without its own xmlns arrives with that
    // namespace here, as the fifth case shows.
    iq().setHandler(receiver, "set", std::string("jabber:client"), "usersetting");
    makeReady();

    struct Case {
        const char* request;
        std::vector<std::string> calls;
    };
    // The second to fourth cases each differ from the "get" registration in one part of the key,
    // so a lookup that left that part out would be noticed.
    const Case cases[] = {
        {"<iq type='get' id='1' from='svc'><query xmlns='urn:a'><x/></query></iq>", {"get|urn:a|query|query"}},
        {"<iq type='set' id='2'><query xmlns='urn:a'/></iq>", {}},  // another type
        {"<iq type='get' id='3'><query xmlns='urn:b'/></iq>", {}},  // another namespace
        {"<iq type='get' id='4'><other xmlns='urn:a'/></iq>", {}},  // another name
        {"<iq type='set' id='5'><usersetting/></iq>", {"set|jabber:client|usersetting|usersetting"}},
        {"<iq type='get' id='6'/>", {}},  // no child: ignored
    };
    for (const Case& c : cases) {
        receiver->calls.clear();
        feed(c.request);
        EXPECT_EQ(receiver->calls, c.calls) << c.request;
    }
    // Answers travel on operation 10, which the stream never transmits.
    EXPECT_TRUE(host->invocations.empty());
    // Not even the request without a child counts as a stream error, unlike an answer without an
    // id.
    EXPECT_FALSE(stream->failureReason());
}

TEST_F(XmppStreamIqHandlerTest, ReceiversAreHeldWeaklyAndReplacedByLaterRegistrations) {
    auto first = std::make_shared<RecordingReceiver>();
    auto second = std::make_shared<RecordingReceiver>();
    // Makes a key of its own, "get:(null):ping", which a request in "urn:p" does not match, so
    // `first` stays uncalled below.
    iq().setHandler(first, "get", std::nullopt, "ping");
    EXPECT_EQ(XmppStreamIqHandler::keyFor("get", std::nullopt, "ping"), "get:(null):ping");
    iq().setHandler(first, "get", std::string("urn:p"), "ping");
    iq().setHandler(second, "get", std::string("urn:p"), "ping");
    // The stream has not been made ready; incoming requests are routed all the same.
    feed("<iq type='get' id='1'><ping xmlns='urn:p'/></iq>");
    EXPECT_TRUE(first->calls.empty());
    EXPECT_EQ(second->calls.size(), 1u);

    // Drops the only strong reference. The map entry stays but no longer locks, and the receiver
    // it replaced does not come back.
    second.reset();
    feed("<iq type='get' id='2'><ping xmlns='urn:p'/></iq>");  // answered as an error, nobody asked
    EXPECT_TRUE(first->calls.empty());
}

}  // namespace
}  // namespace qv
