#pragma once

// The main world's handlers of other subsystems (messaging, contacts, calls, history, account,
// purchases, settings), as far as the session needs them now (the Jingle relay handler is the
// media engine's own, made through `AppWorld::Parts::makeJingleHandler`): each binds to the main stream and
// makes the registrations the world's handler table relies on. Their subsystems grow them (and
// give them files of their own) as they are built; until then stanzas of these names are
// received and dropped. Main queue only.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "session/CommKitElementalStreamConnectivityDelegate.h"
#include "session/QVRNStanzaHandler.h"
#include "session/ServiceNamespaces.h"
#include "session/XmppStreamIqHandlerDelegate.h"

namespace qv {

// A receiver of incoming IQ requests that answers none of them yet.
class XmppIqReceiverWithoutAnswer : public XmppStreamIqHandlerDelegate {
public:
    Answer handleIqWithStanza(const std::shared_ptr<ZRStanza>&, const std::string&, const std::optional<std::string>&,
                              const std::string&) override {
        return {};
    }
};

// Purchases: "cerditsbal" and "no-creds".
class PYXPurchaseStanzaHandler : public QVRNStanzaHandler {
public:
    using QVRNStanzaHandler::QVRNStanzaHandler;

protected:
    void didBind() override { addStanzaHandlerForNames({"cerditsbal", "no-creds"}); }
};

// Contacts: receives the service's "did-check" requests ("set", number-check namespace).
class XmppRosterHandler : public QVRNStanzaHandler, public XmppIqReceiverWithoutAnswer {
public:
    XmppRosterHandler(std::shared_ptr<CommKitElementalStream> stream, const ServiceNamespaces& namespaces)
        : QVRNStanzaHandler(std::move(stream)), namespace_(namespaces.numberChecks()) {}

protected:
    void didBind() override;

private:
    std::string namespace_;
};

// Calls: `RTPCallStanzaHandler` (calls/), made for the world by `AppWorld::Parts::makeCallHandler`.
class RTPCallStanzaHandler;

// History: "call-log-notification" and "call-logs".
class XmppCallLogBlock : public QVRNStanzaHandler {
public:
    using QVRNStanzaHandler::QVRNStanzaHandler;

protected:
    void didBind() override { addStanzaHandlerForNames({"call-log-notification", "call-logs"}); }
};

// Messaging: the message stanzas, and the request for messages newer than a cut-off.
class XmppBlockSipMessaging : public QVRNStanzaHandler {
public:
    using QVRNStanzaHandler::QVRNStanzaHandler;

    // Writes `<sms-sync cutoff="N"/>` (milliseconds since 1970) with operation 2; no reply is
    // awaited.
    void checkMessageWithCutoff(int64_t cutoff);

protected:
    void didBind() override {
        addStanzaHandlerForNames({"sms-messages", "sms-message-notification", "message-replace-id", "message-send-error"});
    }
};

// History: "vm-list", "vm-unread-count" and "vm-notification".
class VoicemailStanzaHandler : public QVRNStanzaHandler {
public:
    using QVRNStanzaHandler::QVRNStanzaHandler;

protected:
    void didBind() override { addStanzaHandlerForNames({"vm-list", "vm-unread-count", "vm-notification"}); }
};

// Account: closing the account (no registrations).
class CloseAccountStanzaHandler : public QVRNStanzaHandler {
public:
    using QVRNStanzaHandler::QVRNStanzaHandler;
};

// Messaging: sticker search (no registrations; searches go through the IQ layer).
class StickerStanzaHandler : public QVRNStanzaHandler {
public:
    using QVRNStanzaHandler::QVRNStanzaHandler;
};

// Account: registration (no registrations of its own).
class XmppRegistrationStanzaHandler : public QVRNStanzaHandler {
public:
    using QVRNStanzaHandler::QVRNStanzaHandler;
};

// Settings: call forwarding (no registrations of its own).
class XmppBlockCallForwardingHandler : public QVRNStanzaHandler {
public:
    using QVRNStanzaHandler::QVRNStanzaHandler;
};

}  // namespace qv
