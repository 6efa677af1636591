/*
 * Turns an incoming consent prompt into calls on the hooks in `links_`, and sends the user's
 * consent as an IQ whose outcome reaches the caller's completion.
 */
#include "session/GDPRStanzaHandler.h"

#include "session/XmppStreamIqHandler.h"

namespace qv {

void GDPRStanzaHandler::handleStanza(const std::shared_ptr<ZRStanza>& stanza) {
    if (!stanza || stanza->name() != "gdpr-notification") return;
    // Asked only after the name check, because asking spends the one-time flag: an unrelated
    // stanza must not use it up.
    if (!links_.takeFirstNotification || !links_.takeFirstNotification()) return;
    const bool normal = links_.isNormalMode && links_.isNormalMode();
    if (links_.setGdprScreenRequested) links_.setGdprScreenRequested(!normal);
    if (normal && links_.queueConsentRequest) links_.queueConsentRequest();
}

void GDPRStanzaHandler::sendConsent(Completion completion) {
    auto* iq = iqHandler();
    if (!iq) {
        if (completion) completion(false, std::nullopt);
        return;
    }
    auto body = ZRStanza::initWithNameNamespaceUri("gdpr-set", namespaces_.settings());
    body->setText("true");
    iq->writeIqWithTypeBodyStanza(
        "set", *body,
        [completion](const std::shared_ptr<ZRStanza>&) {
            if (completion) completion(true, std::nullopt);
        },
        [completion](const std::shared_ptr<ZRStanza>& errorIq) {
            if (!completion) return;
            // Without an error IQ there is no text at all; an error IQ without text gives an empty
            // string, so callers can tell the two apart.
            if (!errorIq) return completion(false, std::nullopt);
            completion(false, errorIq->text().value_or(std::string()));
        });
}

}  // namespace qv
