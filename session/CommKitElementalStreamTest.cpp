/*
 * Runs a CommKitElementalStream on a fake host and a test runtime, and checks what it sends, what
 * it hands to handlers and what it tells delegates and writers. Incoming payloads are pushed in
 * through received(); a "ready" element among them releases the writes held back until then. What
 * went out is read from the host's invocations. Write completions are queued on the runtime, so a
 * test has to call rt.runUntilIdle() before it looks at outcomes. The tests hold the owning
 * pointers to handlers and delegates, because the stream keeps only weak ones.
 */
#include "session/CommKitElementalStream.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "foundation/Gzip.h"
#include "platform/testing/TestRuntime.h"
#include "session/testing/FakeCommKitStreamHost.h"

namespace qv {
namespace {

using testing::FakeCommKitStreamHost;

// Supplies a user name for the stream to fall back on as its address; the tests here do not look
// at the other answers.
class FakeAccount : public ZRAccountProtocol {
public:
    explicit FakeAccount(std::string username) : username_(std::move(username)) {}
    const std::string& accountUsername() const override { return username_; }
    const ZRUUID& zruuid() const override { return uuid_; }
    std::string extraConfig() const override { return {}; }
    bool hasVCardInfo() const override { return false; }

private:
    std::string username_;
    ZRUUID uuid_ = ZRUUID::initWithString("");
};

class RecordingHandler : public CommKitElementalStreamStanzaDelegate {
public:
    // Keeps the stanza's text instead of the pointer, so that expected values can be written as
    // plain XML.
    void handleStanza(const std::shared_ptr<ZRStanza>& stanza) override { received.push_back(stanza->description()); }
    std::vector<std::string> received;
};

class RecordingDelegate : public CommKitElementalStreamConnectivityDelegate {
public:
    // The three callbacks share one list, so a test sees their order as well as a missing or
    // surplus call.
    void onStreamReady(CommKitElementalStream&) override { events.push_back("ready"); }
    void onStreamReconnected(CommKitElementalStream&) override { events.push_back("reconnected"); }
    void onStreamDisconnected(CommKitElementalStream&) override { events.push_back("disconnected"); }
    std::vector<std::string> events;
};

// What the writers' completions were told, in order: "<name> sent" or "<name> dropped".
struct Outcomes {
    std::vector<std::string> seen;
    // The completion captures this object by address, so an Outcomes must stay where it is until
    // the runtime has run the completions made from it.
    StreamWriteCompletion of(std::string name) {
        return [this, name = std::move(name)](StreamWriteOutcome outcome) {
            seen.push_back(name + (outcome == StreamWriteOutcome::sent ? " sent" : " dropped"));
        };
    }
};

class CommKitElementalStreamTest : public ::testing::Test {
protected:
    // Uses operation 2, the code of an ordinary stanza payload; the text may be any piece of the
    // XML, not just a whole element.
    void feed(std::string_view text) { stream->received(2, bytesOf(text)); }
    void makeReady() { feed("<connection state='ready' jid='tags@svc'/>"); }
    std::vector<std::string> sentTexts() const {
        std::vector<std::string> texts;
        for (const auto& invocation : host->invocations) texts.push_back(invocation.text());
        return texts;
    }

    // Members are destroyed in reverse order: the stream goes first, while the host and the
    // runtime it was built on still exist.
    platform::testing::TestRuntime rt;
    std::shared_ptr<FakeCommKitStreamHost> host = std::make_shared<FakeCommKitStreamHost>();
    // The index -4 becomes the high byte 0xFC of the call types this stream sends. With no account
    // (nullptr) the stream has no address until a "ready" brings one.
    std::shared_ptr<CommKitElementalStream> stream = CommKitElementalStream::initWithMultiplexor(
        host, -4, nullptr, rt.runtime, std::make_shared<XmppIqIdSource>());
};

TEST_F(CommKitElementalStreamTest, HoldsWritesUntilReadyThenSendsThemOnceInOrder) {
    stream->writeXML("<a/>", 2);
    // The stanza is turned into text with its value escaped: "x&y" is sent as "x&amp;y".
    stream->writeStanza(*ZRStanza::initWithNameStringValue("b", "x&y"), 2);
    EXPECT_TRUE(host->invocations.empty());
    ASSERT_EQ(stream->pendingWrites().size(), 2u);

    // Flushes the two held writes. The third one is made when the stream is already ready and goes
    // straight out, which gives the order a, b, c.
    makeReady();
    stream->writeXML("<c/>", 2);
    makeReady();  // a second "ready" has nothing left to flush

    EXPECT_EQ(sentTexts(), (std::vector<std::string>{"<a/>", "<b>x&amp;y</b>", "<c/>"}));
    EXPECT_TRUE(stream->pendingWrites().empty());
    EXPECT_TRUE(stream->isReady());
    ASSERT_TRUE(stream->jid());
    EXPECT_EQ(stream->jid()->raw(), "tags@svc");
}

// A compressed payload travels under its operation plus 10: 2 becomes 12 and 1 becomes 11. That
// takes operation 1 or 2, more than 2048 bytes, and a gzip result shorter than the input; failing
// one of these, the payload goes out unchanged under its own code.
TEST_F(CommKitElementalStreamTest, CompressesOnlyLargeStanzaPayloadsThatShrink) {
    const std::string compressible2048(2048, 'a');
    const std::string compressible2049(2049, 'a');
    std::string incompressible;
    uint32_t state = 12345;
    while (incompressible.size() < 4000) {
        // A linear congruential generator modulo 2^32 with a fixed seed gives the same bytes in
        // every run. The top byte is taken because the low bits of such a generator repeat after
        // short periods, which gzip could exploit. The 4000 bytes are well over the size limit, so
        // only the failure to shrink keeps them plain.
        state = state * 1103515245u + 12345u;
        incompressible += static_cast<char>(state >> 24);
    }
    struct Case {
        const char* name;
        std::string payload;
        int8_t operation;
        int8_t sentOperation;  // 0: nothing goes out
        bool compressed;
    };
    const Case cases[] = {
        {"exactly 2048 bytes", compressible2048, 2, 2, false},
        {"2049 bytes that shrink", compressible2049, 2, 12, true},
        {"operation 1 shrinks too", compressible2049, 1, 11, true},
        {"gzip not shorter", incompressible, 2, 2, false},
        {"other codes stay plain", compressible2049, 5, 5, false},
        {"IQ answers never go out", "<iq/>", 10, 0, false},
        {"global redirect code", "x", -100, 0, false},
        {"global geography code", "x", -101, 0, false},
    };
    makeReady();
    for (const Case& c : cases) {
        // Invocations add up on the host, so they are cleared for the count to belong to this case
        // alone.
        host->invocations.clear();
        stream->sendPhysicalData(bytesOf(c.payload), c.operation);  // random bytes: not a text
        if (c.sentOperation == 0) {
            EXPECT_TRUE(host->invocations.empty()) << c.name;
            continue;
        }
        ASSERT_EQ(host->invocations.size(), 1u) << c.name;
        const auto& sent = host->invocations[0];
        // For operation 12 the value is 0xFC00 | 0x0C = 0xFC0C. It is narrowed to int16_t because
        // as a plain int it would be 64524 and never equal a negative 16-bit call type.
        EXPECT_EQ(sent.callType, static_cast<int16_t>(0xFC00 | static_cast<uint8_t>(c.sentOperation))) << c.name;
        if (c.compressed) {
            EXPECT_LT(sent.payload.size(), c.payload.size()) << c.name;
            // Being shorter is not enough: inflating must give back the exact payload.
            EXPECT_EQ(gzipInflate(sent.payload), std::optional<Bytes>(bytesOf(c.payload))) << c.name;
        } else {
            EXPECT_EQ(sent.text(), c.payload) << c.name;
        }
    }
}

TEST_F(CommKitElementalStreamTest, DiscardedCodesAreNotHeldBack) {
    // The stream is not ready yet, so a write with a usable code would be queued here. Codes 10
    // and -100 are turned away before the queue, otherwise they would take up room for nothing.
    stream->writeXML("<iq/>", 10);
    stream->writeXML("<x/>", -100);
    EXPECT_TRUE(stream->pendingWrites().empty());
}

TEST(CommKitElementalStreamCallType, PutsTheIndexInTheHighByteAndTheCodeInTheLow) {
    struct Case {
        int8_t index;
        int8_t operation;
        uint16_t callType;
    };
    // Negative indexes go into the high byte as two's complement: -4 is 0xFC, so index -4 with
    // operation 2 gives 0xFC02. Index -128 gives 0x80, the lowest value that fits.
    for (const Case c : {Case{0, 2, 0x0002}, Case{-4, 2, 0xFC02}, Case{-6, 12, 0xFA0C}, Case{-3, 11, 0xFD0B},
                         Case{-128, 1, 0x8001}}) {
        // Compared as unsigned, since a negative 16-bit value would be promoted to a negative int
        // and differ from 0xFC02. The int() casts below make the failure text show numbers, as
        // int8_t prints as a character.
        EXPECT_EQ(static_cast<uint16_t>(CommKitElementalStream::callType(c.index, c.operation)), c.callType)
            << int(c.index) << "/" << int(c.operation);
    }
}

TEST_F(CommKitElementalStreamTest, HandsStanzasToAtMostTwoLiveHandlersPerName) {
    auto first = std::make_shared<RecordingHandler>();
    auto second = std::make_shared<RecordingHandler>();
    auto third = std::make_shared<RecordingHandler>();
    stream->addStanzaHandler(first, "message");
    stream->addStanzaHandler(second, "message");
    // Both places for "message" hold live handlers by now, so the third handler takes the place of
    // the second and the first one stays.
    stream->addStanzaHandler(third, "message");

    // The presence element has no handler and is passed over without disturbing the stream.
    feed("<message id='1'/><presence/>");
    // The text differs from what was fed: the stream's default namespace appears, quotes are
    // double, and the empty element is written as two tags.
    EXPECT_EQ(first->received, std::vector<std::string>{"<message xmlns=\"jabber:client\" id=\"1\"></message>"});
    EXPECT_TRUE(second->received.empty());
    EXPECT_EQ(third->received.size(), 1u);

    first.reset();  // released handlers stop receiving without unregistering
    feed("<message id='2'/>");
    EXPECT_EQ(third->received.size(), 2u);
    const auto* holder = stream->stanzaHandlers("message");
    ASSERT_NE(holder, nullptr);
    // The first place still exists but its weak pointer has run out, which shows that the stream
    // did not keep the handler alive.
    EXPECT_TRUE(holder->h1().expired());
    char third_address[32];
    std::snprintf(third_address, sizeof third_address, "%p", static_cast<const void*>(third.get()));
    // The address of the third handler must stand at the very end of the description, followed by
    // exactly one closing character.
    EXPECT_EQ(holder->description().find(third_address), holder->description().size() - std::strlen(third_address) - 1);
}

TEST_F(CommKitElementalStreamTest, ParsesPayloadsCutAnywhere) {
    auto handler = std::make_shared<RecordingHandler>();
    stream->addStanzaHandlerForNames(handler, {"a", "b"});
    // The cuts fall inside a text and inside a closing tag. The parser has to carry its state from
    // one payload to the next, so "he" and "llo" arrive as one "hello", and the second name
    // reaches the same handler afterwards.
    for (std::string_view piece : {"<a x='1'>he", "llo</a", "><b/>"}) feed(piece);
    EXPECT_EQ(handler->received, (std::vector<std::string>{"<a xmlns=\"jabber:client\" x=\"1\">hello</a>",
                                                           "<b xmlns=\"jabber:client\"></b>"}));
}

TEST(CommKitElementalStreamAddress, ReadyWithoutJidFallsBackToTheAccountUserName) {
    platform::testing::TestRuntime rt;
    auto host = std::make_shared<FakeCommKitStreamHost>();
    auto stream = CommKitElementalStream::initWithMultiplexor(host, 0, std::make_shared<FakeAccount>("alice"),
                                                              rt.runtime, std::make_shared<XmppIqIdSource>());
    for (std::string_view ready : {"<connection state='ready'/>", "<connection state='ready' jid=''/>"}) {
        // Puts a different address in place before each round. Without it, the "alice" left by the
        // first round would let the second pass even if its empty jid were ignored.
        stream->overrideJID(XmppJid("other@svc"));
        stream->received(2, bytesOf(ready));
        ASSERT_TRUE(stream->jid()) << ready;
        EXPECT_EQ(stream->jid()->raw(), "alice") << ready;
    }
}

TEST_F(CommKitElementalStreamTest, ReconnectingAndClosedConnectionResetTheStream) {
    auto delegate = std::make_shared<RecordingDelegate>();
    stream->addConnectivityDelegate(delegate);
    auto handler = std::make_shared<RecordingHandler>();
    stream->addStanzaHandler(handler, "m");

    ASSERT_TRUE(stream->connect());
    makeReady();
    EXPECT_TRUE(stream->isOpen());
    // Reconnecting clears both the open and the ready state and is reported to delegates once.
    feed("<connection state='reconnecting'/>");
    EXPECT_FALSE(stream->isOpen());
    EXPECT_FALSE(stream->isReady());
    feed("<connection state='something-else'/>");  // ignored

    // A stanza cut by a closed connection is forgotten: the next payload opens a new document.
    makeReady();
    // The element stays open, so nothing is delivered yet; a stanza reaches its handler only when
    // its end tag has come.
    feed("<m id='lost'>");
    stream->connectionHadBeenClosed();
    EXPECT_FALSE(stream->hasParser());
    EXPECT_FALSE(stream->isReady());
    // If the old parser were still in use, this element would become a child of "lost" and the
    // handler would receive nothing. It also shows that stanzas are handed on while the stream is
    // not ready; readiness holds back writes only.
    feed("<m id='new'/>");
    EXPECT_EQ(handler->received, std::vector<std::string>{"<m xmlns=\"jabber:client\" id=\"new\"></m>"});

    // Writes made meanwhile wait for the next "ready".
    host->invocations.clear();
    stream->writeXML("<later/>", 2);
    EXPECT_TRUE(host->invocations.empty());
    makeReady();
    EXPECT_EQ(sentTexts(), std::vector<std::string>{"<later/>"});

    // Neither connect() nor the unknown state adds an event. The two "reconnected" come from the
    // service's word and from the closed connection.
    EXPECT_EQ(delegate->events, (std::vector<std::string>{"ready", "reconnected", "ready", "reconnected", "ready"}));
}

TEST_F(CommKitElementalStreamTest, LosingTheConnectionWhileOnlineHoldsWritesBackWithoutTellingDelegates) {
    auto delegate = std::make_shared<RecordingDelegate>();
    stream->addConnectivityDelegate(delegate);
    // The host goes up first, so that the later setConnected(false) is a real loss of the
    // connection.
    host->setConnected(true);
    makeReady();
    host->setConnected(false);
    EXPECT_FALSE(stream->isReady());
    // Ready and open are separate states: losing the connection ends the first, while the stream
    // still counts as open and its delegates hear nothing.
    EXPECT_TRUE(stream->isOpen());
    stream->writeXML("<x/>", 2);
    EXPECT_TRUE(host->invocations.empty());
    EXPECT_EQ(delegate->events, std::vector<std::string>{"ready"});

    stream->removeConnectivityDelegate(delegate);
    // Removing a null delegate must be harmless.
    stream->removeConnectivityDelegate(nullptr);
    makeReady();
    EXPECT_EQ(delegate->events, std::vector<std::string>{"ready"});
}

TEST_F(CommKitElementalStreamTest, FatalErrorsStoreTheReasonAndStartANewDocument) {
    struct Case {
        const char* what;
        std::string payload;
        const char* reason;
    };
    // The children alone reach kMaxStanzaElements; with the enclosing m the stanza has one element
    // more than that.
    std::string tooManyElements = "<m>";
    for (std::size_t i = 0; i < XmppXMLParser::kMaxStanzaElements; ++i) tooManyElements += "<a/>";
    tooManyElements += "</m>";
    // The text alone has kMaxStanzaBytes bytes, so the tags around it take the stanza past that
    // size.
    const std::string tooMuchText = "<m>" + std::string(XmppXMLParser::kMaxStanzaBytes, 'x') + "</m>";
    auto handler = std::make_shared<RecordingHandler>();
    stream->addStanzaHandler(handler, "m");
    auto delegate = std::make_shared<RecordingDelegate>();
    stream->addConnectivityDelegate(delegate);
    const Case cases[] = {
        {"end of the document", "</stream:stream>", "Stream error"},
        {"broken XML", "<a><b></a>", "XML fatal error"},
        {"document type", "<!DOCTYPE x>", "XML fatal error"},
        {"a stanza of too many elements", tooManyElements, "XML fatal error"},
        {"a stanza of too many bytes", tooMuchText, "XML fatal error"},
    };
    for (const Case& c : cases) {
        handler->received.clear();
        // Cleared so that a reason left by the previous case cannot satisfy the check; four of the
        // five cases share the same text.
        stream->setFailureReason(std::nullopt);
        feed(c.payload);
        EXPECT_EQ(stream->failureReason(), std::optional<std::string>(c.reason)) << c.what;
        EXPECT_FALSE(stream->hasParser()) << c.what;
        EXPECT_TRUE(handler->received.empty()) << c.what;
        // The parser is gone after the error, and the next payload makes a new one. The handler
        // survives the change, so it gets this stanza and nothing of the failed one.
        feed("<m/>");
        EXPECT_EQ(handler->received.size(), 1u) << c.what;
    }
    // An elemental stream always reconnects, so closing it never tells delegates it is gone.
    EXPECT_TRUE(delegate->events.empty());
}

// XML 1.0 allows neither these control characters nor references to them, so a parser keeping
// strictly to it would end the document here. The stream must instead deliver the message, with
// 0x07 shown as "&#x07;" when written out again.
TEST_F(CommKitElementalStreamTest, AMessageWithControlCharactersLeavesTheStreamWhole) {
    auto handler = std::make_shared<RecordingHandler>();
    stream->addStanzaHandler(handler, "m");
    // What our own writer makes of a text with control characters, as the service echoes it.
    feed(ZRStanza::initWithNameStringValue("m", std::string("bell\x07 and \x1b[0m"))->description());
    // Fed into the same document: it arrives only if the message before it did not stop the
    // parser.
    feed("<m>next</m>");
    EXPECT_EQ(stream->failureReason(), std::nullopt);
    EXPECT_TRUE(stream->hasParser());
    EXPECT_EQ(handler->received, (std::vector<std::string>{"<m xmlns=\"jabber:client\">bell&#x07; and &#x1b;[0m</m>",
                                                           "<m xmlns=\"jabber:client\">next</m>"}));
}

TEST_F(CommKitElementalStreamTest, ConnectAgainSucceedsAndResetsTheAddress) {
    ASSERT_TRUE(stream->connect());
    makeReady();
    ASSERT_TRUE(stream->jid());
    // Connecting while already connected is not an error, but it drops the address that the last
    // "ready" gave.
    EXPECT_TRUE(stream->connect());
    EXPECT_FALSE(stream->jid());  // no account: no address of its own
}

TEST_F(CommKitElementalStreamTest, BoundsHeldBackWritesByCountDroppingTheOldest) {
    Outcomes outcomes;
    // The bound is included, so this makes one write more than fits: w0 to w1024 for a bound of
    // 1024, and w0 has to go.
    for (std::size_t i = 0; i <= CommKitElementalStream::kMaxPendingWrites; ++i) {
        stream->writeXML("<w n='" + std::to_string(i) + "'/>", 2, outcomes.of("w" + std::to_string(i)));
    }
    EXPECT_EQ(stream->pendingWrites().size(), CommKitElementalStream::kMaxPendingWrites);
    EXPECT_EQ(stream->droppedPendingWrites(), 1u);
    EXPECT_TRUE(outcomes.seen.empty());  // told after the call, never inside it
    rt.runUntilIdle();
    EXPECT_EQ(outcomes.seen, (std::vector<std::string>{"w0 dropped"}));
    makeReady();
    ASSERT_EQ(host->invocations.size(), CommKitElementalStream::kMaxPendingWrites);
    // The oldest write was dropped, so the flush starts at number 1.
    EXPECT_EQ(host->invocations.front().text(), "<w n='1'/>");
    rt.runUntilIdle();
    // One dropped and 1024 sent: 1025 outcomes, one for each write.
    EXPECT_EQ(outcomes.seen.size(), CommKitElementalStream::kMaxPendingWrites + 1);
    EXPECT_EQ(outcomes.seen.back(), "w1024 sent");
}

TEST_F(CommKitElementalStreamTest, BoundsHeldBackWritesByBytesRefusingOneTooLargeToHold) {
    Outcomes outcomes;
    // Half the bound plus one byte: one such write fits, two together do not.
    const std::string big(CommKitElementalStream::kMaxPendingBytes / 2 + 1, 'a');
    stream->writeXML("<small/>", 2, outcomes.of("small"));
    stream->writeXML(big, 5, outcomes.of("big1"));
    stream->writeXML(big, 5, outcomes.of("big2"));  // pushes out the two before it
    EXPECT_EQ(stream->pendingWrites().size(), 1u);
    // A write larger than the bound by itself flushes nothing out: it is refused.
    const std::string huge(CommKitElementalStream::kMaxPendingBytes + 1, 'b');
    stream->writeXML(huge, 5, outcomes.of("huge"));
    ASSERT_EQ(stream->pendingWrites().size(), 1u);
    EXPECT_EQ(stream->pendingWrites().front().data().size(), big.size());
    // Counts small, big1 and the refused huge. Had huge been allowed to push out older writes
    // first, big2 would be lost as well and huge would still not fit.
    EXPECT_EQ(stream->droppedPendingWrites(), 3u);
    rt.runUntilIdle();
    EXPECT_EQ(outcomes.seen, (std::vector<std::string>{"small dropped", "big1 dropped", "huge dropped"}));

    makeReady();
    rt.runUntilIdle();
    EXPECT_EQ(outcomes.seen.back(), "big2 sent");
    ASSERT_EQ(host->invocations.size(), 1u);
}

TEST_F(CommKitElementalStreamTest, TellsEveryWriterWhatBecameOfItsWrite) {
    Outcomes outcomes;
    stream->writeXML("<held/>", 2, outcomes.of("held"));
    stream->writeXML("<answer/>", 10, outcomes.of("answer code"));
    // 0xE9 opens a three-byte UTF-8 sequence that never continues, and "\xF0\x9F" below is a
    // four-byte one cut in half. Such text would break the XML document for the receiver, so it is
    // dropped at once.
    stream->writeXML("caf\xE9", 2, outcomes.of("not UTF-8"));
    stream->writeStanza(*ZRStanza::initWithNameStringValue("b", "\xF0\x9F"), 2, outcomes.of("broken stanza text"));
    makeReady();
    stream->writeXML("<online/>", 2, outcomes.of("online"));
    // A write the host refuses while the stream is ready is reported as dropped and not put back
    // in the queue.
    host->acceptsInvocations = false;  // the connection refuses it
    stream->writeXML("<refused/>", 2, outcomes.of("refused"));
    rt.runUntilIdle();
    // "held" was written first but comes fourth: its fate is known only at "ready", while the
    // three unusable writes are settled when they are made.
    EXPECT_EQ(outcomes.seen, (std::vector<std::string>{"answer code dropped", "not UTF-8 dropped",
                                                       "broken stanza text dropped", "held sent", "online sent",
                                                       "refused dropped"}));
    EXPECT_EQ(sentTexts(), (std::vector<std::string>{"<held/>", "<online/>"}));

    // Writes still held when the stream goes will never be sent.
    outcomes.seen.clear();
    host->setConnected(true);
    host->setConnected(false);  // no longer online
    stream->writeXML("<late/>", 2, outcomes.of("late"));
    // Destroying the stream settles what it still holds. The completion runs later on the runtime,
    // so it must not depend on the stream.
    stream.reset();
    rt.runUntilIdle();
    EXPECT_EQ(outcomes.seen, (std::vector<std::string>{"late dropped"}));
}

TEST_F(CommKitElementalStreamTest, AReleasedStreamStopsFollowingItsHost) {
    host->setConnected(true);
    makeReady();
    std::weak_ptr<CommKitElementalStream> weak = stream;
    stream.reset();
    // The test's pointer was the last owner: following the host does not make the host keep the
    // stream alive.
    EXPECT_TRUE(weak.expired());
    host->setConnected(false);  // no observer left to call
    host->setConnected(true);
    EXPECT_TRUE(host->invocations.empty());
}

TEST_F(CommKitElementalStreamTest, ReportsTheHostsAddresses) {
    EXPECT_FALSE(stream->localAddress());
    // Set after the stream was built and already asked once, so the stream has to ask the host on
    // each call and not remember an earlier answer.
    host->local = boost::asio::ip::tcp::endpoint(boost::asio::ip::make_address("127.0.0.1"), 4000);
    host->remote = boost::asio::ip::tcp::endpoint(boost::asio::ip::make_address("::1"), 5223);
    EXPECT_EQ(stream->localAddress(), host->local);
    EXPECT_EQ(stream->remoteAddress(), host->remote);
}

}  // namespace
}  // namespace qv
