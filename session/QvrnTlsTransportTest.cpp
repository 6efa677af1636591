/*
 * Drives the transport against a real TLS server on loopback, with both ends on one run loop, and
 * checks how writes are grouped, timed out and drained on close. Each test connects, waits for
 * transportConnected, starts TLS and waits until both ends are secured before it writes. Nothing
 * moves until the loop runs, so calls made between two runLoopUntil calls belong to one turn.
 * Outcomes are read from the listener's flags, the bytes and read count kept by the server, and
 * the number of timers scheduled.
 */
#include "session/QvrnTlsTransport.h"

#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <optional>
#include <string>

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl/stream.hpp>

#include "platform/testing/CountingClock.h"
#include "platform/testing/RunLoopWait.h"
#include "platform/testing/TestCertificates.h"
#include "platform/testing/TestRuntime.h"

namespace qv {
namespace {

namespace asio = boost::asio;
using asio::ip::tcp;
using platform::testing::runLoopUntil;

// Keeps each event as a flag for the run loop conditions to poll. Received bytes are ignored, as
// these tests never call startReading.
struct Listener : QvrnTransportListener {
    bool connected = false;
    bool secured = false;
    bool disconnected = false;
    void transportConnected() override { connected = true; }
    void transportSecured() override { secured = true; }
    void transportRead(std::span<const uint8_t>) override {}
    void transportDisconnected() override { disconnected = true; }
};

// A TLS server on loopback that keeps what it receives and counts the reads it took. Each read
// of a TLS stream gives the contents of one record at most, so the count of reads that brought
// data is the count of records the client sent.
class RecordCountingServer : public std::enable_shared_from_this<RecordCountingServer> {
public:
    // Port 0 lets the system pick a free port, which port() then reports, so tests do not compete
    // for a fixed one.
    RecordCountingServer(asio::io_context& context, const platform::testing::TestCertificates& certificates)
        : tls_(asio::ssl::context::tls_server), acceptor_(context, tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0)) {
        tls_.use_certificate_chain_file(certificates.certFile());
        tls_.use_private_key_file(certificates.keyFile(), asio::ssl::context::pem);
        // Created only after the certificate and key are loaded, because an OpenSSL connection
        // takes them from its context when it is made.
        stream_ = std::make_unique<asio::ssl::stream<tcp::socket>>(context, tls_);
    }
    uint16_t port() const { return acceptor_.local_endpoint().port(); }

    // A server that does not read lets the client's writes pile up until the socket is full.
    void start(bool reading = true) {
        // Accepts a single connection. The handlers hold the server by shared_ptr, so it stays
        // alive while an operation is pending.
        acceptor_.async_accept(stream_->lowest_layer(), [self = shared_from_this(), reading](boost::system::error_code error) {
            if (error) return;
            self->stream_->async_handshake(asio::ssl::stream_base::server, [self, reading](boost::system::error_code error) {
                if (error) return;
                self->secured = true;
                if (reading) self->readMore();
            });
        });
    }

    bool secured = false;
    std::string received;
    int reads = 0;

private:
    void readMore() {
        stream_->async_read_some(asio::buffer(buffer_), [self = shared_from_this()](boost::system::error_code error,
                                                                                      std::size_t count) {
            // An error, such as the client closing, ends the loop; what was received before it
            // stays available to the test.
            if (error) return;
            self->received.append(reinterpret_cast<const char*>(self->buffer_.data()), count);
            if (count > 0) ++self->reads;
            self->readMore();
        });
    }

    asio::ssl::context tls_;
    tcp::acceptor acceptor_;
    std::unique_ptr<asio::ssl::stream<tcp::socket>> stream_;
    // Larger than the 16 KiB of content a TLS record can carry, so no record is split over two
    // reads and counted twice.
    std::array<uint8_t, 64 * 1024> buffer_{};
};

Bytes bytesOf(const std::string& text) { return Bytes(text.begin(), text.end()); }

// A transport secured with a server on loopback; its timers are counted.
struct SecuredTransport {
    // Each failing step returns early and leaves `secured` false, so a test has to assert
    // `secured` before it uses the other members.
    explicit SecuredTransport(bool serverReads) {
        certificates = platform::testing::TestCertificates::generate();
        if (!certificates) return;
        server = std::make_shared<RecordCountingServer>(rt.loop.context(), *certificates);
        server->start(serverReads);
        // Takes the counting clock rather than rt.clock, so that the time-outs the transport
        // schedules show up in clock.scheduled.
        auto factory = QvrnTlsTransport::factory(rt.loop.context(), clock, certificates->caFile());
        if (!factory) return;
        transport = (*factory)();
        transport->setListener(&listener);
        if (!transport->connect("127.0.0.1", server->port(), std::chrono::seconds(10))) return;
        if (!runLoopUntil(rt.loop, [&] { return listener.connected; })) return;
        // The connection goes to an address but the certificate is checked for "localhost", so the
        // names given here are what counts, not the host passed to connect.
        transport->startTls({"localhost"}, std::chrono::seconds(10));
        // Waits for both ends, since the client can finish its handshake before the server has
        // processed the last message.
        secured = runLoopUntil(rt.loop, [&] { return listener.secured && server->secured; });
    }
    // Declared first and so destroyed last: the clock, the server and the transport all refer to
    // the loop or clock inside it.
    platform::testing::TestRuntime rt;
    platform::testing::CountingClock clock{rt.clock};
    std::unique_ptr<platform::testing::TestCertificates> certificates;
    std::shared_ptr<RecordCountingServer> server;
    std::shared_ptr<QvrnTransport> transport;
    Listener listener;
    bool secured = false;
};

// The loop does not run between the three writes, so the posted writeNext finds all of them in the
// queue and sends 33 bytes as one buffer.
TEST(QvrnTlsTransportTest, WritesOfOneTurnLeaveAsOneRecordInOrder) {
    platform::testing::TestRuntime rt;
    auto certificates = platform::testing::TestCertificates::generate();
    ASSERT_TRUE(certificates);
    auto server = std::make_shared<RecordCountingServer>(rt.loop.context(), *certificates);
    server->start();
    auto factory = QvrnTlsTransport::factory(rt.loop.context(), rt.clock, certificates->caFile());
    ASSERT_TRUE(factory);
    auto transport = (*factory)();
    Listener listener;
    transport->setListener(&listener);
    ASSERT_TRUE(transport->connect("127.0.0.1", server->port(), std::chrono::seconds(10)));
    ASSERT_TRUE(runLoopUntil(rt.loop, [&] { return listener.connected; }));
    transport->startTls({"localhost"}, std::chrono::seconds(10));
    ASSERT_TRUE(runLoopUntil(rt.loop, [&] { return listener.secured && server->secured; }));

    // Three reports written in one turn, then, in a later turn, one larger than a record.
    transport->write(bytesOf("<ad a='1'/>"), std::chrono::seconds(10));
    transport->write(bytesOf("<ad a='2'/>"), std::chrono::seconds(10));
    transport->write(bytesOf("<ad a='3'/>"), std::chrono::seconds(10));
    const std::string together = "<ad a='1'/><ad a='2'/><ad a='3'/>";
    ASSERT_TRUE(runLoopUntil(rt.loop, [&] { return server->received.size() >= together.size(); }));
    EXPECT_EQ(server->received, together);
    // One read that brought data means one record; had each write been sent by itself, the count
    // would be 3.
    EXPECT_EQ(server->reads, 1);

    // 40960 bytes need at least three records of up to 16384 each, so only content and order are
    // checked here, not the read count.
    const std::string large(40 * 1024, 'x');
    transport->write(bytesOf(large), std::chrono::seconds(10));
    transport->write(bytesOf("<end/>"), std::chrono::seconds(10));
    // The 6 is the length of "<end/>", which must arrive after the large block although both were
    // queued in the same turn.
    ASSERT_TRUE(runLoopUntil(rt.loop, [&] { return server->received.size() >= together.size() + large.size() + 6; }));
    EXPECT_EQ(server->received, together + large + "<end/>");
    EXPECT_FALSE(listener.disconnected);
    transport->close(false);
}

// A write the socket takes at once is done before its time-out would be armed: no timer is
// scheduled for it, so none is left to wake the loop once it is cancelled.
TEST(QvrnTlsTransportTest, AWriteTheSocketTakesAtOnceSchedulesNoTimeOut) {
    SecuredTransport t(true);
    ASSERT_TRUE(t.secured);
    // Taken after the handshake, because connect and startTls have each scheduled a time-out of
    // their own by now.
    const int before = t.clock.scheduled;
    t.transport->write(bytesOf("<ad a='1'/>"), std::chrono::seconds(1));
    // Each report is 11 bytes long. Waiting for the first to arrive puts the second in a later
    // turn, so two separate writes are covered.
    ASSERT_TRUE(runLoopUntil(t.rt.loop, [&] { return t.server->received.size() >= 11; }));
    t.transport->write(bytesOf("<ad a='2'/>"), std::chrono::seconds(1));
    ASSERT_TRUE(runLoopUntil(t.rt.loop, [&] { return t.server->received.size() >= 22; }));
    EXPECT_EQ(t.clock.scheduled, before);
    // Goes well past the 1 second given to the writes: a time-out left armed would fire here and
    // disconnect the listener.
    t.rt.advanceBy(std::chrono::seconds(5));
    EXPECT_FALSE(t.listener.disconnected);
    t.transport->close(false);
}

// A write the peer does not take still ends the connection when its time-out passes.
TEST(QvrnTlsTransportTest, AWriteThePeerDoesNotTakeFailsAtItsTimeOut) {
    SecuredTransport t(false);
    ASSERT_TRUE(t.secured);
    const int before = t.clock.scheduled;
    t.transport->write(Bytes(32 * 1024 * 1024, 'x'), std::chrono::seconds(1));  // more than the sockets hold
    // The time-out starts when the transport arms it, not when write is called, so the clock is
    // advanced only once a new timer has been counted.
    ASSERT_TRUE(runLoopUntil(t.rt.loop, [&] { return t.clock.scheduled > before; }));
    // 990 ms is just short of the 1 second limit and the further 20 ms bring it to 1010, so the
    // test pins the time-out from both sides.
    t.rt.advanceBy(std::chrono::milliseconds(990));
    EXPECT_FALSE(t.listener.disconnected);
    t.rt.advanceBy(std::chrono::milliseconds(20));
    EXPECT_TRUE(t.listener.disconnected);
}

// The secured write has only been posted when close(true) is called. It survives because write has
// already set writing_, which makes close leave the socket open until the queue is empty.
TEST(QvrnTlsTransportTest, CloseAfterWritingSendsWhatWasWrittenInTheSameTurn) {
    platform::testing::TestRuntime rt;
    auto certificates = platform::testing::TestCertificates::generate();
    ASSERT_TRUE(certificates);
    auto server = std::make_shared<RecordCountingServer>(rt.loop.context(), *certificates);
    server->start();
    auto factory = QvrnTlsTransport::factory(rt.loop.context(), rt.clock, certificates->caFile());
    ASSERT_TRUE(factory);
    auto transport = (*factory)();
    Listener listener;
    transport->setListener(&listener);
    ASSERT_TRUE(transport->connect("127.0.0.1", server->port(), std::chrono::seconds(10)));
    ASSERT_TRUE(runLoopUntil(rt.loop, [&] { return listener.connected; }));
    transport->startTls({"localhost"}, std::chrono::seconds(10));
    ASSERT_TRUE(runLoopUntil(rt.loop, [&] { return listener.secured && server->secured; }));

    transport->write(bytesOf("</stream>"), std::chrono::seconds(10));
    transport->close(true);
    // close has cleared the listener, so the result can be seen only at the server: the 9 bytes of
    // "</stream>".
    ASSERT_TRUE(runLoopUntil(rt.loop, [&] { return server->received.size() >= 9; }));
    EXPECT_EQ(server->received, "</stream>");
}

}  // namespace
}  // namespace qv
