/*
 * Plays the service's end of the app's connection over TLS on loopback. Each accepted socket
 * becomes a Connection that shakes hands, cuts the bytes it reads into frames and requires the
 * first to be a valid login. Later frames feed one XML parser per stream, whose stanzas go to the
 * features or, for iq requests, to answerIq. Whatever is sent ends up in one write queue with a
 * single write under way at a time. Pending operations hold a reference to their connection and
 * check that it is still open before going on.
 */
#include "tools/LocalService.h"

#include <algorithm>

#include <boost/asio/post.hpp>
#include <boost/asio/write.hpp>

#include "foundation/Gzip.h"
#include "foundation/XmlEscaping.h"
#include "tools/LoopbackListener.h"

namespace qv {

namespace asio = boost::asio;
namespace ssl = boost::asio::ssl;
using boost::system::error_code;

// What every connection of one service does, set through the service.
struct LocalService::Connection::Behaviour {
    // Shared by pointer, so a change made through the service also reaches connections already
    // accepted, and a connection that outlives the service keeps its settings.
    std::map<int16_t, InvocationHandler> handlers;
    std::vector<std::shared_ptr<Feature>> features;
    std::map<std::string, IqReply, std::less<>> iqReplies;
    bool declaresStreamsReady = true;
    std::string domain = "service.test";
};

// Collects the stanzas of a stream parser until the connection takes them.
class LocalService::Connection::StanzaSink : public XMLParserDelegate {
public:
    void onStanza(std::shared_ptr<ZRStanza> stanza) override { found.push_back(std::move(stanza)); }
    void onFailure() override { failed = true; }
    void onParseError(std::string) override { failed = true; }

    // One sink serves all stream parsers of a connection. This works because the stanzas are taken
    // right after each parse, while the stream they came from is still known.
    std::vector<std::shared_ptr<ZRStanza>> found;
    bool failed = false;
};

namespace {

// The stream header the service's parser reads before the app's first payload on a stream, as
// the app's does before the service's.
constexpr std::string_view kStreamHeader =
    "<?xml version='1.0'?><stream:stream xmlns='jabber:client' "
    "xmlns:stream='http://etherx.jabber.org/streams' version='1.0'>";

// The stream is the high byte and the operation the low one: stream -2 with operation 2 gives
// 0xFE02, stream 0 with operation 12 gives 0x000C. Going through uint8_t keeps a negative value's
// sign bits out of the other byte.
int16_t streamCallType(int8_t stream, int8_t operation) {
    return static_cast<int16_t>((static_cast<uint16_t>(static_cast<uint8_t>(stream)) << 8) |
                                static_cast<uint8_t>(operation));
}

}  // namespace

// Gives null when the certificate or key cannot be used or the port cannot be bound. Accepting
// starts last, once the service is complete.
std::unique_ptr<LocalService> LocalService::start(asio::io_context& context, const std::string& certFile,
                                                  const std::string& keyFile, uint16_t port) {
    auto tls = makeServerTls(certFile, keyFile);
    if (!tls) return nullptr;
    auto service = std::make_unique<LocalService>(ConstructionKey(), context, std::move(tls));
    auto bound = listenOnLoopback(service->acceptor_, port);
    if (!bound) return nullptr;
    service->port_ = *bound;
    service->accept();
    return service;
}

LocalService::LocalService(ConstructionKey, asio::io_context& context, std::unique_ptr<ssl::context> tls)
    : tls_(std::move(tls)),
      acceptor_(context),
      behaviour_(std::make_shared<Connection::Behaviour>()),
      alive_(std::make_shared<bool>(true)) {}

// Closing the connections makes their pending operations finish; those handlers still own their
// connection, so it stays valid until the last one has run.
LocalService::~LocalService() {
    error_code ignored;
    acceptor_.close(ignored);
    for (auto& connection : connections_) connection->close();
}

// A later handler for the same call type replaces the earlier one, and an empty one is skipped
// when a frame arrives.
void LocalService::setHandler(int16_t callType, InvocationHandler handler) {
    behaviour_->handlers[callType] = std::move(handler);
}

void LocalService::setIqReply(std::string childName, IqReply reply) {
    behaviour_->iqReplies[std::move(childName)] = std::move(reply);
}

void LocalService::addFeature(std::shared_ptr<Feature> feature) {
    if (feature) behaviour_->features.push_back(std::move(feature));
}

void LocalService::setDeclaresStreamsReady(bool declares) { behaviour_->declaresStreamsReady = declares; }

void LocalService::setDomain(std::string domain) { behaviour_->domain = std::move(domain); }

const std::string& LocalService::domain() const { return behaviour_->domain; }

void LocalService::accept() {
    acceptor_.async_accept([this, alive = std::weak_ptr<bool>(alive_)](const error_code& error,
                                                                       asio::ip::tcp::socket socket) {
        // The handler can run after the service is gone, so `alive` is tested before any member is
        // touched.
        if (alive.expired() || error == asio::error::operation_aborted) return;
        // Any other error costs only this one connection; accepting goes on below.
        if (!error) {
            auto connection = std::make_shared<Connection>(std::move(socket), *tls_, behaviour_);
            connections_.push_back(connection);
            connection->begin();
        }
        accept();
    });
}

// Nothing is started here, because shared_from_this() works only once a shared_ptr owns the
// connection. That is why begin() is a separate call.
LocalService::Connection::Connection(asio::ip::tcp::socket socket, ssl::context& tls,
                                     std::shared_ptr<Behaviour> behaviour)
    : stream_(std::move(socket), tls), behaviour_(std::move(behaviour)), sink_(std::make_shared<StanzaSink>()) {}

void LocalService::Connection::begin() {
    stream_.async_handshake(ssl::stream_base::server, [self = shared_from_this()](const error_code& error) {
        if (!self->open_) return;
        if (error) return self->close();
        // Set before writeNext(), which holds back everything queued until the handshake is done.
        self->secured_ = true;
        self->readMore();
        self->writeNext();
    });
}

void LocalService::Connection::readMore() {
    if (!open_ || stalled_) return;
    stream_.async_read_some(asio::buffer(readBuffer_), [self = shared_from_this()](const error_code& error,
                                                                                   std::size_t count) {
        // Checked again because the connection may have closed or stalled while the read was
        // pending; bytes that arrive then are dropped.
        if (!self->open_ || self->stalled_) return;
        if (error) return self->close();
        self->process(std::span<const uint8_t>(self->readBuffer_.data(), count));
        // The next read starts only after the buffer has been processed, since both use the same
        // readBuffer_.
        self->readMore();
    });
}

void LocalService::Connection::process(std::span<const uint8_t> bytes) {
    // One read may hold several frames or only part of one; the reader keeps an unfinished frame
    // until the next call. A close or stall caused by a frame leaves the rest of the bytes
    // unhandled.
    while (!bytes.empty() && open_ && !stalled_) {
        auto step = reader_.consume(bytes);
        bytes = bytes.subspan(step.consumed);
        if (step.status == QvrnFrameReader::Status::malformed) return close();
        if (step.status == QvrnFrameReader::Status::frame) handleFrame(reader_.header(), reader_.takePayload());
    }
}

void LocalService::Connection::handleFrame(const QvrnFrameHeader& header, Bytes payload) {
    // Taken before the frame is recorded, since afterwards received_ is never empty. A refused
    // first frame is recorded too.
    bool first = received_.empty();
    received_.push_back({header, payload});
    if (first && !authorize(header, payload)) return close();
    if (header.messageType != QvrnFrame::kInvocation) return;

    // The high byte as a signed number: 0x0002 gives stream 0 and 0xFE02 gives stream -2. Index -1
    // and the positive ones carry no stream and skip receiveOnStream, though a handler may still
    // be set for them.
    const auto index = static_cast<int8_t>(static_cast<uint16_t>(header.callType) >> 8);
    if (!first && header.callType == kLoginAgainCallType) {
        if (!logIn(textOf(payload))) return close();
    } else if (index == 0 || (index < -1)) {
        receiveOnStream(index, static_cast<int8_t>(header.callType & 0xFF), payload);
    }
    if (!open_) return;

    auto handler = behaviour_->handlers.find(header.callType);
    if (handler != behaviour_->handlers.end() && handler->second) {
        // For the first frame the handler gets the inflated login document, not the compressed
        // payload. It is present here because authorize() has succeeded.
        handler->second(*this, header.callType, first ? bytesOf(*loginDocument_) : payload);
    }
    // The handler may have closed the connection. The acknowledgement is made last, so whatever
    // the handler sent is queued ahead of it.
    if (!open_) return;
    if (auto ack = QvrnFrame::dataForMessage(QvrnFrame::kAcknowledgement, header.callType, header.invocationId)) {
        sendRaw(std::move(*ack));
    }
}

bool LocalService::Connection::authorize(const QvrnFrameHeader& header, const Bytes& payload) {
    if (header.messageType != QvrnFrame::kInvocation || header.callType != kAuthorizationCallType ||
        header.invocationId != 0) {
        loginError_ = "the first frame is no authorization frame";
        return false;
    }
    // The first login comes gzip-compressed, whereas a repeated one reaches logIn() as plain text.
    auto document = gzipInflate(payload);
    if (!document) {
        loginError_ = "the login does not inflate";
        return false;
    }
    return logIn(textOf(*document));
}

bool LocalService::Connection::logIn(std::string document) {
    auto check = LocalLoginDocument::check(document);
    loginDocument_ = std::move(document);
    loginError_ = check.error;
    // The document and its error are kept even on refusal, but login_ still holds the previous
    // login.
    if (!check.document) return false;
    login_ = std::move(check.document);
    mainStreamAddress_ = login_->username.find('@') != std::string::npos ? login_->username
                                                                           : login_->username + "@" + behaviour_->domain;
    // When this is switched off the features are not told of the login either.
    if (!behaviour_->declaresStreamsReady) return true;
    if (login_->mainStreamIndex) declareReady(static_cast<int8_t>(*login_->mainStreamIndex), mainStreamAddress_);
    for (int8_t stream : login_->elementalStreams) declareReady(stream);
    // A feature may close the connection: keep it while they run.
    auto self = shared_from_this();
    // Iterates over a copy, so a feature may add another one from within the call.
    for (const auto& feature : std::vector(behaviour_->features)) {
        if (open_) feature->loggedIn(*this);
    }
    return true;
}

void LocalService::Connection::receiveOnStream(int8_t stream, int8_t operation, const Bytes& payload) {
    std::optional<Bytes> inflated;
    // Operations 11 and 12 carry gzip data, 1 and 2 plain XML. A payload that does not inflate is
    // ignored here, yet handleFrame() still acknowledges it.
    if (operation == 11 || operation == 12) {
        inflated = gzipInflate(payload);
        if (!inflated) return;
    } else if (operation != 1 && operation != 2) {
        return;  // a ping, or nothing a stream carries
    }
    auto& parser = parsers_[stream];
    if (!parser) {
        parser = XmppXMLParser::initWithDelegate(sink_);
        if (!parser) return;
        // Payloads are pieces of one long document, so the parser needs an opening root element
        // before the first of them.
        parser->parseData(kStreamHeader);
    }
    parser->parseData(inflated ? *inflated : payload);
    auto found = std::move(sink_->found);
    // A moved-from vector has no guaranteed content, so it is emptied before the next parse.
    sink_->found.clear();
    if (sink_->failed) {
        // A broken stream document ends that stream's document; the next payload starts anew.
        parsers_.erase(stream);
        sink_->failed = false;
    }
    // Stanzas completed before a parse failure are still handled.
    for (auto& element : found) {
        stanzas_.push_back({stream, element});
        const std::string* type = element->attributes().find("type");
        // Only get and set requests are answered; iq results and errors go to the features like
        // any other stanza.
        if (element->name() == "iq" && type && (*type == "get" || *type == "set")) {
            answerIq(stream, *element);
            continue;
        }
        for (const auto& feature : std::vector(behaviour_->features)) {
            if (open_) feature->received(*this, stream, *element);
        }
    }
}

void LocalService::Connection::answerIq(int8_t stream, const ZRStanza& iq) {
    auto child = iq.firstChild();
    const std::string* id = iq.attributes().find("id");
    // Without an id the app could not match an answer, and without a child there is nothing to
    // answer.
    if (!child || !id) return;
    std::optional<IqReply> played;
    for (const auto& feature : behaviour_->features) {
        // The first feature to give a reply wins. Scripted replies are consulted only when none
        // does, and an unknown child ends in the "not implemented" error.
        if ((played = feature->answerIq(*this, stream, *child))) break;
    }
    IqReply reply{IqReply::Kind::error, std::string(kNotImplemented)};
    if (played) {
        reply = std::move(*played);
    } else if (auto scripted = behaviour_->iqReplies.find(child->name()); scripted != behaviour_->iqReplies.end()) {
        reply = scripted->second;
    }
    if (reply.kind == IqReply::Kind::silence) return;
    const bool error = reply.kind == IqReply::Kind::error;
    std::string answer = "<iq";
    appendXmlAttribute(answer, "type", error ? "error" : "result");
    appendXmlAttribute(answer, "id", *id);
    if (reply.from) appendXmlAttribute(answer, "from", *reply.from);
    // The request's sender becomes the answer's addressee.
    if (const std::string* from = iq.attributes().find("from"); from && !from->empty()) {
        appendXmlAttribute(answer, "to", *from);
    }
    answer += '>';
    // An error without a body gets the default one, while an empty result stays empty. The body
    // goes in as raw XML, so it must already be well formed.
    answer += error && reply.body.empty() ? std::string(kNotImplemented) : reply.body;
    answer += "</iq>";
    sendStanza(stream, answer);
}

void LocalService::Connection::invoke(int16_t callType, std::span<const uint8_t> payload) {
    if (auto frame = QvrnFrame::dataForMessage(QvrnFrame::kInvocation, callType, nextInvocationId_++, payload)) {
        sendRaw(std::move(*frame));
    }
}

void LocalService::Connection::sendRaw(Bytes bytes) {
    if (!open_) return;
    writes_.push_back(std::move(bytes));
    scheduleWrite();
}

void LocalService::Connection::scheduleWrite() {
    // A running write calls writeNext() itself when it ends, so frames queued meanwhile need no
    // post of their own.
    if (writeInProgress_ || writeScheduled_) return;
    writeScheduled_ = true;
    // The answers to one read (a batch of reports, each acknowledged) are all queued by the time
    // this runs.
    asio::post(stream_.get_executor(), [self = shared_from_this()] {
        self->writeScheduled_ = false;
        self->writeNext();
    });
}

void LocalService::Connection::writeNext() {
    if (!open_ || !secured_ || writeInProgress_ || writes_.empty()) return;
    std::size_t take = writes_.size();
    if (stalled_) {
        if (writesTaken_ >= writesAllowed_) return;
        // Once stalled, only frames queued before the stall may leave: with 5 allowed and 3 taken,
        // at most 2 are joined here.
        take = std::min<uint64_t>(take, writesAllowed_ - writesTaken_);
    }
    // Frames are joined in order while they fit one record; a larger first frame goes alone.
    writing_ = std::move(writes_.front());
    writes_.pop_front();
    std::size_t taken = 1;
    // The count is tested first, which keeps front() from being called on an empty queue.
    while (taken < take && writing_.size() + writes_.front().size() <= kMaxJoinedWrite) {
        writing_.insert(writing_.end(), writes_.front().begin(), writes_.front().end());
        writes_.pop_front();
        ++taken;
    }
    // Counts frames, not writes, to match the limit that stall() sets.
    writesTaken_ += taken;
    writeInProgress_ = true;
    // writing_ has to stay unchanged until the handler runs, because the write refers to its
    // memory; writeInProgress_ sees to that.
    asio::async_write(stream_, asio::buffer(writing_), [self = shared_from_this()](const error_code& error, std::size_t) {
        self->writeInProgress_ = false;
        if (!self->open_) return;
        if (error) return self->close();
        self->writing_.clear();
        self->writeNext();
    });
}

void LocalService::Connection::sendStanza(int8_t stream, std::string_view xml, bool compressed) {
    if (!compressed) return invoke(streamCallType(stream, 2), bytesOf(xml));
    // Compressed stanzas use operation 12 in place of 2. If packing fails nothing is sent.
    if (auto packed = gzipDeflate(bytesOf(xml))) invoke(streamCallType(stream, 12), *packed);
}

void LocalService::Connection::declareReady(int8_t stream, const std::optional<std::string>& jid) {
    std::string element = "<connection";
    appendXmlAttribute(element, "state", "ready");
    if (jid) appendXmlAttribute(element, "jid", *jid);
    element += "/>";
    sendStanza(stream, element);
}

void LocalService::Connection::pushConfiguration(std::string_view module, std::string_view tag,
                                                 std::string_view body) {
    auto packed = gzipDeflate(bytesOf(body));
    // Each name's length must fit its two-byte field; otherwise nothing is sent.
    if (!packed || module.size() > 0xFFFF || tag.size() > 0xFFFF) return;
    Bytes payload;
    for (std::string_view part : {module, tag}) {
        // High byte first: module "ab" is written as 00 02 61 62. The packed body follows the tag
        // without a length and runs to the end.
        payload.push_back(static_cast<uint8_t>(part.size() >> 8));
        payload.push_back(static_cast<uint8_t>(part.size() & 0xFF));
        payload.insert(payload.end(), part.begin(), part.end());
    }
    payload.insert(payload.end(), packed->begin(), packed->end());
    invoke(kConfigurationCallType, payload);
}

void LocalService::Connection::redirect(std::string_view text) { invoke(kRedirectCallType, bytesOf(text)); }

void LocalService::Connection::sendServerMessage(std::string_view text) {
    invoke(kServerMessageCallType, bytesOf(text));
}

void LocalService::Connection::sendStop() { invoke(kStopCallType); }

void LocalService::Connection::sendFailure(std::string_view reason) {
    // The reason becomes an element name without escaping, so it must be a valid one.
    sendStanza(0, "<failure><" + std::string(reason) + "/></failure>");
}

void LocalService::Connection::drop() { close(); }

void LocalService::Connection::stall() {
    if (stalled_) return;
    stalled_ = true;
    // With 3 frames taken and 2 waiting the limit is 5; later frames are queued but never written.
    // A second call returns early and cannot raise the limit.
    writesAllowed_ = writesTaken_ + writes_.size();
}

void LocalService::Connection::sendPartialFrame(int16_t callType, std::span<const uint8_t> payload,
                                                std::size_t count) {
    auto frame = QvrnFrame::dataForMessage(QvrnFrame::kInvocation, callType, nextInvocationId_++, payload);
    if (!frame) return;
    // A count beyond the frame's size sends it whole.
    frame->resize(std::min(count, frame->size()));
    sendRaw(std::move(*frame));
    // Stalling after the frame is queued counts it among those allowed out, and nothing can follow
    // to complete it.
    stall();
}

void LocalService::Connection::sendMalformedHeader() {
    QvrnFrameHeader header{QvrnFrame::kInvocation, 2, nextInvocationId_++, 0};
    Bytes bytes(QvrnFrame::kHeaderSize);
    QvrnFrame::writeHeader(header, bytes.data());
    // Overwritten after writeHeader() has filled the header, so that it cannot undo these bytes.
    // No payload follows.
    bytes[11] = 0x7F;
    bytes[12] = bytes[13] = bytes[14] = 0xFF;
    sendRaw(std::move(bytes));
}

void LocalService::Connection::close() {
    if (!open_) return;
    // Cleared first, so a repeated close does nothing and handlers of aborted operations return
    // early. Frames still queued are lost, and the socket closes without a TLS goodbye.
    open_ = false;
    error_code ignored;
    stream_.lowest_layer().close(ignored);
}

}  // namespace qv
