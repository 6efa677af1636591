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
#include "session/XmppXMLParser.h"
#include "session/ZRStanza.h"
#include "tools/LocalLoginDocument.h"

namespace qv {

// Plays the service's end of the app's framed connection over loopback TLS, for tests and for
// running the app on one machine. It accepts connections, takes the authorization frame and
// checks the login document it carries (a connection whose login fails the check is closed),
// declares every stream the login asks for ready, acknowledges every invocation, parses the
// stanzas of every stream, records every frame and stanza it reads, sends stanzas and global
// operations (configuration modules, redirects, server messages, stop) and, when told,
// misbehaves. Handlers per call type see each invocation too.
//
// The service's features (profile, groups, block list, tags...) are played by `Feature`s, one
// file each (tools/Local<Feature>), each driven by a script its owner fills in; IQ requests no
// feature plays are answered from the scripted replies (`setIqReply`), else refused.
// Runs on the io_context it is given (the test's main loop or its own program's); everything
// on that loop's thread.
class LocalService {
public:
    class Connection;
    // Called for each received invocation before it is acknowledged, after the service's own
    // handling. For the authorization frame (call type -11) the payload is the inflated login
    // document.
    using InvocationHandler = std::function<void(Connection& connection, int16_t callType, const Bytes& payload)>;

    // How the service answers an IQ request ("get" or "set") whose first child has a name.
    struct IqReply {
        enum class Kind {
            result,   // "result" with `body` inside
            error,    // "error" with `body` inside (the standard error element when empty)
            silence,  // no answer at all: the app's request times out
        };
        Kind kind = Kind::result;
        std::string body;
        // The sender the answer names; none names none (the service itself).
        std::optional<std::string> from = std::nullopt;
    };

    // One feature of the service the app talks to. Every callback runs on the service's loop.
    class Feature {
    public:
        virtual ~Feature() = default;
        // An IQ request ("get" or "set") of the app on `stream`, given as its first child: the
        // answer when this feature plays it, none otherwise.
        virtual std::optional<IqReply> answerIq(Connection&, int8_t /*stream*/, const ZRStanza& /*request*/) {
            return std::nullopt;
        }
        // Any other stanza the app sent (plain stanzas, and answers to the service's requests).
        virtual void received(Connection&, int8_t /*stream*/, const ZRStanza& /*stanza*/) {}
        // A login was accepted and its streams were declared ready.
        virtual void loggedIn(Connection&) {}
    };

    static constexpr int16_t kAuthorizationCallType = -11;
    static constexpr int16_t kLoginAgainCallType = -1;
    static constexpr int16_t kRedirectCallType = -100;
    static constexpr int16_t kServerMessageCallType = -102;
    static constexpr int16_t kStopCallType = -103;
    static constexpr int16_t kConfigurationCallType = -110;
    // What an IQ request nobody scripted gets.
    static constexpr std::string_view kNotImplemented =
        "<error type=\"cancel\" xmlns=\"urn:ietf:params:xml:ns:xmpp-stanzas\"><feature-not-implemented/></error>";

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
    // The answer to IQ requests whose first child is named `childName`; replaces an earlier one.
    // A request no feature plays and nobody scripted is answered with the standard
    // "feature-not-implemented" error.
    void setIqReply(std::string childName, IqReply reply);
    // Adds a feature; features are asked in the order they were added.
    void addFeature(std::shared_ptr<Feature> feature);
    // Whether a login is answered with "ready" on each stream it asks for (the default).
    void setDeclaresStreamsReady(bool declares);
    // The domain of the addresses the service gives the main stream: the login's user name when
    // it holds "@" already, else "user@domain".
    void setDomain(std::string domain);
    const std::string& domain() const;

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
        // A stanza the app sent on one of its streams.
        struct Stanza {
            int8_t stream;
            std::shared_ptr<ZRStanza> element;
        };
        struct Behaviour;

        Connection(boost::asio::ip::tcp::socket socket, boost::asio::ssl::context& tls,
                   std::shared_ptr<Behaviour> behaviour);

        bool isOpen() const { return open_; }
        // The TLS handshake completed (the client accepted the certificate).
        bool isSecured() const { return secured_; }
        // The first frame was an authorization frame with a login that passed the check.
        bool isAuthorized() const { return login_.has_value(); }
        // The login document as received last (also one that failed the check).
        const std::optional<std::string>& loginDocument() const { return loginDocument_; }
        // The last login that passed the check, and why the last one failed.
        const std::optional<LocalLoginDocument>& login() const { return login_; }
        const std::string& loginError() const { return loginError_; }
        const std::vector<Frame>& received() const { return received_; }
        // Every stanza received on the streams, in order.
        const std::vector<Stanza>& stanzas() const { return stanzas_; }

        // Sends an invocation with the service's next invocation id.
        void invoke(int16_t callType, std::span<const uint8_t> payload = {});
        // Sends bytes as they are. What is sent in one turn of the loop goes out together, in
        // order, in as few TLS records as the record size allows, so that the app wakes once for
        // a burst of answers rather than once for each.
        void sendRaw(Bytes bytes);
        // The most bytes joined into one write: the plaintext a TLS record can carry. A frame
        // larger than this goes in a write of its own, whole.
        static constexpr std::size_t kMaxJoinedWrite = 16 * 1024;

        // Sends `xml` on stream `stream` with operation 2, or gzip-compressed with operation 12.
        void sendStanza(int8_t stream, std::string_view xml, bool compressed = false);
        // The "connection" element of state "ready" on `stream`, with `jid` when given.
        void declareReady(int8_t stream, const std::optional<std::string>& jid = std::nullopt);
        // A configuration module: its name, its tag and the body text, which goes gzip-compressed.
        void pushConfiguration(std::string_view module, std::string_view tag, std::string_view body);
        // A redirect text: "host/key", optionally followed by ":port".
        void redirect(std::string_view text);
        void sendServerMessage(std::string_view text);
        void sendStop();
        // The service's "failure" on the main stream, its first child named `reason`
        // ("not-authorized").
        void sendFailure(std::string_view reason);
        // The address the main stream was given at the last login ("user@domain"); empty before.
        const std::string& mainStreamAddress() const { return mainStreamAddress_; }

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
        // Checks a login document; a passing one is kept and its streams declared ready.
        bool logIn(std::string document);
        void receiveOnStream(int8_t stream, int8_t operation, const Bytes& payload);
        void answerIq(int8_t stream, const ZRStanza& iq);
        // Writes what is queued at the end of this turn of the loop (at once when a write is
        // under way: its end picks it up).
        void scheduleWrite();
        void writeNext();
        void close();

        boost::asio::ssl::stream<boost::asio::ip::tcp::socket> stream_;
        std::shared_ptr<Behaviour> behaviour_;
        QvrnFrameReader reader_;
        std::vector<Frame> received_;
        std::optional<std::string> loginDocument_;
        std::optional<LocalLoginDocument> login_;
        std::string loginError_;
        class StanzaSink;
        std::shared_ptr<StanzaSink> sink_;
        std::map<int8_t, std::shared_ptr<XmppXMLParser>> parsers_;
        std::vector<Stanza> stanzas_;
        std::string mainStreamAddress_;
        // Frames waiting to be written, and the joined frames of the write under way.
        std::deque<Bytes> writes_;
        Bytes writing_;
        uint64_t nextInvocationId_ = 0;
        bool open_ = true;
        bool secured_ = false;
        bool stalled_ = false;
        bool writeInProgress_ = false;
        bool writeScheduled_ = false;
        uint64_t writesTaken_ = 0;    // frames taken from `writes_` so far
        uint64_t writesAllowed_ = 0;  // while stalled
        std::array<uint8_t, 16 * 1024> readBuffer_{};
    };

private:
    // Only the class's own factories can name this, so they alone construct it.
    struct ConstructionKey {
        explicit ConstructionKey() = default;
    };

public:
    LocalService(ConstructionKey, boost::asio::io_context& context, std::unique_ptr<boost::asio::ssl::context> tls);

private:
    void accept();

    std::unique_ptr<boost::asio::ssl::context> tls_;
    boost::asio::ip::tcp::acceptor acceptor_;
    uint16_t port_ = 0;
    std::shared_ptr<Connection::Behaviour> behaviour_;
    std::vector<std::shared_ptr<Connection>> connections_;
    std::shared_ptr<bool> alive_;
};

}  // namespace qv
