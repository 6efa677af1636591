#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "platform/Clock.h"
#include "session/CommKitElementalStreamStanzaDelegate.h"
#include "session/XmppIqIdSource.h"
#include "session/XmppStreamHandler.h"
#include "session/XmppStreamIqHandlerDelegate.h"
#include "session/ZRStanza.h"

namespace qv {

// Called with the first child of a "result" answer (null when the answer is empty).
using XmppIqSuccessBlock = std::function<void(const std::shared_ptr<ZRStanza>&)>;
// Called with the whole "error" answer (or an answer of no known type), or null when the request
// timed out or was dropped.
using XmppIqFailureBlock = std::function<void(const std::shared_ptr<ZRStanza>&)>;

// One request waiting for its answer.
struct XmppPendingInvocation {
    XmppIqSuccessBlock success;
    XmppIqFailureBlock failure;
    std::string iqId;
    platform::Clock::TimePoint time;  // when the request was written
    uint64_t sequence = 0;            // order of writing within this IQ layer

    static XmppPendingInvocation invocationWithIq(std::string iqId, XmppIqSuccessBlock success,
                                                  XmppIqFailureBlock failure, platform::Clock::TimePoint now) {
        return {std::move(success), std::move(failure), std::move(iqId), now, 0};
    }
};

// The IQ layer of one stream: writes "get" and "set" requests with fresh ids and keeps their
// callbacks until the answer comes or the request times out (100 seconds, swept every 50 from
// the first request; the sweep wakes only at the first of its ticks at which a waiting request
// has waited 100 seconds, since the ticks before it, and all of them while nothing waits, would
// find nothing to fail);
// routes incoming "get" and "set" requests to the receiver registered for their type,
// namespace and element name. Main queue only. Owned by its stream (held weakly here); holds
// its receivers weakly and its pending callbacks strongly; its sweep timer ends with it.
class XmppStreamIqHandler : public XmppStreamHandler,
                            public CommKitElementalStreamStanzaDelegate,
                            public std::enable_shared_from_this<XmppStreamIqHandler> {
public:
    static constexpr platform::Clock::Duration kRequestTimeout = std::chrono::seconds(100);
    static constexpr platform::Clock::Duration kCleanupInterval = std::chrono::seconds(50);
    // Requests waiting at once. One more fails the oldest waiting request at once (failure
    // callback with null) and takes its write back when it is still held by the stream.
    static constexpr std::size_t kMaxPendingQueries = 1024;
    // Receivers ask for this fixed text in place of an absent namespace.
    static constexpr std::string_view kNoNamespace = "(null)";

    // Registers itself on `stream` for "iq".
    static std::shared_ptr<XmppStreamIqHandler> initWithStream(const std::shared_ptr<CommKitElementalStream>& stream,
                                                               platform::Clock& clock,
                                                               std::shared_ptr<XmppIqIdSource> ids);

    XmppStreamIqHandler(std::weak_ptr<CommKitElementalStream> stream, platform::Clock& clock,
                        std::shared_ptr<XmppIqIdSource> ids);

    // Sends a request of `type` with the XML `body`, to `to` when given. Attribute values are
    // escaped here; the body is written as it is.
    void writeIqWithType(std::string_view type, const std::optional<std::string>& to, std::string_view body,
                         XmppIqSuccessBlock success, XmppIqFailureBlock failure);
    void writeIqWithTypeBody(std::string_view type, std::string_view body, XmppIqSuccessBlock success,
                             XmppIqFailureBlock failure);
    void writeIqWithTypeBodyStanza(std::string_view type, const ZRStanza& body, XmppIqSuccessBlock success,
                                   XmppIqFailureBlock failure);

    // Registers `receiver` for incoming requests; a later registration under the same key
    // replaces it. `uri` none matches requests whose child has no namespace.
    void setHandler(std::weak_ptr<XmppStreamIqHandlerDelegate> receiver, std::string_view type,
                    const std::optional<std::string>& uri, std::string_view tag);

    // An "iq" element from the stream: answers go to their pending request, requests to their
    // receiver; an answer without "id" is a fatal error of the stream.
    void handleStanza(const std::shared_ptr<ZRStanza>& stanza) override;
    void handleGetSetIq(const ZRStanza& iq);
    // Writes an answer of `responseType` ("result" or "error") to `iq`, unless it asked for none.
    void respondToIq(const ZRStanza& iq, std::string_view responseType, const std::optional<std::string>& body);
    // Fails every request waiting 100 seconds or more.
    void cleanupPendingQueries();
    // When the sweep next runs, none while no request waits.
    std::optional<platform::Clock::TimePoint> nextCleanup() const;

    // The stream dropped the write of request `iqId` (refused it, or held it back and dropped
    // it at its bound): the request fails.
    void pendingWriteDropped(const std::string& iqId);

    const std::unordered_map<std::string, XmppPendingInvocation>& pendingQueries() const { return pendingQueries_; }

    // The key of a receiver: type, namespace (or `kNoNamespace`) and tag joined by ":".
    static std::string keyFor(std::string_view type, const std::optional<std::string>& uri, std::string_view tag);

private:
    void failOldestPendingQuery();
    // Takes a request that ended out of the waiting ones; with none left the sweep sleeps.
    XmppPendingInvocation takePendingQuery(std::unordered_map<std::string, XmppPendingInvocation>::iterator found);
    // Schedules the sweep at the first tick of its period at which the oldest waiting request
    // has waited `kRequestTimeout`, unless it is scheduled or nothing waits.
    void scheduleCleanup();

    platform::Clock& clock_;
    std::shared_ptr<XmppIqIdSource> ids_;
    std::unordered_map<std::string, XmppPendingInvocation> pendingQueries_;
    std::unordered_map<std::string, std::weak_ptr<XmppStreamIqHandlerDelegate>> iqHandlers_;
    // The sweep's period runs from the first request; one tick at a time is scheduled.
    std::optional<platform::Clock::TimePoint> cleanupOrigin_;
    platform::TimerHandle cleanupTimer_;
    platform::Clock::TimePoint cleanupDue_;
    uint64_t written_ = 0;
};

}  // namespace qv
