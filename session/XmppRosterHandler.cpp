/*
 * Batches phone numbers into one "did-check" IQ request and hands the numbers the service reports
 * back to the delegate. The two directions share no state: sending runs from the pending set
 * through the repeating timer to the stream's IQ layer, while reports come in through the receiver
 * registered at bind time. A batch leaves the pending set only when its request is composed, so a
 * stream that is not ready loses nothing.
 */
#include "session/XmppRosterHandler.h"

#include "session/ServiceAddress.h"
#include "session/XmppStreamIqHandler.h"

namespace qv {

void XmppRosterHandler::didBind() {
    // The type, namespace and element name form the key the IQ layer routes by, so a report sent
    // as "get" would not come here.
    if (auto* iq = iqHandler()) iq->setHandler(weakSelf<XmppRosterHandler>(), "set", namespace_, "did-check");
}

void XmppRosterHandler::checkDIDForPhone(const std::string& number) {
    // The empty test comes first because `front()` on an empty string is undefined.
    if (number.empty() || number.front() != '+') return;
    // A number already in the set returns here and leaves the timer as it is.
    if (!pendingChecks_.insert(number).second) return;
    scheduleCheck();
}

void XmppRosterHandler::scheduleCheck() {
    // A running timer is not restarted: a number queued 100 ms after the first still goes out at
    // 200 ms, not at 300 ms.
    if (checkTimer_) return;
    std::weak_ptr<XmppRosterHandler> weak = weakSelf<XmppRosterHandler>();
    // The handler owns the timer, so a strong capture would form a cycle and keep both alive.
    checkTimer_.emplace(clock_.scheduleRepeating(kBatchInterval, [weak] {
        if (auto self = weak.lock()) self->checkTimerFired();
    }));
}

void XmppRosterHandler::checkTimerFired() {
    if (pendingChecks_.empty()) return;
    if (!stream() || !stream()->isReady()) return;  // wait for the next firing
    auto* iq = iqHandler();
    if (!iq) return;
    // Composing empties the pending set, so each check that may put the batch off has to come
    // before it; returning after this line would lose the numbers.
    auto body = composeDIDCheckStanza();
    // No callbacks are given: the numbers come back in a separate request, through
    // `handleIqWithStanza`.
    iq->writeIqWithTypeBody("set", body->description(), nullptr, nullptr);
    checkTimer_.reset();  // last: this may be the timer's own task
}

std::shared_ptr<ZRStanza> XmppRosterHandler::composeDIDCheckStanza() {
    auto check = ZRStanza::initWithNameNamespaceUri("did-check", namespace_);
    for (const auto& number : pendingChecks_) {
        auto did = ZRStanza::initWithNameStringValue("did", number);
        did->addAttributeNamed("lnk", std::string("true"));
        did->addAttributeNamed("na", std::string("true"));
        check->addChild(std::move(did));
    }
    // From here on the same number can be queued again and starts a new batch.
    pendingChecks_.clear();
    return check;
}

std::optional<std::set<std::string>> XmppRosterHandler::parseCheckStanza(const ZRStanza& check) {
    std::set<std::string> numbers;
    for (const auto& child : check.children()) {
        if (child->name() != "did") continue;
        const std::string* type = child->attributes().find("type");
        const std::string* number = child->attributes().find("n");
        if (type && *type == "app" && number && !number->empty()) numbers.insert(*number);
    }
    // None rather than an empty set, so that the delegate is not called for a report that names
    // nobody.
    if (numbers.empty()) return std::nullopt;
    return numbers;
}

XmppStreamIqHandlerDelegate::Answer XmppRosterHandler::handleIqWithStanza(const std::shared_ptr<ZRStanza>& stanza,
                                                                           const std::string&,
                                                                           const std::optional<std::string>&,
                                                                           const std::string&) {
    // A number check names who uses the service: only the service itself may say so.
    auto iq = stanza ? stanza->parent() : nullptr;
    // The sender stands on the enclosing "iq", not on the "did-check" child passed in, hence the
    // step to the parent.
    const bool fromService = iq && stream() && isFromServiceAddress(*iq, *stream());
    if (stanza && fromService) {
        auto reported = parseCheckStanza(*stanza);
        if (auto target = delegate(); reported && target) target->onDIDReportedWithSet(*reported);
    }
    // An empty string still counts as an answer, so the IQ layer writes a "result" without a body,
    // whether or not the report was used.
    return std::string();
}

}  // namespace qv
