/*
 * Drives the socket client through a fake transport and a test clock, so that connection events,
 * received bytes and the passing of time happen exactly when a test says. A test connects, lets
 * the fake report TCP and TLS as up, then feeds frames or advances the clock and compares the
 * bytes written and the delegate's counters. The authorization frame normally takes write 0 and
 * invocation id 0, which is why many expectations start counting at 1. Table tests build a fresh
 * client per row where ids, timers or counters must start over.
 */
#include "session/QvrnSocketClient.h"

#include <functional>

#include <gtest/gtest.h>

#include "platform/testing/CountingClock.h"
#include "platform/testing/TestRuntime.h"
#include "session/testing/FakeQvrnTransport.h"

namespace qv {
namespace {

using namespace std::chrono_literals;
using testing::FakeQvrnTransport;

// Counts and stores what the client reports. The two hooks let a test act from inside a callback,
// where closing or releasing the client is most delicate.
struct RecordingDelegate : SocketClientDelegate {
    void socketClientConnected(QvrnSocketClient&) override { ++connected; }
    void socketClientClosed(QvrnSocketClient& client) override {
        // Counted before the hook runs, since the hook may drop the test's last reference to the
        // client.
        ++closed;
        if (onClosed) onClosed(client);
    }
    void socketClient(QvrnSocketClient& client, int16_t callType, const Bytes& payload) override {
        // Stored before the hook, so an invocation whose hook disconnects is still on record.
        invocations.emplace_back(callType, payload);
        if (onInvocation) onInvocation(client);
    }
    std::optional<Bytes> socketClientAuthorization(QvrnSocketClient&) override { return authorization; }
    std::optional<int16_t> socketClientAuthorizationType(QvrnSocketClient&) override { return authorizationType; }

    std::optional<Bytes> authorization = bytesOf("<login/>");
    std::optional<int16_t> authorizationType = -11;
    int connected = 0;
    int closed = 0;
    std::vector<std::pair<int16_t, Bytes>> invocations;
    std::function<void(QvrnSocketClient&)> onInvocation;
    std::function<void(QvrnSocketClient&)> onClosed;
};

// Cuts the frame to its header before parsing. A frame shorter than a header must not be passed,
// and a header that does not parse throws from value().
QvrnFrameHeader headerOf(const Bytes& frame) {
    return QvrnFrame::dataHeader(std::span(frame).first(QvrnFrame::kHeaderSize)).value();
}

Bytes frame(int8_t messageType, int16_t callType, uint64_t id, std::string_view payload = {}) {
    return QvrnFrame::dataForMessage(messageType, callType, id, bytesOf(payload)).value();
}

Bytes concat(std::initializer_list<Bytes> parts) {
    Bytes all;
    for (const Bytes& part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
}

class QvrnSocketClientTest : public ::testing::Test {
protected:
    // The client holds its delegate weakly; the fixture's own shared_ptr keeps the recorder alive.
    void SetUp() override { client->setDelegate(delegate); }

    // Connects, completes TCP and TLS; the authorization frame is then written.
    FakeQvrnTransport& connectAndAuthorize() {
        // EXPECT rather than ASSERT, because ASSERT macros return without a value and this
        // function returns a reference.
        EXPECT_TRUE(client->connectToHost("service.test", 5223));
        transports.last().establish();
        return transports.last();
    }

    // A client of its own with its own transports and delegate, for the cases of a table.
    struct Subject {
        explicit Subject(platform::Runtime& runtime)
            : client(std::make_shared<QvrnSocketClient>(runtime, fakes.factory())) {
            client->setDelegate(recorder);
        }
        // Connects and completes TCP and TLS.
        FakeQvrnTransport& connect() {
            client->connectToHost("service.test", 5223);
            fakes.last().establish();
            return fakes.last();
        }

        // Order matters: members are built in declaration order and the client's initializer calls
        // fakes.factory(). In reverse, the client is destroyed first, while its transports and
        // recorder still exist.
        testing::FakeQvrnTransports fakes;
        std::shared_ptr<RecordingDelegate> recorder = std::make_shared<RecordingDelegate>();
        std::shared_ptr<QvrnSocketClient> client;
    };

    // Declared first so that it outlives the client, which keeps a reference to the clock and
    // cancels its timers on destruction.
    platform::testing::TestRuntime rt;
    testing::FakeQvrnTransports transports;
    std::shared_ptr<RecordingDelegate> delegate = std::make_shared<RecordingDelegate>();
    std::shared_ptr<QvrnSocketClient> client = std::make_shared<QvrnSocketClient>(rt.runtime, transports.factory());
};

TEST_F(QvrnSocketClientTest, WritesTheAuthorizationFrameFirstThenNumbersEveryInvocation) {
    FakeQvrnTransport& transport = connectAndAuthorize();

    // Call type -11, invocation id 0, payload length 8, "<login/>".
    const Bytes authorizationFrame = concat({{0x00, 0xFF, 0xF5, 0, 0, 0, 0, 0, 0, 0, 0x00, 0x00, 0x00, 0x00, 0x08},
                                             bytesOf("<login/>")});
    ASSERT_EQ(transport.writes.size(), 1u);
    EXPECT_EQ(transport.writes[0], authorizationFrame);
    EXPECT_TRUE(client->isConnected());
    EXPECT_EQ(delegate->connected, 1);
    EXPECT_TRUE(transport.reading);

    // Pings and other invocations draw from one counter: the authorization took id 0, so the ping
    // gets 1 and the call after it 2.
    client->sendPing();
    client->invoke(0x0002, bytesOf("<m/>"));
    ASSERT_EQ(transport.writes.size(), 3u);
    EXPECT_EQ(headerOf(transport.writes[1]), (QvrnFrameHeader{0, 0, 1, 0}));
    EXPECT_EQ(headerOf(transport.writes[2]), (QvrnFrameHeader{0, 2, 2, 4}));
}

TEST_F(QvrnSocketClientTest, TakesTheAuthorizationFromTheClientOrElseTheDelegate) {
    struct Case {
        const char* name;
        std::optional<Bytes> clientAuthorization;
        std::optional<Bytes> delegateAuthorization;
        std::optional<int16_t> delegateType;
        std::optional<Bytes> expectedFrame;
    };
    // A payload set on the client wins outright, and the delegate is then not asked for a type
    // either, hence 0x7FFF and not -11 in the first row. With no payload from anyone no frame is
    // written, yet the client still counts as connected.
    const Case cases[] = {
        {"client's own, its default type", bytesOf("A"), bytesOf("B"), -11, frame(0, 0x7FFF, 0, "A")},
        {"delegate's payload and type", std::nullopt, bytesOf("B"), -11, frame(0, -11, 0, "B")},
        {"delegate's payload, client's type", std::nullopt, bytesOf("B"), std::nullopt, frame(0, 0x7FFF, 0, "B")},
        {"none at all", std::nullopt, std::nullopt, -11, std::nullopt},
    };
    for (const Case& c : cases) {
        // A new client per row, because the expected frames carry id 0 and the counter is not
        // reset by connecting again.
        Subject subject(rt.runtime);
        subject.recorder->authorization = c.delegateAuthorization;
        subject.recorder->authorizationType = c.delegateType;
        subject.client->setAuthorization(c.clientAuthorization);
        FakeQvrnTransport& transport = subject.connect();

        EXPECT_EQ(transport.writes.size(), c.expectedFrame ? 1u : 0u) << c.name;
        if (c.expectedFrame && !transport.writes.empty()) {
            EXPECT_EQ(transport.writes[0], *c.expectedFrame) << c.name;
        }
        EXPECT_TRUE(subject.client->isConnected()) << c.name;
        EXPECT_EQ(subject.recorder->connected, 1) << c.name;
    }
}

TEST_F(QvrnSocketClientTest, AcknowledgesWithTheIdReadWithoutUsingANewOne) {
    FakeQvrnTransport& transport = connectAndAuthorize();
    transport.receive(frame(0, 0x0002, 0x0102030405060708, "hi"));

    ASSERT_EQ(delegate->invocations.size(), 1u);
    EXPECT_EQ(delegate->invocations[0], std::make_pair(int16_t{2}, bytesOf("hi")));
    // Acknowledgement, same call type, the id read, no payload.
    const Bytes acknowledgement{0x01, 0x00, 0x02, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0, 0, 0, 0};
    ASSERT_EQ(transport.writes.size(), 2u);
    EXPECT_EQ(transport.writes[1], acknowledgement);

    // The acknowledgement borrowed the id it had read, so the counter still stands just past the
    // authorization's 0.
    client->sendPing();
    EXPECT_EQ(headerOf(transport.writes[2]).invocationId, 1u);
}

TEST_F(QvrnSocketClientTest, DeliversAndAcknowledgesOnlyInvocations) {
    struct Case {
        const char* name;
        Bytes wire;
        std::vector<std::pair<int16_t, Bytes>> delivered;
        std::vector<Bytes> acknowledgements;
    };
    const Case cases[] = {
        {"acknowledgement from the service", frame(1, 2, 4), {}, {}},
        {"empty invocation", frame(0, 2, 4), {{2, {}}}, {frame(1, 2, 4)}},
        {"two invocations in one read", concat({frame(0, 2, 4, "a"), frame(0, -1022, 5, "b")}),
         {{2, bytesOf("a")}, {-1022, bytesOf("b")}}, {frame(1, 2, 4), frame(1, -1022, 5)}},
    };
    for (const Case& c : cases) {
        Subject subject(rt.runtime);
        FakeQvrnTransport& transport = subject.connect();
        // Moves the clock away from the connect time, which also stamps the last read; otherwise
        // the lastRead check below would pass even if receiving left the stamp alone.
        rt.advanceBy(10s);

        transport.receive(c.wire);
        EXPECT_EQ(subject.recorder->invocations, c.delivered) << c.name;
        // Skips write 0, the authorization frame. The two-frame row also fixes the order: each
        // frame is acknowledged before the next is delivered.
        EXPECT_EQ(std::vector<Bytes>(transport.writes.begin() + 1, transport.writes.end()), c.acknowledgements) << c.name;
        EXPECT_EQ(subject.client->lastRead(), rt.clock.now()) << c.name;
    }
}

TEST_F(QvrnSocketClientTest, SendsNoAcknowledgementWhenTheDelegateClosedTheConnection) {
    FakeQvrnTransport& transport = connectAndAuthorize();
    // Disconnecting drops the transport while the frame is still being handled. The client
    // compares its transport before and after the callback, and on a difference it neither
    // acknowledges nor reads on.
    delegate->onInvocation = [](QvrnSocketClient& client) { client.disconnect(); };

    transport.receive(concat({frame(0, 2, 4, "a"), frame(0, 2, 5, "b")}));

    EXPECT_EQ(delegate->invocations.size(), 1u);  // the second frame belongs to a closed connection
    EXPECT_EQ(delegate->closed, 1);
    EXPECT_EQ(transport.writes.size(), 1u);  // the authorization frame only
    EXPECT_TRUE(transport.closed);
}

TEST_F(QvrnSocketClientTest, DisconnectsAtAHeaderWithABadPayloadLength) {
    for (uint8_t firstLengthByte : {uint8_t{0x07}, uint8_t{0xFF}}) {
        Subject subject(rt.runtime);
        FakeQvrnTransport& transport = subject.connect();

        // 0x07FFFFFF is one past the largest length, 0xFFFFFFFF is negative; a ping follows.
        const Bytes bad{0x00, 0x00, 0x02, 0, 0, 0, 0, 0, 0, 0, 0x03, firstLengthByte, 0xFF, 0xFF, 0xFF};
        // The ping behind the bad header is a valid invocation, so a client that went on parsing
        // would deliver and acknowledge it, and both the empty list and the single write would
        // fail.
        transport.receive(concat({bad, frame(0, 0, 4)}));

        EXPECT_TRUE(subject.recorder->invocations.empty()) << int(firstLengthByte);
        EXPECT_EQ(subject.recorder->closed, 1) << int(firstLengthByte);
        EXPECT_EQ(transport.writes.size(), 1u) << int(firstLengthByte);
        EXPECT_TRUE(transport.closed) << int(firstLengthByte);
        EXPECT_FALSE(subject.client->isConnected());
    }
}

TEST_F(QvrnSocketClientTest, ConnectsWithoutTheTrailingDotAndVerifiesTheNamesGiven) {
    struct Case {
        std::string host;
        std::string serverName;
        std::string alternative;
        std::string connectedTo;
        std::vector<std::string> names;  // the server name first
    };
    const Case cases[] = {
        {"example.", "", "", "example", {"example"}},
        {"edge.service.test.", "", "service.test", "edge.service.test", {"edge.service.test", "service.test"}},
        {"10.0.0.1", "edge.service.test", "service.test", "10.0.0.1", {"edge.service.test", "service.test"}},
    };
    // One client serves all rows; from the second row on, connecting first closes the connection
    // left by the row before.
    for (const Case& c : cases) {
        client->setServerName(c.serverName);
        client->setAlternativeCertificateName(c.alternative);
        ASSERT_TRUE(client->connectToHost(c.host, 5222));
        // Completes TCP alone, which makes the client start TLS and hand over the names.
        // Authorization has to wait for the TLS step, so no write may exist yet.
        transports.last().completeConnect();
        EXPECT_EQ(transports.last().host, c.connectedTo);
        EXPECT_EQ(transports.last().port, 5222);
        EXPECT_EQ(transports.last().connectTimeout, 5s);
        EXPECT_EQ(transports.last().certificateNames, c.names) << c.host;
        EXPECT_TRUE(transports.last().writes.empty());  // nothing before TLS is up
    }
}

TEST_F(QvrnSocketClientTest, PingsAfterWriteSilence) {
    // The ping is due once write silence exceeds 360 - 60.01 = 299.99 s, so the tick at 300 s
    // sends it instead of just missing it.
    client->setInactivityInterval(360);
    FakeQvrnTransport& transport = connectAndAuthorize();

    for (int tick = 1; tick <= 4; ++tick) {
        rt.advanceBy(60s);
        // An acknowledgement renews the read stamp without causing a write, so the write silence
        // keeps growing from the authorization on.
        transport.receive(frame(1, 0, 0));  // the service keeps talking
    }
    EXPECT_EQ(transport.writes.size(), 1u);  // 240 s of write silence: no ping yet
    rt.advanceBy(60s);
    ASSERT_EQ(transport.writes.size(), 2u);  // 300 s
    EXPECT_EQ(headerOf(transport.writes[1]), (QvrnFrameHeader{0, 0, 1, 0}));
    EXPECT_EQ(delegate->closed, 0);
}

TEST_F(QvrnSocketClientTest, DropsTheConnectionAfterReadSilenceAtTheNextTick) {
    client->setInactivityInterval(360);
    FakeQvrnTransport& transport = connectAndAuthorize();

    // The ping sent at 300 s does not help, as writing leaves the read stamp alone. The limit is
    // strict, so the first tick that can act comes after 360 s, at 420 s.
    rt.advanceBy(360s);
    EXPECT_EQ(delegate->closed, 0);  // exactly 360 s of silence is not more than 360
    rt.advanceBy(59s);
    EXPECT_EQ(delegate->closed, 0);
    rt.advanceBy(1s);
    EXPECT_EQ(delegate->closed, 1);
    EXPECT_TRUE(transport.closed);
    EXPECT_EQ(transports.made.size(), 1u);  // the TCP connection had come up: no silent retry
}

// The keep-alive tick keeps its minute but wakes only when the read or the write silence can
// have grown past its bound: the ticks before would do nothing. The ping and the drop come at
// the ticks at which a tick every minute would make them.
TEST_F(QvrnSocketClientTest, TheKeepAliveTickWakesOnlyWhenASilenceCanHavePassedItsBound) {
    // Declared before the subject so that it is destroyed after it: the client refers to this
    // clock until its destructor has cancelled the timers.
    platform::testing::CountingClock clock{rt.clock};
    platform::Runtime counted{rt.loop, clock, rt.center, rt.random};
    Subject subject(counted);
    subject.client->setInactivityInterval(360);  // a ping after 300 s of write silence
    FakeQvrnTransport& transport = subject.connect();

    // The clock advances before the traffic, so the tick at 300 s sees stamps from 270 s. It then
    // aims past 270 + 299.99 = 569.99 s, and the first whole minute after that is 600 s.
    for (int step = 1; step <= 20; ++step) {  // both sides talk every 30 s for ten minutes
        rt.advanceBy(30s);
        transport.receive(frame(1, 0, 0));
        subject.client->invoke(5, {});
    }
    EXPECT_EQ(clock.fired, 2);  // at 300 s and 600 s, each finding 30 s of silence
    const std::size_t writes = transport.writes.size();

    // The tick at 600 s also saw stamps 30 s old and chose the first minute after 869.99 s, which
    // is 900 s. The last traffic was at 600 s, so that tick finds exactly 300 s of write silence.
    rt.advanceBy(299s);  // t = 899 s
    EXPECT_EQ(transport.writes.size(), writes);
    rt.advanceBy(1s);  // 300 s of write silence
    ASSERT_EQ(transport.writes.size(), writes + 1);
    EXPECT_EQ(headerOf(transport.writes.back()).callType, 0);  // the ping
    // The ping moved the write stamp to 900 s, leaving the read bound of 600 + 360 = 960 s as the
    // nearer one. The next tick must lie strictly after it, at 1020 s.
    rt.advanceBy(119s);  // t = 1019 s
    EXPECT_EQ(subject.recorder->closed, 0);
    rt.advanceBy(1s);  // 420 s of read silence: the first tick past 360
    EXPECT_EQ(subject.recorder->closed, 1);
    EXPECT_EQ(clock.fired, 4);  // a tick every minute would have woken 17 times
}

TEST_F(QvrnSocketClientTest, AShorterInactivityIntervalBringsTheDropForward) {
    client->setInactivityInterval(360);
    connectAndAuthorize();
    rt.advanceBy(30s);
    // The pending tick was set for 300 s. The setter has to schedule anew, or the shorter interval
    // would go unnoticed until then; from t = 30 s the next whole minute is 60 s.
    client->setInactivityInterval(60);
    // At 60 s the tick sends a ping, because the write bound 60 - 60.01 is negative, but does not
    // drop the connection. The next tick, at 120 s, finds 120 s of read silence.
    rt.advanceBy(89s);  // t = 119 s: the tick at 60 s found exactly 60 s of read silence
    EXPECT_EQ(delegate->closed, 0);
    rt.advanceBy(1s);
    EXPECT_EQ(delegate->closed, 1);
}

TEST_F(QvrnSocketClientTest, TreatsTheConnectionAsLostWhenNothingIsReadSoonAfterBeingAsked) {
    struct Case {
        std::optional<std::chrono::milliseconds> readAt;
        bool lost;
    };
    // A read at 0 ms carries the same time stamp as the request and still counts, since the
    // connection is lost only if the last read is strictly earlier.
    for (Case c : {Case{std::nullopt, true}, Case{8000ms, false}, Case{0ms, false}}) {
        Subject subject(rt.runtime);
        FakeQvrnTransport& transport = subject.connect();
        // Separates the request from the connect time. Without this second both stamps would be
        // equal, and the row without a read would pass for one with a read.
        rt.advanceBy(1s);

        subject.client->expectReadSoon();
        if (c.readAt) {
            rt.advanceBy(*c.readAt);
            transport.receive(frame(1, 0, 0));
            // Brings the total to 8099 ms, one short of the 8.1 s window. For the 8000 ms row that
            // leaves 99 ms, and the final millisecond below fires the timer if it is still
            // pending.
            rt.advanceBy(8100ms - *c.readAt - 1ms);
        } else {
            rt.advanceBy(8099ms);
        }
        EXPECT_EQ(subject.recorder->closed, 0);
        rt.advanceBy(1ms);
        EXPECT_EQ(subject.recorder->closed, c.lost ? 1 : 0) << (c.readAt ? c.readAt->count() : -1);
    }
}

TEST_F(QvrnSocketClientTest, RetriesTheTargetOnlyWhileItNeverCameUp) {
    client->setConnectionAttempts(3);
    ASSERT_TRUE(client->connectToHost("service.test", 5223));
    // last() is looked up anew for each failure, since a retry replaces the transport. Failures
    // raise the attempt number to 1 and 2, both below 3, and each silently makes another
    // transport; the third reaches 3 and closes.
    transports.last().fail();
    transports.last().fail();
    EXPECT_EQ(transports.made.size(), 3u);
    EXPECT_EQ(transports.last().host, "service.test");
    EXPECT_EQ(delegate->closed, 0);
    transports.last().fail();
    EXPECT_EQ(transports.made.size(), 3u);
    EXPECT_EQ(delegate->closed, 1);

    // Once TCP came up, a loss ends the client's part even with attempts left.
    ASSERT_TRUE(client->connectToHost("service.test", 5223));
    // TCP alone is enough to rule out a retry; TLS is still pending here.
    transports.last().completeConnect();
    transports.last().fail();
    EXPECT_EQ(transports.made.size(), 4u);
    EXPECT_EQ(delegate->closed, 2);
}

TEST_F(QvrnSocketClientTest, ARefusedConnectRequestTellsTheDelegateNothing) {
    transports.refuseConnect = true;
    EXPECT_FALSE(client->connectToHost("service.test", 5223));
    EXPECT_EQ(delegate->closed, 0);
    // The refused attempt already let go of its transport, so there is nothing to close and again
    // nothing to report.
    client->disconnect();
    EXPECT_EQ(delegate->closed, 0);
}

TEST_F(QvrnSocketClientTest, DropsWritesWhileNotConnectedButTheirIdsStayUsed) {
    // Sent before any transport exists, this ping uses up id 0. The early invocation during
    // connecting takes 1, so the authorization frame gets 2 and is the first write.
    client->sendPing();
    ASSERT_TRUE(client->connectToHost("service.test", 5223));
    client->invoke(2, bytesOf("early"));
    transports.last().establish();
    ASSERT_EQ(transports.last().writes.size(), 1u);
    EXPECT_EQ(headerOf(transports.last().writes[0]).invocationId, 2u);
}

TEST_F(QvrnSocketClientTest, ConnectingAgainClosesTheLiveConnectionFirst) {
    FakeQvrnTransport& first = connectAndAuthorize();
    ASSERT_TRUE(client->connectToHost("other.test", 5224));
    // The old connection is reported closed before the new attempt starts, so an owner sees the
    // closing even though it asked for the new connection itself.
    EXPECT_EQ(delegate->closed, 1);
    EXPECT_TRUE(first.closed);
    EXPECT_FALSE(client->isConnected());
    EXPECT_EQ(transports.last().host, "other.test");
}

TEST_F(QvrnSocketClientTest, LetsQueuedWritesFinishOnlyWhenAsked) {
    // The request holds for one disconnect: the client passes it to the transport's close and then
    // clears it, so the second connection closes without waiting for its writes.
    client->setDisconnectAfterWriting(true);
    FakeQvrnTransport& first = connectAndAuthorize();
    client->disconnect();
    EXPECT_TRUE(first.closedAfterWriting);
    EXPECT_FALSE(client->disconnectAfterWriting());

    FakeQvrnTransport& second = connectAndAuthorize();
    client->disconnect();
    EXPECT_FALSE(second.closedAfterWriting);
}

TEST_F(QvrnSocketClientTest, TheDelegateMayReleaseTheClientFromItsCallbacks) {
    // The multiplexor drops its client when told the connection closed.
    delegate->onClosed = [this](QvrnSocketClient&) { client.reset(); };
    FakeQvrnTransport& transport = connectAndAuthorize();
    // The length 0xFFFFFFFF is negative, so the client disconnects from within the read callback.
    transport.receive(Bytes{0x00, 0x00, 0x02, 0, 0, 0, 0, 0, 0, 0, 0x03, 0xFF, 0xFF, 0xFF, 0xFF});
    EXPECT_EQ(client, nullptr);
    EXPECT_EQ(delegate->closed, 1);

    client = std::make_shared<QvrnSocketClient>(rt.runtime, transports.factory());
    client->setDelegate(delegate);
    client->setInactivityInterval(60);
    connectAndAuthorize();
    // The tick at 60 s finds exactly 60 s of read silence and lets it pass; the one at 120 s
    // closes the connection, and the hook releases the client inside that timer callback.
    rt.advanceBy(120s);  // dropped for read silence from inside the ping timer
    EXPECT_EQ(client, nullptr);
    EXPECT_EQ(delegate->closed, 2);
}

}  // namespace
}  // namespace qv
