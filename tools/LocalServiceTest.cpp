/*
 * Drives the app's socket client, and a bare TLS client, against LocalService over loopback TLS on
 * one loop, checking both ends of each exchange. The fixture starts a quiet service per test. A
 * test then logs in, makes one end act, runs the loop until a condition holds, and compares what
 * the delegate recorded with the frames and stanzas the connection kept. Sockets run in real time
 * while time-outs follow the virtual clock, so a test waits for the I/O to settle before it
 * advances the clock. Headers are compared as kind (0 invocation, 1 acknowledgement), call type,
 * invocation id and payload length.
 */
#include "tools/LocalService.h"

#include <gtest/gtest.h>

#include <boost/asio/connect.hpp>
#include <boost/asio/ssl/host_name_verification.hpp>
#include <boost/asio/write.hpp>

#include "foundation/Gzip.h"
#include "platform/testing/RunLoopWait.h"
#include "platform/testing/TestCertificates.h"
#include "platform/testing/TestRuntime.h"
#include "session/QvrnFrameReader.h"
#include "session/QvrnSocketClient.h"
#include "session/QvrnTlsTransport.h"
#include "tools/testing/LoginSamples.h"

namespace qv {
namespace {

using namespace std::chrono_literals;
using platform::testing::TestCertificates;

// Counts the client's connects and closes and keeps its invocations in order of arrival. The
// counts only grow, so a test that connects more than once installs a fresh delegate for each
// client.
struct RecordingDelegate : SocketClientDelegate {
    void socketClientConnected(QvrnSocketClient&) override { ++connected; }
    void socketClientClosed(QvrnSocketClient&) override { ++closed; }
    void socketClient(QvrnSocketClient&, int16_t callType, const Bytes& payload) override {
        invocations.emplace_back(callType, payload);
    }
    // The document is read when the client asks for its authorization, so a test that wants
    // another login has to change loginDocument before it connects.
    std::optional<Bytes> socketClientAuthorization(QvrnSocketClient&) override {
        return gzipDeflate(bytesOf(loginDocument));
    }
    std::optional<int16_t> socketClientAuthorizationType(QvrnSocketClient&) override { return -11; }

    std::string loginDocument = testing::sampleLoginDocument();
    int connected = 0;
    int closed = 0;
    std::vector<std::pair<int16_t, Bytes>> invocations;
};

// A bare TLS client of the service on the test's loop (verifying the test authority and the
// service's name): it writes bytes as given and reads one read of the stream at a time, so that
// a test sees how the service's writes fall into TLS records.
class RawTlsClient {
public:
    // The stream is built on the context before the authority is loaded. That works because
    // OpenSSL consults the context's certificate store at verification time, whereas it copies the
    // verify mode when the stream is made, which is why the mode is set on the stream itself.
    RawTlsClient(boost::asio::io_context& context, const std::string& caFile) : stream_(context, tls_) {
        tls_.load_verify_file(caFile);
        stream_.set_verify_mode(boost::asio::ssl::verify_peer);
        stream_.set_verify_callback(boost::asio::ssl::host_name_verification("service.test"));
    }

    // Connects TCP first and then shakes hands. The callback runs once: with false as soon as TCP
    // fails, otherwise with the outcome of the handshake, which includes the check of the
    // certificate and its name.
    void connect(uint16_t port, std::function<void(bool)> done) {
        stream_.lowest_layer().async_connect(
            {boost::asio::ip::address_v4::loopback(), port}, [this, done](const boost::system::error_code& error) {
                if (error) return done(false);
                stream_.async_handshake(boost::asio::ssl::stream_base::client,
                                        [done](const boost::system::error_code& error) { done(!error); });
            });
    }
    void write(Bytes bytes, std::function<void(bool)> done) {
        // async_write does not copy the bytes, so the completion handler shares ownership of them
        // and keeps them alive until the write has ended.
        auto held = std::make_shared<Bytes>(std::move(bytes));
        boost::asio::async_write(stream_, boost::asio::buffer(*held),
                                 [held, done](const boost::system::error_code& error, std::size_t) { done(!error); });
    }
    // One read: what it gave is added to `received`, and its frames (complete ones) to `frames`.
    void readOnce(std::function<void(std::size_t count)> done) {
        // OpenSSL hands out the plaintext of at most one TLS record per read, and the buffer is
        // larger than a record can be. The count therefore shows how much the service put into one
        // record.
        stream_.async_read_some(boost::asio::buffer(buffer_), [this, done](const boost::system::error_code& error,
                                                                          std::size_t count) {
            // A failed read reports 0 bytes and leaves the frames as they were.
            if (error) return done(0);
            std::span<const uint8_t> bytes(buffer_.data(), count);
            // One read can hold several frames, and a frame can span several reads. The loop takes
            // frames until the bytes run out, and the reader keeps an unfinished frame for the
            // next call.
            while (!bytes.empty()) {
                auto step = reader_.consume(bytes);
                bytes = bytes.subspan(step.consumed);
                // The braces evaluate left to right, so the header is copied before the payload is
                // moved out of the reader.
                if (step.status == QvrnFrameReader::Status::frame) frames.push_back({reader_.header(), reader_.takePayload()});
                if (step.status == QvrnFrameReader::Status::malformed) break;
            }
            done(count);
        });
    }

    std::vector<LocalService::Connection::Frame> frames;

private:
    // Declared before the stream because the stream is constructed from it, and so also destroyed
    // after it.
    boost::asio::ssl::context tls_{boost::asio::ssl::context::tls_client};
    boost::asio::ssl::stream<boost::asio::ip::tcp::socket> stream_;
    QvrnFrameReader reader_;
    std::array<uint8_t, 64 * 1024> buffer_{};
};

// The app's socket client against the local service over loopback TLS, on one loop. Time-outs
// and keep-alive run on the virtual clock; the I/O is real and every wait on it is bounded.
class LocalServiceTest : public ::testing::Test {
protected:
    // Makes two independent certificate sets shared by the whole suite: the one the service
    // presents, and one whose authority did not sign it.
    static void SetUpTestSuite() {
        certificates = TestCertificates::generate();
        strangers = TestCertificates::generate();
    }
    static void TearDownTestSuite() {
        certificates.reset();
        strangers.reset();
    }

    void SetUp() override {
        // Generation may have given nothing, and the next lines dereference the certificates, so
        // this stops the test first.
        ASSERT_TRUE(certificates && strangers);
        service = LocalService::start(rt.loop.context(), certificates->certFile(), certificates->keyFile());
        ASSERT_TRUE(service);
        ASSERT_NE(service->port(), 0);
        service->setDeclaresStreamsReady(false);  // the frame tests want a quiet service
    }

    // A client trusting `caFile`, connecting to 127.0.0.1 and verifying `verifiedName`.
    std::shared_ptr<QvrnSocketClient> connect(const std::string& caFile, const std::string& verifiedName) {
        auto transports = QvrnTlsTransport::factory(rt.loop.context(), rt.clock, caFile);
        EXPECT_TRUE(transports.has_value());
        auto made = std::make_shared<QvrnSocketClient>(rt.runtime, *transports);
        made->setDelegate(delegate);
        // The name to verify is separate from the address connected to. An empty name makes the
        // client verify the address itself, as the certificate cases below show.
        made->setServerName(verifiedName);
        EXPECT_TRUE(made->connectToHost("127.0.0.1", service->port()));
        return made;
    }

    // Waits for both ends, since the client's report and the service's check of the login happen
    // in different turns of the loop. The connection is tested for null first because none exists
    // until the service has accepted. The delegate must be fresh, as the wait is for exactly one
    // connect.
    void logIn() {
        client = connect(certificates->caFile(), "service.test");
        ASSERT_TRUE(waitFor([&] { return delegate->connected == 1 && service->connection() &&
                                         service->connection()->isAuthorized(); }));
    }

    bool waitFor(const std::function<bool()>& done) { return platform::testing::runLoopUntil(rt.loop, done); }

    // A bare client, logged in, the acknowledgement of its login read.
    std::unique_ptr<RawTlsClient> rawLogIn() {
        auto raw = std::make_unique<RawTlsClient>(rt.loop.context(), certificates->caFile());
        std::optional<bool> connected, written;
        raw->connect(service->port(), [&](bool ok) { connected = ok; });
        EXPECT_TRUE(waitFor([&] { return connected.has_value(); }));
        EXPECT_EQ(connected, true);
        auto login = gzipDeflate(bytesOf(testing::sampleLoginDocument()));
        auto frame = QvrnFrame::dataForMessage(QvrnFrame::kInvocation, LocalService::kAuthorizationCallType, 0, *login);
        raw->write(*frame, [&](bool ok) { written = ok; });
        EXPECT_TRUE(waitFor([&] { return written.has_value(); }));
        // The acknowledgement need not come with the first read, so reading goes on until a
        // complete frame is there.
        while (raw->frames.empty()) {
            bool read = false;
            raw->readOnce([&](std::size_t) { read = true; });
            if (!waitFor([&] { return read; })) break;
        }
        EXPECT_EQ(raw->frames.size(), 1u);
        // Cleared so that the frames a test counts are only those that follow the login.
        raw->frames.clear();
        return raw;
    }

    static inline std::unique_ptr<TestCertificates> certificates;
    static inline std::unique_ptr<TestCertificates> strangers;  // an authority the client does not trust

    // Declared first so that it is destroyed last: the service and the client both use its loop.
    platform::testing::TestRuntime rt;
    std::unique_ptr<LocalService> service;
    std::shared_ptr<RecordingDelegate> delegate = std::make_shared<RecordingDelegate>();
    std::shared_ptr<QvrnSocketClient> client;
};

TEST_F(LocalServiceTest, TakesTheLoginAndExchangesAcknowledgedInvocations) {
    std::vector<Bytes> handled;
    service->setHandler(2, [&](LocalService::Connection&, int16_t, const Bytes& payload) { handled.push_back(payload); });
    logIn();
    auto connection = service->connection();
    EXPECT_EQ(connection->loginDocument(), delegate->loginDocument);
    // The length of the compressed login is not fixed here, so it is taken from the received
    // header itself; the comparison pins down the kind, the call type and the id.
    EXPECT_EQ(connection->received().at(0).header, (QvrnFrameHeader{0, -11, 0, connection->received()[0].header.payloadLength}));

    client->invoke(2, bytesOf("<m/>"));
    ASSERT_TRUE(waitFor([&] { return handled.size() == 1; }));
    EXPECT_EQ(handled[0], bytesOf("<m/>"));
    // The authorization frame took id 0, so the client's first invocation has id 1; the payload
    // "<m/>" is 4 bytes.
    EXPECT_EQ(connection->received().at(1).header, (QvrnFrameHeader{0, 2, 1, 4}));

    connection->invoke(-1022, bytesOf("hi"));
    ASSERT_TRUE(waitFor([&] { return connection->received().size() == 3; }));
    EXPECT_EQ(delegate->invocations, (std::vector<std::pair<int16_t, Bytes>>{{-1022, bytesOf("hi")}}));
    EXPECT_EQ(connection->received()[2].header, (QvrnFrameHeader{1, -1022, 0, 0}));  // the client's acknowledgement

    // A ping is acknowledged, and the acknowledgement counts as a read.
    rt.advanceBy(1s);
    client->sendPing();
    // The clock has moved a second since the earlier reads, so the last read can equal the present
    // time only if something arrived after the ping.
    ASSERT_TRUE(waitFor([&] { return client->lastRead() == rt.clock.now(); }));
    // A ping is an invocation of call type 0 without payload. It has id 2, not 3, because the
    // client's acknowledgement in between repeated the service's id and used none of its own.
    EXPECT_EQ(connection->received().at(3).header, (QvrnFrameHeader{0, 0, 2, 0}));
}

using Invocations = std::vector<std::pair<int16_t, Bytes>>;

TEST_F(LocalServiceTest, DeclaresTheStreamsOfALoginReadyAgainOnEveryLogin) {
    // Has to precede the login, as the declarations are sent when a login is accepted.
    service->setDeclaresStreamsReady(true);
    logIn();
    // A call type holds the stream in its high byte and the operation in its low byte: -4 * 256 +
    // 2 = -1022. Only the main stream, 0, is given an address, built from the login's user name
    // and the service's domain.
    const Invocations ready = {
        {0x0002, bytesOf("<connection state=\"ready\" jid=\"15550001234@service.test\"/>")},
        {-1022, bytesOf("<connection state=\"ready\"/>")},  // 0xFC02: stream -4, operation 2
        {-1534, bytesOf("<connection state=\"ready\"/>")},  // 0xFA02: stream -6
    };
    ASSERT_TRUE(waitFor([&] { return delegate->invocations.size() == 3; }));
    EXPECT_EQ(delegate->invocations, ready);
    EXPECT_EQ(service->connection()->login()->username, "15550001234");

    // Logging in again on the open connection (uncompressed, -1) is answered the same way.
    client->invoke(-1, bytesOf(delegate->loginDocument));
    ASSERT_TRUE(waitFor([&] { return delegate->invocations.size() == 6; }));
    // The delegate still holds the three answers to the first login, so the second set starts at
    // index 3.
    EXPECT_EQ(Invocations(delegate->invocations.begin() + 3, delegate->invocations.end()), ready);
}

TEST_F(LocalServiceTest, ClosesAConnectionWhoseLoginFailsTheCheck) {
    delegate->loginDocument = "<login state=\"active\"/>";
    client = connect(certificates->caFile(), "service.test");
    ASSERT_TRUE(waitFor([&] { return delegate->closed == 1; }));
    auto connection = service->connection();
    EXPECT_FALSE(connection->isAuthorized());
    EXPECT_EQ(connection->loginDocument(), delegate->loginDocument);
    EXPECT_FALSE(connection->loginError().empty());
    // The rejected authorization frame is still recorded, and nothing follows it.
    EXPECT_EQ(connection->received().size(), 1u);
}

TEST_F(LocalServiceTest, AnswersIqRequestsFromItsScript) {
    // Replies are looked up by the name of the request's first child, not by its id or namespace.
    service->setIqReply("query", {LocalService::IqReply::Kind::result, "<query xmlns=\"urn:x\"><n>1</n></query>"});
    service->setIqReply("ping", {LocalService::IqReply::Kind::silence, ""});
    logIn();

    client->invoke(-1022, bytesOf("<iq type=\"get\" id=\"a\" from=\"u@s\"><query xmlns=\"urn:x\"/></iq>"));
    client->invoke(-1022, bytesOf("<iq type=\"get\" id=\"c\"><ping/></iq>"));
    // Compressed (operation 12) and scripted by nobody.
    client->invoke(-1012, *gzipDeflate(bytesOf("<iq type=\"set\" id=\"b\"><other/></iq>")));
    // Two answers are enough to wait for. The unanswered request "c" was sent before "b" on the
    // same connection, so an answer to it would have arrived ahead of the answer to "b" and
    // spoiled the comparison.
    ASSERT_TRUE(waitFor([&] { return delegate->invocations.size() == 2; }));
    // The answer repeats the request's id and turns its "from" into "to"; "b" named no sender, so
    // its answer has no "to". It also goes out plain, with operation 2, although "b" came
    // compressed.
    const Invocations answers = {
        {-1022, bytesOf("<iq type=\"result\" id=\"a\" to=\"u@s\"><query xmlns=\"urn:x\"><n>1</n></query></iq>")},
        {-1022, bytesOf("<iq type=\"error\" id=\"b\"><error type=\"cancel\" "
                        "xmlns=\"urn:ietf:params:xml:ns:xmpp-stanzas\"><feature-not-implemented/></error></iq>")},
    };
    EXPECT_EQ(delegate->invocations, answers);  // nothing for "c"

    const auto& stanzas = service->connection()->stanzas();
    ASSERT_EQ(stanzas.size(), 3u);
    for (const auto& stanza : stanzas) EXPECT_EQ(stanza.stream, -4);
    EXPECT_EQ(*stanzas[2].element->attributes().find("id"), "b");
}

TEST_F(LocalServiceTest, SendsGlobalOperationsInTheServiceFormat) {
    logIn();
    auto connection = service->connection();
    connection->pushConfiguration("misc", "v13", "a=1\n");
    connection->redirect("127.0.0.1/k:5224");
    connection->sendServerMessage("hello");
    connection->sendStop();
    ASSERT_TRUE(waitFor([&] { return delegate->invocations.size() == 4; }));

    const auto& [pushType, push] = delegate->invocations[0];
    EXPECT_EQ(pushType, -110);
    // The module name and the tag each follow a two-byte length, high byte first: 2 + 4 + 2 + 3 =
    // 11 bytes before the compressed body.
    const Bytes prefix = {0, 4, 'm', 'i', 's', 'c', 0, 3, 'v', '1', '3'};
    ASSERT_GT(push.size(), prefix.size());
    EXPECT_EQ(Bytes(push.begin(), push.begin() + prefix.size()), prefix);
    // The body is compared after inflating, because the compressed bytes depend on the compressor.
    EXPECT_EQ(gzipInflate(Bytes(push.begin() + prefix.size(), push.end())), bytesOf("a=1\n"));
    EXPECT_EQ(Invocations(delegate->invocations.begin() + 1, delegate->invocations.end()),
              (Invocations{{-100, bytesOf("127.0.0.1/k:5224")}, {-102, bytesOf("hello")}, {-103, {}}}));
}

TEST_F(LocalServiceTest, ConnectsOnlyToACertificateTrustedAndNamedAsAsked) {
    struct Case {
        const char* name;
        bool ownAuthority;
        std::string verifiedName;
        bool connects;
    };
    const Case cases[] = {
        {"service name", true, "service.test", true},
        {"address connected to", true, "", true},
        {"another name", true, "other.test", false},
        {"unknown authority", false, "service.test", false},
    };
    for (const Case& c : cases) {
        // A fresh delegate starts this case's counts at zero and keeps out a close reported by the
        // previous client.
        delegate = std::make_shared<RecordingDelegate>();
        client = connect(c.ownAuthority ? certificates->caFile() : strangers->caFile(), c.verifiedName);
        // Either outcome ends the wait, so a refused certificate shows as a close and not as a
        // wait that runs out.
        ASSERT_TRUE(waitFor([&] { return delegate->connected + delegate->closed > 0; })) << c.name;
        EXPECT_EQ(delegate->connected, c.connects ? 1 : 0) << c.name;
        EXPECT_EQ(client->isConnected(), c.connects) << c.name;
        if (!c.connects) {
            // The client gave up during the handshake, so its login never reached the service.
            EXPECT_TRUE(service->connection()->received().empty()) << c.name;
        }
        client->disconnect();
    }
}

TEST_F(LocalServiceTest, TheClientEndsTheConnectionWhenTheServiceMisbehaves) {
    struct Case {
        const char* name;
        std::function<void(LocalService::Connection&)> misbehave;
    };
    const Case cases[] = {
        {"drops the connection", [](LocalService::Connection& c) { c.drop(); }},
        {"sends a malformed header", [](LocalService::Connection& c) { c.sendMalformedHeader(); }},
    };
    for (const Case& c : cases) {
        delegate = std::make_shared<RecordingDelegate>();
        logIn();
        c.misbehave(*service->connection());
        EXPECT_TRUE(waitFor([&] { return delegate->closed == 1; })) << c.name;
        // A header announcing too long a payload ends the connection without being delivered as an
        // invocation.
        EXPECT_TRUE(delegate->invocations.empty()) << c.name;
    }
}

TEST_F(LocalServiceTest, APartialFrameEndsInADropForReadSilence) {
    logIn();
    client->setInactivityInterval(60);
    rt.advanceBy(1s);
    // The 20 bytes must stay fewer than the header plus the 10 payload bytes; a whole frame would
    // be delivered as an invocation.
    service->connection()->sendPartialFrame(2, bytesOf("<message/>"), 20);
    // Bytes of an unfinished frame count as a read too, so the silence is measured from here, one
    // second after the interval was set.
    ASSERT_TRUE(waitFor([&] { return client->lastRead() == rt.clock.now(); }));
    EXPECT_TRUE(delegate->invocations.empty());

    rt.advanceBy(59s);  // tick at 60 s: 59 s since the last read
    EXPECT_EQ(delegate->closed, 0);
    // Silence is judged only at the ticks. The first found 59 s, under the interval of 60, so the
    // drop comes at the second, after 119 s.
    rt.advanceBy(60s);  // tick at 120 s
    EXPECT_EQ(delegate->closed, 1);
}

TEST_F(LocalServiceTest, AStalledServiceIsDroppedWhenAReadWasExpected) {
    logIn();
    // The last frame before the stall; once it is in, nothing else is on its way.
    service->connection()->invoke(2, bytesOf("<last/>"));
    service->connection()->stall();
    // The frame has to be in before the clock moves, or its arrival would count as a read after
    // the ping.
    ASSERT_TRUE(waitFor([&] { return delegate->invocations.size() == 1; }));

    rt.advanceBy(1s);
    client->sendPing();
    // The stalled service never reads the ping, so no acknowledgement comes. The deadline set here
    // passes 8100 ms later: 8099 ms leaves the connection open and one more closes it.
    client->expectReadSoon();
    rt.advanceBy(8099ms);
    EXPECT_EQ(delegate->closed, 0);
    rt.advanceBy(1ms);
    EXPECT_EQ(delegate->closed, 1);
}

TEST_F(LocalServiceTest, AHandshakeThatNeverCompletesTimesOut) {
    // Accepts TCP (the kernel does) but never speaks TLS.
    boost::asio::ip::tcp::acceptor silent(rt.loop.context(),
                                          {boost::asio::ip::address_v4::loopback(), 0});
    auto transports = QvrnTlsTransport::factory(rt.loop.context(), rt.clock, certificates->caFile());
    ASSERT_TRUE(transports);
    client = std::make_shared<QvrnSocketClient>(rt.runtime, *transports);
    client->setDelegate(delegate);
    ASSERT_TRUE(client->connectToHost("127.0.0.1", silent.local_endpoint().port()));
    // Waits until TCP is connected, so that what times out below is the handshake and not the
    // connect.
    ASSERT_TRUE(waitFor([&] { return client->remoteAddress().has_value(); }));

    // The limit is 5000 ms on the virtual clock: still open at 4900, closed 100 later, and never
    // reported as connected.
    rt.advanceBy(4900ms);
    EXPECT_EQ(delegate->closed, 0);
    rt.advanceBy(100ms);
    EXPECT_EQ(delegate->closed, 1);
    EXPECT_EQ(delegate->connected, 0);
}

// Answers produced in one turn of the service's loop (the acknowledgements of a batch of the
// app's reports, invocations the service sends at once) reach the app in one read, in order: the
// app wakes once for them, not once each.
TEST_F(LocalServiceTest, AnswersQueuedInOneTurnArriveInOneReadInOrder) {
    using Header = QvrnFrameHeader;
    struct Case {
        const char* name;
        std::function<void(RawTlsClient&)> queue;
        std::vector<Header> expected;
    };
    const Case cases[] = {
        {"the acknowledgements of three reports written at once",
         [&](RawTlsClient& raw) {
             Bytes batch;
             // The three frames go out in a single small write, so the service finds them together
             // and queues its acknowledgements in one turn. Each acknowledgement repeats the call
             // type and id of its report and has no payload.
             for (uint64_t id : {1, 2, 3}) {
                 auto frame = QvrnFrame::dataForMessage(QvrnFrame::kInvocation, -766, id, bytesOf("<ad type=\"impression\"/>"));
                 batch.insert(batch.end(), frame->begin(), frame->end());
             }
             raw.write(std::move(batch), [](bool) {});
         },
         {Header{1, -766, 1, 0}, Header{1, -766, 2, 0}, Header{1, -766, 3, 0}}},
        {"three invocations of the service",
         [&](RawTlsClient&) {
             auto connection = service->connection();
             // The service numbers its own invocations from 0. The login used none of these ids,
             // since its acknowledgement carried the client's id and the service declares no
             // streams here.
             connection->invoke(2, bytesOf("<a/>"));
             connection->invoke(-1022, bytesOf("<bb/>"));
             connection->invoke(2, bytesOf("<ccc/>"));
         },
         {Header{0, 2, 0, 4}, Header{0, -1022, 1, 5}, Header{0, 2, 2, 6}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto raw = rawLogIn();
        ASSERT_TRUE(raw);
        c.queue(*raw);
        std::size_t read = 0;
        raw->readOnce([&](std::size_t count) { read = count; });
        ASSERT_TRUE(waitFor([&] { return read > 0; }));
        std::vector<Header> headers;
        for (const auto& frame : raw->frames) headers.push_back(frame.header);
        EXPECT_EQ(headers, c.expected);
        // The read must be exactly as long as all expected frames together; for the three
        // invocations that is three headers plus 4 + 5 + 6 payload bytes.
        std::size_t expectedBytes = 0;
        for (const auto& header : c.expected) expectedBytes += QvrnFrame::kHeaderSize + header.payloadLength;
        EXPECT_EQ(read, expectedBytes);  // nothing left over for a later read
    }
}

TEST_F(LocalServiceTest, AnAnswerLargerThanARecordStillGoesThroughWholeAndInOrder) {
    auto raw = rawLogIn();
    ASSERT_TRUE(raw);
    Bytes large(100 * 1024);
    // i * 7 alone repeats every 256 bytes, so swapped records would look the same. Adding i / 251
    // shifts the pattern: byte 0 is 0, byte 256 is 1 and byte 16384 is 65.
    for (std::size_t i = 0; i < large.size(); ++i) large[i] = static_cast<uint8_t>(i * 7 + i / 251);
    auto connection = service->connection();
    connection->invoke(2, bytesOf("<before/>"));
    connection->invoke(2, large);
    connection->invoke(2, bytesOf("<after/>"));
    // The number of reads is not fixed: 102400 bytes at no more than 16384 a record take at least
    // seven, so reading goes on until all three frames are complete.
    while (raw->frames.size() < 3) {
        bool read = false;
        raw->readOnce([&](std::size_t) { read = true; });
        ASSERT_TRUE(waitFor([&] { return read; }));
    }
    ASSERT_EQ(raw->frames.size(), 3u);
    EXPECT_EQ(raw->frames[0].payload, bytesOf("<before/>"));
    EXPECT_EQ(raw->frames[1].header, (QvrnFrameHeader{0, 2, 1, static_cast<int32_t>(large.size())}));
    EXPECT_EQ(raw->frames[1].payload, large);
    EXPECT_EQ(raw->frames[2].payload, bytesOf("<after/>"));
}

}  // namespace
}  // namespace qv
