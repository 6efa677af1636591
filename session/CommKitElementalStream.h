#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include <boost/asio/ip/tcp.hpp>

#include "platform/Bytes.h"
#include "platform/Runtime.h"
#include "session/CommKitElementalStreamConnectivityDelegate.h"
#include "session/CommKitElementalStreamStanzaDelegate.h"
#include "session/CommKitStreamHost.h"
#include "session/QueuedDataWrite.h"
#include "session/StreamStanzaHandlerWeakHolder.h"
#include "session/XmppIqIdSource.h"
#include "session/XmppJid.h"
#include "session/XmppStreamInitConnectivityDelegate.h"
#include "session/XmppXMLParser.h"
#include "session/ZRAccountProtocol.h"
#include "session/ZRStanza.h"

namespace qv {

class XmppMultiplexedInitHandler;
class XmppStreamIqHandler;

// One XML stanza stream multiplexed on the service connection, identified by a signed 8-bit
// index (negative for single-feature streams). Writes stanzas as frame payloads with an
// operation code, gzips large ones, holds writes back until the service declares the stream
// ready, parses incoming payloads and hands each stanza to the handlers of its element name.
// Main queue only. Owns its pending writes, its parser, its IQ layer and its init handler;
// holds its host (the multiplexor), its stanza handlers and its connectivity delegates weakly.
class CommKitElementalStream : public XMLParserDelegate,
                               public XmppStreamInitConnectivityDelegate,
                               public std::enable_shared_from_this<CommKitElementalStream> {
public:
    // Bounds of the writes held back while not online. When one more write would pass either,
    // the oldest held writes are dropped; a single write larger than the byte bound is refused
    // and nothing held is dropped for it. Every dropped or refused write is reported to its
    // writer's completion.
    static constexpr std::size_t kMaxPendingWrites = 1024;
    static constexpr std::size_t kMaxPendingBytes = 16 * 1024 * 1024;
    // Stanza payloads longer than this are offered to gzip.
    static constexpr std::size_t kCompressionThreshold = 2048;

    // Operation codes (the low byte of the call type).
    static constexpr int8_t kOperationStanza = 1;
    static constexpr int8_t kOperationStanzaWrite = 2;  // what every stanza writer uses
    static constexpr int8_t kOperationCompressedOffset = 10;
    static constexpr int8_t kOperationIqAnswer = 10;  // never transmitted

    // A stream with its IQ layer and init handler. `account` may be null (elemental streams).
    // `runtime` gives the IQ layer its clock; `ids` is the process's IQ id counter.
    static std::shared_ptr<CommKitElementalStream> initWithMultiplexor(
        std::weak_ptr<CommKitStreamHost> multiplexor, int8_t index, std::shared_ptr<ZRAccountProtocol> account,
        platform::Runtime& runtime, std::shared_ptr<XmppIqIdSource> ids = XmppIqIdSource::shared());

    struct ConstructionKey {
        explicit ConstructionKey() = default;
    };
    CommKitElementalStream(ConstructionKey, std::weak_ptr<CommKitStreamHost> multiplexor, int8_t index,
                           std::shared_ptr<ZRAccountProtocol> account, platform::Runtime& runtime);
    ~CommKitElementalStream() override;
    CommKitElementalStream(const CommKitElementalStream&) = delete;
    CommKitElementalStream& operator=(const CommKitElementalStream&) = delete;

    void updateAccount(std::shared_ptr<ZRAccountProtocol> account) { account_ = std::move(account); }

    // False, changing nothing, when already open and not reconnecting; otherwise resets the
    // address to the account's, opens the stream and gives true.
    virtual bool connect();
    // Drops the parser; tells the connectivity delegates `onStreamDisconnected` when the stream
    // is neither open nor going to reconnect.
    virtual void close();

    // Every write may be given a completion, told once, on the main queue after the call has
    // returned, whether the write was handed to the connection or dropped.
    void writeStanza(const ZRStanza& stanza, int8_t operation, StreamWriteCompletion completion = {});
    // Text that is not well-formed UTF-8 is dropped.
    void writeXML(std::string_view text, int8_t operation, StreamWriteCompletion completion = {},
                  std::string requestId = {});
    // Sends, or holds back while not online. Operation 10 and the global codes -100 and -101
    // are discarded (reported as dropped). `requestId` marks the write of an IQ request (see
    // `dropPendingWrite`).
    void sendPhysicalData(Bytes data, int8_t operation, StreamWriteCompletion completion = {},
                          std::string requestId = {});
    // Takes back a held-back write of the IQ request `requestId`, without telling its
    // completion (the writer asked); false when none is held.
    bool dropPendingWrite(std::string_view requestId);
    // Sends every held-back write, in order, each with its own code.
    void flushPendedDataWrites();
    const std::deque<QueuedDataWrite>& pendingWrites() const { return pendingWrites_; }
    // Writes dropped at the bounds since the stream was made: held-back writes pushed out, and
    // writes too large to hold.
    uint64_t droppedPendingWrites() const { return droppedPendingWrites_; }

    // A payload for this stream from the multiplexor, already inflated; the operation is not
    // used. Parsed in place: the bytes need to live only for the call.
    void received(int8_t operation, std::span<const uint8_t> data);
    // Feeds the current parser, if there is one, without creating one.
    void process(std::span<const uint8_t> data);

    // State changes from the init handler and the multiplexor.
    void streamReady() override;
    void streamBeingReconnected() override;
    void streamDisconnected() override;
    void connectionHadBeenClosed();

    bool isReady() const { return online_; }
    bool isOpen() const { return open_; }
    virtual bool willReconnect() const { return true; }
    virtual bool isReconnecting() const { return true; }

    // Stores the reason ("XML fatal error" when none) and closes the stream.
    virtual void handleFatalError(const std::optional<std::string>& reason);
    // An address with a non-empty text becomes the stream's address; otherwise the account's
    // user name does (none without an account).
    void overrideJID(const std::optional<XmppJid>& jid);

    // XMLParserDelegate: stanzas go to their handlers; the end of the root element is a fatal
    // error "Stream error"; broken XML is a fatal error "XML fatal error".
    void onStanza(std::shared_ptr<ZRStanza> stanza) override;
    void onFailure() override;
    void onParseError(std::string reason) override;

    // The first handler of a name takes `h1`; each later one takes `h2`.
    void addStanzaHandler(std::weak_ptr<CommKitElementalStreamStanzaDelegate> handler, const std::string& name);
    void addStanzaHandlerForNames(const std::weak_ptr<CommKitElementalStreamStanzaDelegate>& handler,
                                  std::initializer_list<std::string_view> names);
    // The holder for `name`, or null.
    const StreamStanzaHandlerWeakHolder* stanzaHandlers(const std::string& name) const;

    void addConnectivityDelegate(const std::weak_ptr<CommKitElementalStreamConnectivityDelegate>& delegate);
    void removeConnectivityDelegate(const std::shared_ptr<CommKitElementalStreamConnectivityDelegate>& delegate);

    std::optional<boost::asio::ip::tcp::endpoint> localAddress() const;
    std::optional<boost::asio::ip::tcp::endpoint> remoteAddress() const;

    int8_t streamIndex() const { return streamIndex_; }
    std::shared_ptr<CommKitStreamHost> multiplexor() const { return multiplexor_.lock(); }
    const std::shared_ptr<ZRAccountProtocol>& account() const { return account_; }
    const std::optional<XmppJid>& jid() const { return jid_; }
    const std::optional<std::string>& failureReason() const { return failureReason_; }
    void setFailureReason(std::optional<std::string> reason) { failureReason_ = std::move(reason); }
    const std::shared_ptr<XmppStreamIqHandler>& iqHandler() const { return iqHandler_; }
    const std::shared_ptr<XmppMultiplexedInitHandler>& initHandler() const { return initHandler_; }
    bool hasParser() const { return parser_ != nullptr; }

    // The call type of `operation` on stream `index`: index in the high byte, code in the low.
    static int16_t callType(int8_t index, int8_t operation);
    // The fixed stream header fed to every new parser before the service's payloads.
    static std::string_view streamHeader();

protected:
    // Builds the IQ layer and the init handler; called once by the factories.
    void setUpHandlers(const std::shared_ptr<XmppIqIdSource>& ids);
    // `close` without virtual dispatch, for destructors.
    void closeStream();
    void tellDelegates(void (CommKitElementalStreamConnectivityDelegate::*callback)(CommKitElementalStream&));

private:
    void transmit(Bytes data, int8_t operation, StreamWriteCompletion completion);
    void holdBack(Bytes data, int8_t operation, StreamWriteCompletion completion, std::string requestId);
    // Tells `completion` of `outcome` on the main queue, after the current call.
    void report(StreamWriteCompletion completion, StreamWriteOutcome outcome);

    platform::Runtime& runtime_;
    std::deque<QueuedDataWrite> pendingWrites_;
    std::size_t pendingBytes_ = 0;
    uint64_t droppedPendingWrites_ = 0;
    std::shared_ptr<XmppXMLParser> parser_;
    std::shared_ptr<XmppMultiplexedInitHandler> initHandler_;
    std::unordered_map<std::string, StreamStanzaHandlerWeakHolder> stanzaHandlers_;
    std::vector<std::weak_ptr<CommKitElementalStreamConnectivityDelegate>> connectivityDelegates_;
    bool open_ = false;
    bool online_ = false;
    int8_t streamIndex_;
    std::weak_ptr<CommKitStreamHost> multiplexor_;
    std::shared_ptr<ZRAccountProtocol> account_;
    std::optional<XmppJid> jid_;
    std::optional<std::string> failureReason_;
    std::shared_ptr<XmppStreamIqHandler> iqHandler_;
};

}  // namespace qv
