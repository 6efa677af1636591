/*
 * Turns call-forwarding requests into IQ stanzas and their replies into wrappers. A request puts
 * its completion into a slot shared by the reply and error callbacks; whichever comes first parses
 * its stanza and empties the slot. The destination travels as a short text, converted by one pair
 * of functions, while three parsers read the state reply, the change reply and the error. A stanza
 * that a parser does not recognise becomes no wrapper at all.
 */
#include "session/XmppBlockCallForwardingHandler.h"

#include "session/XmppStreamIqHandler.h"

namespace qv {
namespace {

// Runs the completion at most once, whichever of the IQ callbacks comes.
std::shared_ptr<XmppBlockCallForwardingHandler::Completion> once(XmppBlockCallForwardingHandler::Completion completion) {
    // The shared pointer gives both callbacks the same function object, so emptying it through one
    // is seen by the other.
    return std::make_shared<XmppBlockCallForwardingHandler::Completion>(std::move(completion));
}

void deliver(const std::shared_ptr<XmppBlockCallForwardingHandler::Completion>& slot,
             std::optional<CallForwardingWrapper> wrapper) {
    // An empty slot means that the completion has already run or that the caller passed none.
    if (!*slot) return;
    // The slot is cleared before the call, so a callback that arrives while the completion runs
    // finds nothing to call again.
    auto completion = std::move(*slot);
    *slot = nullptr;
    completion(std::move(wrapper));
}

}  // namespace

std::string XmppBlockCallForwardingHandler::resultFromWrapper(const CallForwardingWrapper& wrapper) {
    switch (wrapper.destination) {
        case 0: return "off";
        case 1: return "vm";
        // A missing number still yields "phone:", with nothing after the colon.
        case 2: return "phone:" + wrapper.forwardingNumber.value_or("");
        default: return "unknown";
    }
}

CallForwardingWrapper XmppBlockCallForwardingHandler::wrapperFromResult(std::string_view text) {
    CallForwardingWrapper wrapper;
    wrapper.success = true;
    // The comparison is case-sensitive. Text matching neither form keeps destination 0, so
    // "unknown" reads back as off.
    if (text == "vm") {
        wrapper.destination = 1;
    } else if (text.size() >= 5 && text.substr(0, 5) == "phone") {
        wrapper.destination = 2;
        // Skips the six characters of "phone:", so "phone:+1555" gives "+1555". The length test
        // matters for "phone" alone, where substr(6) on five characters would throw; it gives an
        // empty number instead.
        wrapper.forwardingNumber = std::string(text.size() > 6 ? text.substr(6) : std::string_view());
    }
    return wrapper;
}

std::optional<CallForwardingWrapper> XmppBlockCallForwardingHandler::parseCurrentDestinationStanzaResult(
    const std::shared_ptr<ZRStanza>& element) {
    if (!element || element->name() != "destination") return std::nullopt;
    // The view points into a temporary string that lives until this statement ends; the number is
    // copied out before then.
    return wrapperFromResult(element->text().value_or(""));
}

std::optional<CallForwardingWrapper> XmppBlockCallForwardingHandler::parseSuccessStanzaResult(
    const std::shared_ptr<ZRStanza>& element) {
    if (!element || element->name() != "result") return std::nullopt;
    CallForwardingWrapper wrapper;
    wrapper.success = true;
    // The destination stays 0 whatever was asked for, because the reply does not repeat it.
    return wrapper;
}

std::optional<CallForwardingWrapper> XmppBlockCallForwardingHandler::parseErrorStanzaResult(
    const std::shared_ptr<ZRStanza>& stanza) {
    // Unlike the other two parsers, this one gets the enclosing stanza and looks for the error
    // among its children.
    auto error = stanza ? stanza->childByName("error") : nullptr;
    if (!error) return std::nullopt;
    CallForwardingWrapper wrapper;
    const auto& text = error->text();
    wrapper.errorMessage = text && !text->empty() ? *text : std::string(kDefaultErrorMessage);
    return wrapper;
}

void XmppBlockCallForwardingHandler::callForwardingStatus(Completion completion) {
    auto slot = once(std::move(completion));
    auto* iq = iqHandler();
    // Without an IQ handler the completion runs before this method returns.
    if (!iq) return deliver(slot, std::nullopt);
    iq->writeIqWithTypeBodyStanza(
        "get", *ZRStanza::initWithNameNamespaceUri("call-forward-get", namespaceURI_),
        [slot](const std::shared_ptr<ZRStanza>& reply) { deliver(slot, parseCurrentDestinationStanzaResult(reply)); },
        [slot](const std::shared_ptr<ZRStanza>& reply) { deliver(slot, parseErrorStanzaResult(reply)); });
}

void XmppBlockCallForwardingHandler::setCallForwarding(const CallForwardingWrapper& wrapper, Completion completion) {
    auto slot = once(std::move(completion));
    auto* iq = iqHandler();
    if (!iq) return deliver(slot, std::nullopt);
    auto body = ZRStanza::initWithNameNamespaceUri("call-forward-set", namespaceURI_);
    // Just the destination and number of the wrapper are sent; its success flag and error text
    // play no part.
    body->addChild(ZRStanza::initWithNameStringValue("destination", resultFromWrapper(wrapper)));
    iq->writeIqWithTypeBodyStanza(
        "set", *body, [slot](const std::shared_ptr<ZRStanza>& reply) { deliver(slot, parseSuccessStanzaResult(reply)); },
        [slot](const std::shared_ptr<ZRStanza>& reply) { deliver(slot, parseErrorStanzaResult(reply)); });
}

}  // namespace qv
