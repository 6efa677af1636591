#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl/context.hpp>
#include <boost/asio/ssl/stream.hpp>

#include "platform/Bytes.h"
#include "session/QvrnFrame.h"
#include "session/QvrnFrameReader.h"

namespace qv {

// Plays the service's end of the app's framed connection over loopback TLS, for tests and for
// running the app on one machine. It accepts connections, takes the authorization frame and
// keeps the login document it carries, acknowledges every invocation, records every frame it
// reads, sends frames of its own and, when told, misbehaves. What it answers to the app's
// invocations is given per call type by handlers. Runs on the io_context it is given (the
// test's main loop or its own program's); everything on that loop's thread.
class LocalService {
public:
    class Connection;
    // Called for each received invocation before it is acknowledged. For the authorization
    // frame (call type -11) the payload is the inflated login document.
    using InvocationHandler = std::function<void(Connection& connection, int16_t callType, const Bytes& payload)>;

    static constexpr int16_t kAuthorizationCallType = -11;

    // Listens on 127.0.0.1 and `port` (0: one the system picks), presenting the PEM
    // certificate chain and key. None when they cannot be loaded or the port cannot be bound.
    static std::unique_ptr<LocalService> start(boost::asio::io_context& context, const std::string& certFile,
                                               const std::string& keyFile, uint16_t port = 0);
    ~LocalService();
    LocalService(const LocalService&) = delete;
    LocalService& operator=(const LocalService&) = delete;

    uint16_t port() const { return port_; }

    // The handler for invocations of `callType`; replaces an earlier one.
    void setHandler(int16_t callType, InvocationHandler handler);

    // Every connection accepted, oldest first; `connection()` is the latest (or none).
    const std::vector<std::shared_ptr<Connection>>& connections() const { return connections_; }
    std::shared_ptr<Connection> connection() const { return connections_.empty() ? nullptr : connections_.back(); }

    // One accepted connection.
    class Connection : public std::enable_shared_from_this<Connection> {
    public:
        struct Frame {
            QvrnFrameHeader header;
            Bytes payload;  // as received (the authorization frame's still compressed)
        };

        Connection(boost::asio::ip::tcp::socket socket, boost::asio::ssl::context& tls,
                   std::shared_ptr<std::map<int16_t, InvocationHandler>> handlers);

        bool isOpen() const { return open_; }
        // The TLS handshake completed (the client accepted the certificate).
        bool isSecured() const { return secured_; }
        // The first frame was a valid authorization frame.
        bool isAuthorized() const { return loginDocument_.has_value(); }
        const std::optional<std::string>& loginDocument() const { return loginDocument_; }
        const std::vector<Frame>& received() const { return received_; }

        // Sends an invocation with the service's next invocation id.
        void invoke(int16_t callType, std::span<const uint8_t> payload = {});
        // Sends bytes as they are.
        void sendRaw(Bytes bytes);

        // Misbehaviour on command.
        // Closes the TCP connection without a word.
        void drop();
        // Stops reading and writing: nothing more is read, and what is sent from now on is held
        // back (writes already queued still go out).
        void stall();
        // Sends the first `count` bytes of an invocation frame, then stalls.
        void sendPartialFrame(int16_t callType, std::span<const uint8_t> payload, std::size_t count);
        // Sends a header announcing 0x7FFFFFFF payload bytes, more than a frame may carry.
        void sendMalformedHeader();

    private:
        friend class LocalService;
        void begin();
        void readMore();
        void process(std::span<const uint8_t> bytes);
        void handleFrame(const QvrnFrameHeader& header, Bytes payload);
        bool authorize(const QvrnFrameHeader& header, const Bytes& payload);
        void writeNext();
        void close();

        boost::asio::ssl::stream<boost::asio::ip::tcp::socket> stream_;
        std::shared_ptr<std::map<int16_t, InvocationHandler>> handlers_;
        QvrnFrameReader reader_;
        std::vector<Frame> received_;
        std::optional<std::string> loginDocument_;
        std::deque<Bytes> writes_;
        uint64_t nextInvocationId_ = 0;
        bool open_ = true;
        bool secured_ = false;
        bool stalled_ = false;
        bool writing_ = false;
        uint64_t writesStarted_ = 0;
        uint64_t writesAllowed_ = 0;  // while stalled
        std::array<uint8_t, 16 * 1024> readBuffer_{};
    };

private:
    LocalService(boost::asio::io_context& context, std::unique_ptr<boost::asio::ssl::context> tls);
    void accept();

    std::unique_ptr<boost::asio::ssl::context> tls_;
    boost::asio::ip::tcp::acceptor acceptor_;
    uint16_t port_ = 0;
    std::shared_ptr<std::map<int16_t, InvocationHandler>> handlers_;
    std::vector<std::shared_ptr<Connection>> connections_;
    std::shared_ptr<bool> alive_;
};

}  // namespace qv
