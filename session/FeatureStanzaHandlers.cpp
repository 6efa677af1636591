#include "session/FeatureStanzaHandlers.h"

#include "session/XmppStreamIqHandler.h"

namespace qv {

void NamesOnlyStanzaHandler::didBind() {
    if (!stream()) return;
    for (const auto& name : names_) stream()->addStanzaHandler(weakSelf<NamesOnlyStanzaHandler>(), name);
}

void XmppRosterHandler::didBind() {
    if (auto* iq = iqHandler()) iq->setHandler(weakSelf<XmppRosterHandler>(), "set", namespace_, "did-check");
}

}  // namespace qv
