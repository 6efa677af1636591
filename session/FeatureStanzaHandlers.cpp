#include "session/FeatureStanzaHandlers.h"

#include "session/XmppStreamIqHandler.h"

namespace qv {

void NamesOnlyStanzaHandler::didBind() {
    if (!stream()) return;
    for (const auto& name : names_) stream()->addStanzaHandler(weakSelf<NamesOnlyStanzaHandler>(), name);
}

void RTPCallStanzaHandler::didBind() {
    if (!stream()) return;
    stream()->addConnectivityDelegate(weakSelf<RTPCallStanzaHandler>());
    auto* iq = iqHandler();
    iq->setHandler(weakSelf<RTPCallStanzaHandler>(), "set", legacyNamespace_, "session");
    iq->setHandler(weakSelf<RTPCallStanzaHandler>(), "set", std::string(kJingleNamespace), "jingle");
}

}  // namespace qv
