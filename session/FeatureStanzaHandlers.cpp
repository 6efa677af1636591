/*
 * Registers a handler for a list of stanza names on its stream, and sends the account-closing
 * request through the IQ layer, reporting the outcome as one boolean.
 */
#include "session/FeatureStanzaHandlers.h"

#include "session/XmppStreamIqHandler.h"

namespace qv {

void NamesOnlyStanzaHandler::didBind() {
    if (!stream()) return;
    // One registration per name, all pointing at this same handler.
    for (const auto& name : names_) stream()->addStanzaHandler(weakSelf<NamesOnlyStanzaHandler>(), name);
}

void CloseAccountStanzaHandler::closeAccount(const ServiceNamespaces& namespaces, const std::optional<std::string>& authCode,
                                             std::function<void(bool)> done) {
    auto* iq = iqHandler();
    if (!iq) {
        // Answers before closeAccount returns, so callers must be ready for an immediate callback.
        done(false);
        return;
    }
    auto body = ZRStanza::initWithNameNamespaceUri("close-account", namespaces.at(ServiceNamespaces::kAccount));
    // Without a code the body is a bare "close-account" element.
    if (authCode) {
        auto info = ZRStanza::initWithName("user-info");
        auto token = ZRStanza::initWithName("token");
        token->setText(*authCode);
        auto provider = ZRStanza::initWithName("provider-id");
        provider->setText("2");
        info->addChild(token);
        info->addChild(provider);
        body->addChild(info);
    }
    iq->writeIqWithTypeBodyStanza(
        "set", *body,
        [done](const std::shared_ptr<ZRStanza>& firstChild) { done(firstChild && firstChild->text() == "ok"); },
        [done](const std::shared_ptr<ZRStanza>&) { done(false); });
}

}  // namespace qv
