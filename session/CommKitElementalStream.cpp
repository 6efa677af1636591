/*
 * Carries XML stanzas in both directions for one stream of a shared connection. Outgoing text
 * becomes bytes that are either queued or, once the stream is online, possibly gzipped and passed
 * to the host under a 16-bit call type. Incoming bytes go through a parser created on demand,
 * whose callbacks come back here and fan out by element name to weakly held handlers. The online
 * flag decides between queueing and sending, so streamReady must run before anything leaves. Fatal
 * parse events discard the parser, and the next payload starts a fresh one.
 */
#include "session/CommKitElementalStream.h"

#include <algorithm>

#include "foundation/Gzip.h"
#include "foundation/TextConversions.h"
#include "session/XmppMultiplexedInitHandler.h"
#include "session/XmppStreamIqHandler.h"

namespace qv {

namespace {

// Global operations of the service; a stream never sends them.
constexpr int8_t kGlobalRedirect = -100;
constexpr int8_t kGlobalRelayGeography = -101;

// The view borrows the bytes without copying, so it is valid only while the span's memory is.
std::string_view asText(std::span<const uint8_t> data) {
    return {reinterpret_cast<const char*>(data.data()), data.size()};
}

}  // namespace

std::shared_ptr<CommKitElementalStream> CommKitElementalStream::initWithMultiplexor(
    std::weak_ptr<CommKitStreamHost> multiplexor, int8_t index, std::shared_ptr<ZRAccountProtocol> account,
    platform::Runtime& runtime, std::shared_ptr<XmppIqIdSource> ids) {
    auto stream = std::make_shared<CommKitElementalStream>(ConstructionKey{}, std::move(multiplexor), index,
                                                           std::move(account), runtime);
    // A separate step because shared_from_this works only once a shared_ptr owns the object;
    // calling it in the constructor would throw.
    stream->setUpHandlers(ids);
    return stream;
}

CommKitElementalStream::CommKitElementalStream(ConstructionKey, std::weak_ptr<CommKitStreamHost> multiplexor,
                                               int8_t index, std::shared_ptr<ZRAccountProtocol> account,
                                               platform::Runtime& runtime)
    : runtime_(runtime), streamIndex_(index), multiplexor_(std::move(multiplexor)), account_(std::move(account)) {}

CommKitElementalStream::~CommKitElementalStream() {
    // During destruction willReconnect resolves to this class's version, which returns true, so
    // this call drops the parser without telling delegates about a half-destroyed stream.
    closeStream();
    // Writes still held back will never go out.
    for (auto& write : pendingWrites_) report(write.takeCompletion(), StreamWriteOutcome::dropped);
}

void CommKitElementalStream::setUpHandlers(const std::shared_ptr<XmppIqIdSource>& ids) {
    iqHandler_ = XmppStreamIqHandler::initWithStream(shared_from_this(), runtime_.clock, ids);
    initHandler_ = XmppMultiplexedInitHandler::initWithStream(shared_from_this());
}

bool CommKitElementalStream::connect() {
    // The base isReconnecting returns true, so refusal happens only in a subclass that overrides
    // it.
    if (open_ && !isReconnecting()) return false;
    overrideJID(std::nullopt);
    // Opening does not bring the stream online: writes are still held until streamReady.
    open_ = true;
    return true;
}

void CommKitElementalStream::close() { closeStream(); }

void CommKitElementalStream::closeStream() {
    parser_.reset();
    // Neither flag changes here, and held writes stay queued. With the base willReconnect nobody
    // is told; a subclass must return false for the notice to go out.
    if (!open_ && !willReconnect()) tellDelegates(&CommKitElementalStreamConnectivityDelegate::onStreamDisconnected);
}

// --- Writing ---

void CommKitElementalStream::writeStanza(const ZRStanza& stanza, int8_t operation, StreamWriteCompletion completion) {
    writeXML(stanza.description(), operation, std::move(completion));
}

void CommKitElementalStream::writeXML(std::string_view text, int8_t operation, StreamWriteCompletion completion,
                                      std::string requestId) {
    // The service reads UTF-8; a text that is not cannot be sent as it is.
    if (!isValidUtf8(text)) {
        // Checked before queueing, so malformed text never takes up room among the held writes.
        report(std::move(completion), StreamWriteOutcome::dropped);
        return;
    }
    sendPhysicalData(bytesOf(text), operation, std::move(completion), std::move(requestId));
}

void CommKitElementalStream::sendPhysicalData(Bytes data, int8_t operation, StreamWriteCompletion completion,
                                              std::string requestId) {
    // This test must precede compression, which adds 10 to the code: stanza codes 1 and 2 become
    // 11 and 12, so a compressed write never collides with the discarded 10.
    if (operation == kOperationIqAnswer || operation == kGlobalRedirect || operation == kGlobalRelayGeography) {
        report(std::move(completion), StreamWriteOutcome::dropped);
        return;
    }
    // Held writes keep their plain bytes and original code. They pass through this method again
    // when flushed, so compression and its code change are applied once, at sending time.
    if (!online_) {
        holdBack(std::move(data), operation, std::move(completion), std::move(requestId));
        return;
    }
    if ((operation == kOperationStanza || operation == kOperationStanzaWrite) && data.size() > kCompressionThreshold) {
        // A payload of 2048 bytes goes plain and one of 2049 is tried. If gzip fails or saves
        // nothing, the original bytes and code are sent unchanged.
        if (auto compressed = gzipDeflate(data); compressed && compressed->size() < data.size()) {
            data = std::move(*compressed);
            operation = static_cast<int8_t>(operation + kOperationCompressedOffset);
        }
    }
    transmit(std::move(data), operation, std::move(completion));
}

void CommKitElementalStream::transmit(Bytes data, int8_t operation, StreamWriteCompletion completion) {
    // The lock keeps the host alive for the call. If the host is gone or refuses, the write is
    // reported as dropped and is not queued again.
    auto host = multiplexor_.lock();
    const bool sent = host && host->invoke(callType(streamIndex_, operation), data);
    report(std::move(completion), sent ? StreamWriteOutcome::sent : StreamWriteOutcome::dropped);
}

void CommKitElementalStream::holdBack(Bytes data, int8_t operation, StreamWriteCompletion completion,
                                      std::string requestId) {
    // A write of exactly 16 MiB is still accepted; it then pushes out everything older that has
    // any bytes.
    if (data.size() > kMaxPendingBytes) {
        // Holding it would push out everything held before it, and still break the bound.
        ++droppedPendingWrites_;
        report(std::move(completion), StreamWriteOutcome::dropped);
        return;
    }
    // pendingBytes_ must equal the sum of the queued sizes, so each path that adds or removes a
    // write adjusts it.
    pendingBytes_ += data.size();
    pendingWrites_.emplace_back(std::move(data), operation, std::move(requestId), std::move(completion));
    // Drop from the front until within bounds; the write just made always fits.
    while (pendingWrites_.size() > 1 &&
           (pendingWrites_.size() > kMaxPendingWrites || pendingBytes_ > kMaxPendingBytes)) {
        // Moved out before the pop, since its size and completion are still needed. For example,
        // 10 MiB held plus a new 7 MiB makes 17, so the 10 goes and 7 remains.
        QueuedDataWrite dropped = std::move(pendingWrites_.front());
        pendingWrites_.pop_front();
        pendingBytes_ -= dropped.data().size();
        ++droppedPendingWrites_;
        report(dropped.takeCompletion(), StreamWriteOutcome::dropped);
    }
}

void CommKitElementalStream::report(StreamWriteCompletion completion, StreamWriteOutcome outcome) {
    if (!completion) return;
    // The task captures no pointer to the stream, so a completion still runs if the stream is
    // destroyed first.
    runtime_.mainQueue.async([completion = std::move(completion), outcome] { completion(outcome); });
}

bool CommKitElementalStream::dropPendingWrite(std::string_view requestId) {
    // Writes without a request carry an empty id, so searching for one would remove an unrelated
    // write.
    if (requestId.empty()) return false;
    const auto found = std::find_if(pendingWrites_.begin(), pendingWrites_.end(),
                                    [&](const QueuedDataWrite& write) { return write.requestId() == requestId; });
    if (found == pendingWrites_.end()) return false;
    // The size is read before erase invalidates the iterator. This removal is not counted in
    // droppedPendingWrites_.
    pendingBytes_ -= found->data().size();
    pendingWrites_.erase(found);
    return true;
}

void CommKitElementalStream::flushPendedDataWrites() {
    std::deque<QueuedDataWrite> writes;
    // The queue is emptied first because sendPhysicalData may hold writes again if the stream is
    // not online. They then land in a fresh queue in the same order, and holdBack counts their
    // bytes from zero.
    writes.swap(pendingWrites_);
    pendingBytes_ = 0;
    for (auto& write : writes) {
        const int8_t operation = write.operation();
        std::string requestId = write.requestId();
        sendPhysicalData(write.takeData(), operation, write.takeCompletion(), std::move(requestId));
    }
}

int16_t CommKitElementalStream::callType(int8_t index, int8_t operation) {
    // Going through uint8_t stops a negative value's sign bits from spilling into the other byte.
    // Index -2 with code 1 gives 0xFE01, which is -511 as a signed result; index 3 with code 12
    // gives 0x030C, or 780.
    return static_cast<int16_t>((static_cast<uint16_t>(static_cast<uint8_t>(index)) << 8) |
                                static_cast<uint8_t>(operation));
}

// --- Receiving ---

std::string_view CommKitElementalStream::streamHeader() {
    // The root element is left open on purpose, so that later payloads parse as its children
    // within one document.
    static const std::string header =
        "<?xml version='1.0'?><stream:stream xmlns='jabber:client' "
        "xmlns:stream='http://etherx.jabber.org/streams' version='1.0'>";
    return header;
}

void CommKitElementalStream::received(int8_t, std::span<const uint8_t> data) {
    // A handler may release this stream while its stanza is being handled.
    const auto keepAlive = shared_from_this();
    if (!parser_) {
        // The parser gets only a weak reference, because the stream owns the parser and a strong
        // one would form a cycle.
        parser_ = XmppXMLParser::initWithDelegate(std::weak_ptr<XMLParserDelegate>(keepAlive));
        if (!parser_) return;
        parser_->parseData(streamHeader());
    }
    // The header may already have broken the document (it cannot, but a handler may drop it).
    if (auto parser = parser_) parser->parseData(asText(data));
}

void CommKitElementalStream::process(std::span<const uint8_t> data) {
    // The local copy keeps the parser alive while it runs, since its own callbacks may reset
    // parser_. Unlike received, this does not hold the stream itself.
    if (auto parser = parser_) parser->parseData(asText(data));
}

void CommKitElementalStream::onStanza(std::shared_ptr<ZRStanza> stanza) {
    if (!stanza || stanza->name().empty()) return;
    const auto found = stanzaHandlers_.find(stanza->name());
    // A stanza whose name has no registered handler is ignored silently.
    if (found == stanzaHandlers_.end()) return;
    // Copies: a handler may register others, or release itself, while handling.
    const auto h1 = found->second.h1();
    const auto h2 = found->second.h2();
    // Each handler is locked just before its turn, so if the first one releases the second, the
    // second is skipped.
    if (auto handler = h1.lock()) handler->handleStanza(stanza);
    if (auto handler = h2.lock()) handler->handleStanza(stanza);
}

void CommKitElementalStream::onFailure() {
    // The service's document is over: the next payload starts a new one.
    parser_.reset();
    handleFatalError(std::string("Stream error"));
}

void CommKitElementalStream::onParseError(std::string) {
    // A broken parser takes no more data; the next payload starts a new document.
    parser_.reset();
    handleFatalError(std::nullopt);
}

void CommKitElementalStream::handleFatalError(const std::optional<std::string>& reason) {
    // Stored before closing, so a delegate told of the disconnection can already read the reason.
    failureReason_ = reason ? *reason : std::string("XML fatal error");
    close();
}

// --- State ---

void CommKitElementalStream::streamReady() {
    open_ = true;
    // Must be set before the flush, or every write would be held again. Flushing before telling
    // delegates keeps older writes ahead of those the delegates make.
    online_ = true;
    if (!pendingWrites_.empty()) flushPendedDataWrites();
    tellDelegates(&CommKitElementalStreamConnectivityDelegate::onStreamReady);
}

void CommKitElementalStream::streamBeingReconnected() {
    open_ = false;
    // Held writes survive a reconnection and go out at the next streamReady.
    online_ = false;
    tellDelegates(&CommKitElementalStreamConnectivityDelegate::onStreamReconnected);
}

// Only sending stops: the stream still counts as open, and delegates are not told.
void CommKitElementalStream::streamDisconnected() { online_ = false; }

void CommKitElementalStream::connectionHadBeenClosed() {
    streamBeingReconnected();
    // A new connection begins a new document, so a partly read stanza must not carry over.
    parser_.reset();
}

void CommKitElementalStream::overrideJID(const std::optional<XmppJid>& jid) {
    if (jid && !jid->raw().empty()) {
        jid_ = *jid;
    } else if (account_) {
        jid_ = XmppJid(account_->accountUsername());
    } else {
        jid_.reset();
    }
}

// --- Handlers and delegates ---

void CommKitElementalStream::addStanzaHandler(std::weak_ptr<CommKitElementalStreamStanzaDelegate> handler,
                                              const std::string& name) {
    // Indexing creates an empty holder the first time a name is seen.
    stanzaHandlers_[name].add(std::move(handler));
}

void CommKitElementalStream::addStanzaHandlerForNames(
    const std::weak_ptr<CommKitElementalStreamStanzaDelegate>& handler, std::initializer_list<std::string_view> names) {
    for (const auto name : names) addStanzaHandler(handler, std::string(name));
}

const StreamStanzaHandlerWeakHolder* CommKitElementalStream::stanzaHandlers(const std::string& name) const {
    const auto found = stanzaHandlers_.find(name);
    // The pointer stays valid when other names are added, as unordered_map does not move its
    // elements on rehashing.
    return found == stanzaHandlers_.end() ? nullptr : &found->second;
}

void CommKitElementalStream::addConnectivityDelegate(
    const std::weak_ptr<CommKitElementalStreamConnectivityDelegate>& delegate) {
    const auto live = delegate.lock();
    if (!live) return;
    // Expired entries are pruned on each addition, which keeps the list from growing with dead
    // delegates.
    std::erase_if(connectivityDelegates_, [](const auto& weak) { return weak.expired(); });
    const bool known = std::any_of(connectivityDelegates_.begin(), connectivityDelegates_.end(),
                                   [&](const auto& weak) { return weak.lock() == live; });
    // Identity is compared by object, so adding the same delegate twice still gets it told once
    // per event.
    if (!known) connectivityDelegates_.push_back(delegate);
}

void CommKitElementalStream::removeConnectivityDelegate(
    const std::shared_ptr<CommKitElementalStreamConnectivityDelegate>& delegate) {
    if (!delegate) return;
    std::erase_if(connectivityDelegates_,
                  [&](const auto& weak) { return weak.expired() || weak.lock() == delegate; });
}

void CommKitElementalStream::tellDelegates(
    void (CommKitElementalStreamConnectivityDelegate::*callback)(CommKitElementalStream&)) {
    if (connectivityDelegates_.empty()) return;
    // A copy: delegates may add or remove delegates while being told.
    const auto delegates = connectivityDelegates_;
    // A delegate removed during the round is still told if it is alive, and one added during it
    // waits for the next event.
    for (const auto& weak : delegates) {
        if (auto delegate = weak.lock()) ((*delegate).*callback)(*this);
    }
}

std::optional<boost::asio::ip::tcp::endpoint> CommKitElementalStream::localAddress() const {
    // The address is that of the shared connection, so it is the same for streams on one host and
    // absent once the host is gone.
    if (auto host = multiplexor_.lock()) return host->localAddress();
    return std::nullopt;
}

std::optional<boost::asio::ip::tcp::endpoint> CommKitElementalStream::remoteAddress() const {
    if (auto host = multiplexor_.lock()) return host->remoteAddress();
    return std::nullopt;
}

}  // namespace qv
