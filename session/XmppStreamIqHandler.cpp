/*
 * Writes IQ requests under fresh ids and keeps their callbacks in a map until an answer, the
 * time-out sweep, a dropped write or a full map ends them. Each of these paths takes the entry out
 * of the map before its callback runs, so a request ends once and a callback may write new
 * requests. Incoming "get" and "set" elements go through a second map to a weakly held receiver,
 * whose return value decides the answer written back. The sweep is a one-shot timer that is set
 * again after it runs while requests still wait.
 */
#include "session/XmppStreamIqHandler.h"

#include <algorithm>
#include <vector>

#include "foundation/XmlEscaping.h"
#include "session/CommKitElementalStream.h"

namespace qv {

namespace {

constexpr std::string_view kFeatureNotImplemented =
    "<error type=\"cancel\" xmlns=\"urn:ietf:params:xml:ns:xmpp-stanzas\"><feature-not-implemented/></error>";

}  // namespace

// Creation and registration are two steps because the stream is given a shared pointer to the
// handler, which does not exist yet inside the constructor.
std::shared_ptr<XmppStreamIqHandler> XmppStreamIqHandler::initWithStream(
    const std::shared_ptr<CommKitElementalStream>& stream, platform::Clock& clock, std::shared_ptr<XmppIqIdSource> ids) {
    auto handler = std::make_shared<XmppStreamIqHandler>(stream, clock, std::move(ids));
    stream->addStanzaHandler(handler, "iq");
    return handler;
}

XmppStreamIqHandler::XmppStreamIqHandler(std::weak_ptr<CommKitElementalStream> stream, platform::Clock& clock,
                                         std::shared_ptr<XmppIqIdSource> ids)
    : XmppStreamHandler(std::move(stream)), clock_(clock), ids_(std::move(ids)) {}

// For "get", no namespace and "ping" this gives "get:(null):ping": 3 + 6 + 4 characters and two
// colons. Registration and lookup both build their keys here, so they cannot drift apart.
std::string XmppStreamIqHandler::keyFor(std::string_view type, const std::optional<std::string>& uri,
                                        std::string_view tag) {
    std::string key;
    const std::string_view space = uri ? std::string_view(*uri) : kNoNamespace;
    key.reserve(type.size() + space.size() + tag.size() + 2);
    key.append(type).append(":").append(space).append(":").append(tag);
    return key;
}

// --- Outgoing requests ---

void XmppStreamIqHandler::writeIqWithType(std::string_view type, const std::optional<std::string>& to,
                                          std::string_view body, XmppIqSuccessBlock success,
                                          XmppIqFailureBlock failure) {
    // Set once and kept, so all later sweeps fall on multiples of 50 s from the first request,
    // even after a time with nothing waiting.
    if (!cleanupOrigin_) cleanupOrigin_ = clock_.now();
    // Room is made before the new id is taken, so a request that the failure callback writes gets
    // the earlier id.
    if (pendingQueries_.size() >= kMaxPendingQueries) failOldestPendingQuery();

    std::string iqId = ids_->nextId();
    auto invocation = XmppPendingInvocation::invocationWithIq(iqId, std::move(success), std::move(failure), clock_.now());
    // Ids are strings and the map has no order, and two requests may carry the same time, so this
    // counter is what tells which is older.
    invocation.sequence = written_++;
    // Entered before the write, so that a write reported as dropped finds its request. The id is
    // copied here because it is still needed below.
    pendingQueries_.insert_or_assign(iqId, std::move(invocation));
    scheduleCleanup();

    auto stream = this->stream();
    if (!stream) return;  // the sweep fails the request
    std::string text;
    text.reserve(64 + body.size());
    text += "<iq";
    appendXmlAttribute(text, "from", stream->jid() ? std::string_view(stream->jid()->raw()) : std::string_view());
    appendXmlAttribute(text, "type", type);
    appendXmlAttribute(text, "id", iqId);
    if (to) appendXmlAttribute(text, "to", *to);
    text += '>';
    text += body;
    text += "</iq>";
    // A request whose write is dropped fails at once instead of waiting for its time-out.
    std::weak_ptr<XmppStreamIqHandler> weak = weak_from_this();
    // The outcome may be reported after this layer is gone, hence the weak pointer. Any outcome
    // other than a drop leaves the request waiting for its answer.
    auto completion = [weak, iqId](StreamWriteOutcome outcome) {
        auto self = weak.lock();
        if (self && outcome == StreamWriteOutcome::dropped) self->pendingWriteDropped(iqId);
    };
    // The id goes along with the write so that `dropPendingWrite` can later take it back by that
    // id. It can be moved because the completion has its own copy.
    stream->writeXML(text, CommKitElementalStream::kOperationStanzaWrite, std::move(completion), std::move(iqId));
}

void XmppStreamIqHandler::writeIqWithTypeBody(std::string_view type, std::string_view body,
                                              XmppIqSuccessBlock success, XmppIqFailureBlock failure) {
    writeIqWithType(type, std::nullopt, body, std::move(success), std::move(failure));
}

void XmppStreamIqHandler::writeIqWithTypeBodyStanza(std::string_view type, const ZRStanza& body,
                                                    XmppIqSuccessBlock success, XmppIqFailureBlock failure) {
    writeIqWithType(type, std::nullopt, body.description(), std::move(success), std::move(failure));
}

void XmppStreamIqHandler::failOldestPendingQuery() {
    // A scan of the whole map, made only when it is full.
    const auto oldest = std::min_element(pendingQueries_.begin(), pendingQueries_.end(), [](const auto& a, const auto& b) {
        return a.second.sequence < b.second.sequence;
    });
    if (oldest == pendingQueries_.end()) return;
    XmppPendingInvocation invocation = takePendingQuery(oldest);
    // The entry is already out of the map, so if taking the write back reports a drop,
    // `pendingWriteDropped` finds nothing and the failure is not told twice.
    if (auto stream = this->stream()) stream->dropPendingWrite(invocation.iqId);
    if (invocation.failure) invocation.failure(nullptr);
}

void XmppStreamIqHandler::pendingWriteDropped(const std::string& iqId) {
    const auto found = pendingQueries_.find(iqId);
    // The request may have ended in another way before the drop was reported.
    if (found == pendingQueries_.end()) return;
    XmppPendingInvocation invocation = takePendingQuery(found);
    if (invocation.failure) invocation.failure(nullptr);
}

XmppPendingInvocation XmppStreamIqHandler::takePendingQuery(
    std::unordered_map<std::string, XmppPendingInvocation>::iterator found) {
    // Moved out first, because erasing destroys the map's element.
    XmppPendingInvocation invocation = std::move(found->second);
    pendingQueries_.erase(found);
    if (pendingQueries_.empty()) cleanupTimer_.cancel();
    return invocation;
}

void XmppStreamIqHandler::scheduleCleanup() {
    // An active timer can stay as it is: a newer request times out later than those already
    // waiting. If the oldest has been answered meanwhile, the sweep may find nothing, and the next
    // tick is then worked out from what is left.
    if (cleanupTimer_.isActive() || pendingQueries_.empty() || !cleanupOrigin_) return;
    auto oldest = pendingQueries_.begin()->second.time;
    for (const auto& [id, invocation] : pendingQueries_) oldest = std::min(oldest, invocation.time);
    // The first tick (one period on at the earliest) at or after the oldest request's time-out.
    const auto wait = oldest + kRequestTimeout - *cleanupOrigin_;
    // Rounds up to a whole number of periods. A request written 130 s after the origin times out
    // at 230 s, and (230 + 50 - one clock unit) / 50 gives 5, so the sweep runs at 250 s. A
    // time-out that falls exactly on a tick, such as 100 s, gives 2 and is not pushed to the next
    // one.
    const int64_t ticks = std::max<int64_t>(1, (wait + kCleanupInterval - platform::Clock::Duration(1)) / kCleanupInterval);
    cleanupDue_ = *cleanupOrigin_ + ticks * kCleanupInterval;
    std::weak_ptr<XmppStreamIqHandler> weak = weak_from_this();
    cleanupTimer_ = clock_.scheduleAt(cleanupDue_, [weak] {
        auto self = weak.lock();
        if (!self) return;
        self->cleanupPendingQueries();
        // This relies on the timer no longer counting as active while its own task runs; otherwise
        // the call would return at once and the sweep would end here.
        self->scheduleCleanup();
    });
}

std::optional<platform::Clock::TimePoint> XmppStreamIqHandler::nextCleanup() const {
    return cleanupTimer_.isActive() ? std::optional(cleanupDue_) : std::nullopt;
}

void XmppStreamIqHandler::cleanupPendingQueries() {
    const auto now = clock_.now();
    std::vector<XmppPendingInvocation> expired;
    for (auto it = pendingQueries_.begin(); it != pendingQueries_.end();) {
        // The limit itself counts as expired, in step with `scheduleCleanup`: with a strict
        // comparison, a request written at the origin would be passed over at 100 s and wait until
        // 150 s.
        if (now - it->second.time >= kRequestTimeout) {
            expired.push_back(std::move(it->second));
            it = pendingQueries_.erase(it);
        } else {
            ++it;
        }
    }
    if (pendingQueries_.empty()) cleanupTimer_.cancel();
    if (expired.empty()) return;
    // Oldest first, so callers see their failures in the order they asked.
    std::sort(expired.begin(), expired.end(), [](const auto& a, const auto& b) { return a.sequence < b.sequence; });
    // A request that never left the stream must not go out at the next "ready".
    if (auto stream = this->stream()) {
        for (const auto& invocation : expired) stream->dropPendingWrite(invocation.iqId);
    }
    // Callbacks run last, when the map, the timer and the held-back writes are settled, so they
    // may write new requests.
    for (auto& invocation : expired) {
        if (invocation.failure) invocation.failure(nullptr);
    }
}

// --- Incoming ---

void XmppStreamIqHandler::handleStanza(const std::shared_ptr<ZRStanza>& stanza) {
    const std::string* type = stanza->attributes().find("type");
    if (type && (*type == "get" || *type == "set")) {
        handleGetSetIq(*stanza);
        return;
    }
    const std::string* iqId = stanza->attributes().find("id");
    if (!iqId) {
        handleFatalError(std::string("id attribute is required in IQ stanza"));
        return;
    }
    const auto found = pendingQueries_.find(*iqId);
    // An unknown id is ignored: the answer may belong to a request that has already timed out or
    // been answered.
    if (found == pendingQueries_.end()) return;
    XmppPendingInvocation invocation = takePendingQuery(found);
    if (type && *type == "result") {
        // The caller gets the first child only; further children of the answer are not passed on.
        if (invocation.success) invocation.success(stanza->firstChild());
    } else if (invocation.failure) {
        // "error", and an answer of no known type: its request ends either way, and its caller
        // must hear of it.
        invocation.failure(stanza);
    }
}

void XmppStreamIqHandler::handleGetSetIq(const ZRStanza& iq) {
    const auto child = iq.firstChild();
    const std::string* typeAttribute = iq.attributes().find("type");
    // A request without a child has nothing to route by and gets no answer, not even an error.
    if (!child || !typeAttribute) return;
    const std::string& type = *typeAttribute;
    const auto found = iqHandlers_.find(keyFor(type, child->namespaceUri(), child->name()));
    // Locking keeps the receiver alive through the call below. One that has gone is treated like
    // one never registered.
    auto receiver = found == iqHandlers_.end() ? nullptr : found->second.lock();
    if (!receiver) {
        respondToIq(iq, "error", std::string(kFeatureNotImplemented));
        return;
    }
    const auto answer = receiver->handleIqWithStanza(child, type, child->namespaceUri(), child->name());
    // An empty string is an answer too and gives a "result" without a body; only the empty variant
    // or a null stanza reaches the last branch.
    if (const auto* text = std::get_if<std::string>(&answer)) {
        respondToIq(iq, "result", *text);
    } else if (const auto* body = std::get_if<std::shared_ptr<ZRStanza>>(&answer); body && *body) {
        respondToIq(iq, "result", (*body)->description());
    } else if (!iq.childByName("usersetting")) {
        // A request with a "usersetting" child is left without any answer when its receiver
        // returned none.
        respondToIq(iq, "error", std::string(kFeatureNotImplemented));
    }
}

void XmppStreamIqHandler::respondToIq(const ZRStanza& iq, std::string_view responseType,
                                      const std::optional<std::string>& body) {
    const std::string* response = iq.attributes().find("response");
    // The requester can switch the answer off with response="none", errors included.
    if (response && *response == "none") return;
    auto stream = this->stream();
    if (!stream) return;
    const std::string* iqId = iq.attributes().find("id");
    const std::string* from = iq.attributes().find("from");
    std::string text = "<iq";
    appendXmlAttribute(text, "type", responseType);
    appendXmlAttribute(text, "id", iqId ? std::string_view(*iqId) : std::string_view());
    // The answer goes back to whoever sent the request; without a sender the "to" attribute is
    // left out.
    if (from) appendXmlAttribute(text, "to", *from);
    appendXmlAttribute(text, "from", stream->jid() ? std::string_view(stream->jid()->raw()) : std::string_view());
    text += '>';
    if (body) text += *body;
    text += "</iq>";
    // No completion is passed, since nothing here waits for an answer's fate.
    stream->writeXML(text, CommKitElementalStream::kOperationIqAnswer);
}

void XmppStreamIqHandler::setHandler(std::weak_ptr<XmppStreamIqHandlerDelegate> receiver, std::string_view type,
                                     const std::optional<std::string>& uri, std::string_view tag) {
    // Assigning matters: a plain insertion would keep the first receiver and ignore a later one.
    iqHandlers_.insert_or_assign(keyFor(type, uri, tag), std::move(receiver));
}

}  // namespace qv
