#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/Bytes.h"
#include "platform/Runtime.h"
#include "session/CreditsBalance.h"
#include "session/QVRNStanzaHandler.h"
#include "session/ServiceNamespaces.h"
#include "session/XmppStreamIqHandler.h"

namespace qv {

// The service's notice that the user has run out of credits ("no-creds"), with the contact's
// name put into the message. A plain value.
struct NoCreditsPayload {
    std::string title;
    std::string message;

    // None when the stanza lacks "title", "message" or "dest". `nameFor` gives the useful name
    // of a contact matching "dest", or none; then "dest" itself stands in for the name.
    static std::optional<NoCreditsPayload> initFrom(
        const ZRStanza& stanza, const std::function<std::optional<std::string>(const std::string&)>& nameFor);
};

// One purchased store transaction as the service is told of it.
struct PurchaseSubmission {
    std::string productIdentifier;
    std::string transactionIdentifier;
};

// The main world's handler of the purchase namespace: the balance, price-list, pre-check and
// submission requests, and the pushes of the balance ("cerditsbal") and of running out of
// credits ("no-creds"), which it announces as "new_crdts_blnc" (user info
// "new_crdts_blnc_key": the balance's keyed form) and "No credits received" (object: the
// `NoCreditsPayload`). Main queue only.
class PYXPurchaseStanzaHandler : public QVRNStanzaHandler {
public:
    static constexpr const char* kNewBalanceNotification = "new_crdts_blnc";
    static constexpr const char* kNewBalanceKey = "new_crdts_blnc_key";
    static constexpr const char* kNoCreditsNotification = "No credits received";

    // What the handler needs of the app around it; each may be empty.
    struct Links {
        // What the balance's flags depend on, read at each push.
        std::function<CreditsBalance::Context()> creditsContext;
        // The useful name of a contact matching a number or service address, or none.
        std::function<std::optional<std::string>(const std::string&)> contactNameFor;
        // An event for the service's app-event tracker.
        std::function<void(const std::string&)> trackServiceEvent;
    };

    PYXPurchaseStanzaHandler(std::shared_ptr<CommKitElementalStream> stream, const ServiceNamespaces& namespaces,
                             platform::Runtime& runtime, Links links = {})
        : QVRNStanzaHandler(std::move(stream)),
          namespaceURI_(namespaces.purchases()),
          runtime_(runtime),
          links_(std::move(links)) {}

    void handleStanza(const std::shared_ptr<ZRStanza>& stanza) override;

    // "k": the balance then comes as a push; the reply is not read.
    void requestCredits();
    // "i" version 2.
    void requestPriceListWithSuccess(XmppIqSuccessBlock success, XmppIqFailureBlock failure);
    // "q": the pre-check and the restore check. An empty product identifier fails at once.
    void checkPurchasabilityOfItem(const std::string& productIdentifier, const Bytes& receiptData,
                                   XmppIqSuccessBlock success, XmppIqFailureBlock failure);
    // "jb": the transactions with the receipt. No transactions, or no receipt, fails at once.
    void submitPurchasesForVerification(const std::vector<PurchaseSubmission>& transactions,
                                        XmppIqSuccessBlock success, XmppIqFailureBlock failure);

    void handleCredits(const ZRStanza& stanza);
    void handleNoCredits(const ZRStanza& stanza);
    void notifyOfNewBalance(const std::optional<CreditsBalance>& balance);
    void logError(const std::optional<std::string>& text) const;

    const std::string& namespaceURI() const { return namespaceURI_; }
    // Where submissions read the app's store receipt (none: no receipt file); the purchase
    // coordinator sets it.
    void setReceiptSource(std::function<std::optional<Bytes>()> source) { receiptSource_ = std::move(source); }

protected:
    void didBind() override { addStanzaHandlerForNames({"cerditsbal", "no-creds"}); }

private:
    std::shared_ptr<ZRStanza> element(std::string name) const;

    std::string namespaceURI_;
    platform::Runtime& runtime_;
    Links links_;
    std::function<std::optional<Bytes>()> receiptSource_;
};

// The service's own words in a reply: the text of the stanza's first child when that child is
// "error" with a non-empty text.
std::optional<std::string> serviceMessageOf(const std::shared_ptr<ZRStanza>& stanza);

}  // namespace qv
