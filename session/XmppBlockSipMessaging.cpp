/*
 * Passes text-message stanzas from the stream on to the callbacks in links_, and writes message
 * requests back to the stream. Binding registers the stanza names and the connectivity delegate;
 * afterwards handleStanza sorts what arrives by name. A batch is appended message by message, and
 * the highest timestamp seen becomes the new cut-off. That cut-off is what a later sync request
 * starts from, so it is raised through afterStored when that link is set.
 */
#include "session/XmppBlockSipMessaging.h"

#include <cctype>
#include <limits>

#include "foundation/XmlEscaping.h"
#include "session/XmppQvrnGuidEndpoint.h"
#include "session/ZREndpointProtocol.h"

namespace qv {

namespace {

// Returns a copy, so the result does not depend on the stanza staying alive.
std::optional<std::string> attribute(const ZRStanza& stanza, std::string_view name) {
    const std::string* value = stanza.attributes().find(name);
    return value ? std::optional<std::string>(*value) : std::nullopt;
}

std::size_t skipBlanks(std::string_view text) {
    std::size_t at = 0;
    while (at < text.size() && (text[at] == ' ' || text[at] == '\t' || text[at] == '\n' || text[at] == '\r')) ++at;
    return at;
}

}  // namespace

// Skips blanks and leading zeros, then judges by the next character alone: " 007" is true because
// of the 7, while "0", "no" and "-1" are false. Missing text is false too.
bool XmppBlockSipMessaging::attributeBool(const std::optional<std::string>& text) {
    if (!text) return false;
    std::string_view view = *text;
    std::size_t at = skipBlanks(view);
    while (at < view.size() && view[at] == '0') ++at;
    if (at >= view.size()) return false;
    char c = view[at];
    return c == 't' || c == 'T' || c == 'y' || c == 'Y' || (c >= '1' && c <= '9');
}

// Reads a leading decimal number and stops at the first character that is no digit, so "12ab"
// gives 12 and text without digits gives 0. Values out of range are clamped instead of
// overflowing.
int64_t XmppBlockSipMessaging::attributeInteger(const std::optional<std::string>& text) {
    if (!text) return 0;
    std::string_view view = *text;
    std::size_t at = skipBlanks(view);
    bool negative = false;
    if (at < view.size() && (view[at] == '+' || view[at] == '-')) negative = view[at++] == '-';
    constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
    int64_t value = 0;
    bool saturated = false;
    for (; at < view.size() && std::isdigit(static_cast<unsigned char>(view[at])); ++at) {
        int digit = view[at] - '0';
        // Tests before multiplying, as signed overflow is undefined. With 922337203685477580 so
        // far, a 7 still fits and gives the maximum, while an 8 saturates.
        if (value > (kMax - digit) / 10) {
            saturated = true;
            break;
        }
        value = value * 10 + digit;
    }
    // The minimum has a magnitude one above the maximum, so its own text also ends up here and
    // still gives the exact value.
    if (saturated) return negative ? std::numeric_limits<int64_t>::min() : kMax;
    return negative ? -value : value;
}

void XmppBlockSipMessaging::didBind() {
    addStanzaHandlerForNames({"sms-messages", "sms-message-notification", "message-replace-id", "message-send-error"});
    if (stream()) stream()->addConnectivityDelegate(weakSelf<XmppBlockSipMessaging>());
}

void XmppBlockSipMessaging::onStreamReady(CommKitElementalStream&) {
    // The first ready just sets the flag. A later one means that an earlier connection has ended,
    // so the loss is reported before the new connection counts.
    if (wasReady_) tellStreamLost();
    wasReady_ = true;
}

void XmppBlockSipMessaging::handleStanza(const std::shared_ptr<ZRStanza>& stanza) {
    if (!stanza) return;
    const std::string& name = stanza->name();
    if (name == "sms-messages") {
        handleMessages(*stanza);
    } else if (name == "sms-message-notification") {
        if (!stream() || !stream()->account() || !links_.smsCutoff) return;
        // The notification brings no message itself; it prompts a sync from the stored cut-off,
        // and without one nothing is requested.
        if (auto cutoff = links_.smsCutoff()) checkMessageWithCutoff(*cutoff);
    } else if (name == "message-send-error") {
        auto id = attribute(*stanza, "id");
        if (id && !id->empty() && links_.markAsSendError) links_.markAsSendError(*id);
    } else if (name == "message-replace-id") {
        auto original = attribute(*stanza, "original-id");
        auto replacement = attribute(*stanza, "new-id");
        if (original && replacement && links_.replaceId) links_.replaceId(*original, *replacement);
    }
}

void XmppBlockSipMessaging::handleMessages(const ZRStanza& batch) {
    int64_t cutoff = 0;
    // Starting from the current cut-off means that a batch of older messages cannot lower it.
    if (links_.smsCutoff) cutoff = links_.smsCutoff().value_or(0);
    const bool initial = attributeBool(attribute(batch, "initial"));
    for (const auto& child : batch.children()) {
        const int64_t timestamp = attributeInteger(attribute(*child, "timestamp"));
        // Comes before the id check, so a child without an id still moves the cut-off. With
        // cut-off 200 and children at 150 and at 300 without an id, the first is appended and the
        // cut-off becomes 300.
        if (timestamp > cutoff) cutoff = timestamp;
        auto id = attribute(*child, "id");
        if (!id || id->empty()) continue;
        if (links_.appendMessage) links_.appendMessage(*child, timestamp, initial);
    }
    if (links_.setSmsCutoff) {
        // The closure holds copies of the function and the number, so it can run after this method
        // has returned. Raising the cut-off ahead of storage could leave unstored messages below
        // it, where a later sync would not ask for them.
        auto raise = [setSmsCutoff = links_.setSmsCutoff, cutoff] { setSmsCutoff(cutoff); };
        if (links_.afterStored) links_.afterStored(std::move(raise));
        else raise();
    }
    // Posted once per batch that has children, even when they were all skipped for want of an id.
    if (!batch.children().empty()) center_.post(kDidAppendNotification);
}

// On false nothing was written and the completion will not be called, so the caller has to handle
// that case itself. The text is written as given, without escaping.
bool XmppBlockSipMessaging::sendSipMessage(std::string_view stanzaText, StreamWriteCompletion completion) {
    if (!stream() || !stream()->isReady()) return false;
    stream()->writeXML(stanzaText, CommKitElementalStream::kOperationStanzaWrite, std::move(completion));
    return true;
}

std::string XmppBlockSipMessaging::sTypeForEndpoint(const ZREndpointProtocol& endpoint) {
    // The endpoint's dynamic type decides; one that is not a guid endpoint is addressed as a phone
    // number.
    if (const auto* guid = dynamic_cast<const XmppQvrnGuidEndpoint*>(&endpoint)) return guid->isGroup() ? "group" : "guid";
    return "phone";
}

// Wraps the endpoint in an element named after its kind, such as <phone>+15550001111</phone>. The
// address is escaped; the kind is one of three fixed words and needs no escaping.
std::string XmppBlockSipMessaging::addressed(const ZREndpointProtocol& endpoint) {
    const std::string kind = sTypeForEndpoint(endpoint);
    std::string text = "<" + kind + ">";
    appendXmlEscaped(text, endpoint.normalizedString());
    text += "</" + kind + ">";
    return text;
}

void XmppBlockSipMessaging::writeRequest(const std::string& text) {
    // Without a stream the request is dropped and the caller is not told.
    if (stream()) stream()->writeXML(text, CommKitElementalStream::kOperationStanzaWrite);
}

void XmppBlockSipMessaging::deleteAllMessages() { writeRequest("<sms-delete-all/>"); }

void XmppBlockSipMessaging::deleteMessageByGuid(const std::string& id) {
    std::string text = "<sms-delete-message><guid>";
    // The id is escaped because it goes straight into the XML text.
    appendXmlEscaped(text, id);
    writeRequest(text + "</guid></sms-delete-message>");
}

void XmppBlockSipMessaging::deleteMessageForEndpoint(const ZREndpointProtocol& endpoint) {
    writeRequest("<sms-delete>" + addressed(endpoint) + "</sms-delete>");
}

void XmppBlockSipMessaging::markMessageAsReadForEndpont(const ZREndpointProtocol& endpoint) {
    writeRequest("<mark-sms-read>" + addressed(endpoint) + "</mark-sms-read>");
}

// A cut-off of 200 is sent as <sms-sync cutoff="200"/>.
void XmppBlockSipMessaging::checkMessageWithCutoff(int64_t cutoff) {
    writeRequest("<sms-sync cutoff=\"" + std::to_string(cutoff) + "\"/>");
}

void XmppBlockSipMessaging::getOlderMessageByEndpoint(const ZREndpointProtocol& endpoint, int64_t cutoff) {
    writeRequest("<get-older-messages cutoff=\"" + std::to_string(cutoff) + "\">" + addressed(endpoint) +
                 "</get-older-messages>");
}

}  // namespace qv
