/*
 * Exchanges credits and purchase stanzas with the service. Requests are built from namespaced
 * elements and written as iqs, with the caller's blocks passed straight through to receive the
 * answer. Pushed stanzas take the other way: handleStanza turns them into a balance or a
 * no-credits payload and posts that to the notification center. When a request cannot be sent, a
 * given failure block is called at once with a null stanza, so callers must accept null.
 */
#include "session/PYXPurchaseStanzaHandler.h"

#include "platform/Crypto.h"

namespace qv {

// All three attributes are required, and one missing gives nullopt. The name falls back to the raw
// dest if there is no lookup function, no match or an empty name.
std::optional<NoCreditsPayload> NoCreditsPayload::initFrom(
    const ZRStanza& stanza, const std::function<std::optional<std::string>(const std::string&)>& nameFor) {
    const auto& attributes = stanza.attributes();
    const std::string* title = attributes.find("title");
    const std::string* message = attributes.find("message");
    const std::string* dest = attributes.find("dest");
    if (!title || !message || !dest) return std::nullopt;
    std::optional<std::string> found = nameFor ? nameFor(*dest) : std::nullopt;
    const std::string name = found && !found->empty() ? *found : *dest;

    static constexpr std::string_view kPlaceholder = "{contact_name}";
    std::string text;
    std::string_view rest = *message;
    // Replaces each placeholder by copying the text before it, then the name, then searching only
    // what follows. With "Call {contact_name}!" and Ann, the match is at 5, 5 + 14 characters are
    // removed and "!" is left for the final append. Inserted names are not searched again, so a
    // name that contains the placeholder cannot cause an endless loop.
    for (auto at = rest.find(kPlaceholder); at != std::string_view::npos; at = rest.find(kPlaceholder)) {
        text.append(rest.substr(0, at)).append(name);
        rest.remove_prefix(at + kPlaceholder.size());
    }
    text.append(rest);
    return NoCreditsPayload{*title, std::move(text)};
}

// Only the first child is looked at, so an error element further down gives no message. A null
// stanza, which the request methods pass on a local failure, gives none as well.
std::optional<std::string> serviceMessageOf(const std::shared_ptr<ZRStanza>& stanza) {
    auto first = stanza ? stanza->firstChild() : nullptr;
    if (!first || first->name() != "error" || !first->text() || first->text()->empty()) return std::nullopt;
    return first->text();
}

// Children are made through this too, so each element carries the namespace itself.
std::shared_ptr<ZRStanza> PYXPurchaseStanzaHandler::element(std::string name) const {
    return ZRStanza::initWithNameNamespaceUri(std::move(name), namespaceURI_);
}

void PYXPurchaseStanzaHandler::handleStanza(const std::shared_ptr<ZRStanza>& stanza) {
    if (!stanza) return;
    if (stanza->name() == "cerditsbal") {
        handleCredits(*stanza);
    } else if (stanza->name() == "no-creds") {
        handleNoCredits(*stanza);
    }
}

void PYXPurchaseStanzaHandler::requestCredits() {
    // No blocks are given, so the answer to this iq is not read here; a balance is taken in
    // through handleStanza.
    if (auto* iq = iqHandler()) iq->writeIqWithTypeBodyStanza("get", *element("k"), nullptr, nullptr);
}

void PYXPurchaseStanzaHandler::requestPriceListWithSuccess(XmppIqSuccessBlock success, XmppIqFailureBlock failure) {
    auto* iq = iqHandler();
    if (!iq) {
        if (failure) failure(nullptr);
        return;
    }
    auto body = element("i");
    body->addAttributeNamed("version", std::string("2"));
    iq->writeIqWithTypeBodyStanza("get", *body, std::move(success), std::move(failure));
}

void PYXPurchaseStanzaHandler::checkPurchasabilityOfItem(const std::string& productIdentifier,
                                                         const Bytes& receiptData, XmppIqSuccessBlock success,
                                                         XmppIqFailureBlock failure) {
    // Both blocks are needed, and if one is missing neither is called: the attempt is only logged.
    if (!success || !failure) {
        logError("checkPurchasabilityOfItem no completion");
        return;
    }
    auto* iq = iqHandler();
    // An empty product or a missing iq handler is reported through the failure block before any
    // body is built. An empty receipt is not refused here, unlike in
    // submitPurchasesForVerification.
    if (productIdentifier.empty() || !iq) {
        failure(nullptr);
        return;
    }
    auto body = element("q");
    auto item = element("i");
    item->setText(productIdentifier);
    auto receipt = element("receipt-v2");
    receipt->setText(platform::Crypto::base64Encode(receiptData));
    body->addChild(std::move(item));
    body->addChild(std::move(receipt));
    iq->writeIqWithTypeBodyStanza("get", *body, std::move(success), std::move(failure));
}

void PYXPurchaseStanzaHandler::submitPurchasesForVerification(const std::vector<PurchaseSubmission>& transactions,
                                                              XmppIqSuccessBlock success,
                                                              XmppIqFailureBlock failure) {
    if (!success || !failure) {
        logError("submitPurchaseForVerification no completion");
        return;
    }
    // The receipt is fetched once and covers the whole batch. Without it, or when it is empty,
    // nothing is sent, as the entries alone would leave the service nothing to check them against.
    auto receiptData = receiptSource_ ? receiptSource_() : std::nullopt;
    auto* iq = iqHandler();
    if (transactions.empty() || !receiptData || receiptData->empty() || !iq) {
        failure(nullptr);
        return;
    }
    auto body = element("jb");
    auto receipt = element("receipt-v2");
    receipt->setText(platform::Crypto::base64Encode(*receiptData));
    body->addChild(std::move(receipt));
    auto list = element("p");
    // Each transaction becomes its own g element holding product and identifier, so two
    // transactions for one product stay separate entries. The list is attached to the body after
    // the receipt.
    for (const auto& transaction : transactions) {
        auto entry = element("g");
        auto product = element("i");
        product->setText(transaction.productIdentifier);
        auto identifier = element("transaction_id");
        identifier->setText(transaction.transactionIdentifier);
        entry->addChild(std::move(product));
        entry->addChild(std::move(identifier));
        list->addChild(std::move(entry));
    }
    body->addChild(std::move(list));
    iq->writeIqWithTypeBodyStanza("set", *body, std::move(success), std::move(failure));
}

void PYXPurchaseStanzaHandler::handleCredits(const ZRStanza& stanza) {
    // Without the link a default context is used, so the stanza is still read.
    const auto context = links_.creditsContext ? links_.creditsContext() : CreditsBalance::Context{};
    notifyOfNewBalance(CreditsBalance::creditsFromStanza(stanza, context));
}

void PYXPurchaseStanzaHandler::handleNoCredits(const ZRStanza& stanza) {
    auto payload = NoCreditsPayload::initFrom(stanza, links_.contactNameFor);
    // An incomplete stanza posts nothing, so observers receive only payloads with both title and
    // message.
    if (!payload) return;
    runtime_.notificationCenter.post(kNoCreditsNotification, std::make_shared<NoCreditsPayload>(std::move(*payload)));
}

void PYXPurchaseStanzaHandler::notifyOfNewBalance(const std::optional<CreditsBalance>& balance) {
    // A stanza that gives no balance is dropped here, which keeps observers from taking it for a
    // new value.
    if (!balance) return;
    // The balance travels in archived form under kNewBalanceKey, with no object attached, so
    // observers must read it from the map.
    runtime_.notificationCenter.post(kNewBalanceNotification, nullptr,
                                     platform::Value::Map{{kNewBalanceKey, balance->archive()}});
}

void PYXPurchaseStanzaHandler::logError(const std::optional<std::string>& text) const {
    if (text && links_.trackServiceEvent) links_.trackServiceEvent(*text);
}

}  // namespace qv
