#include "session/FeatureStanzaHandlers.h"

#include "foundation/XmlEscaping.h"
#include "session/XmppStreamIqHandler.h"

namespace qv {

void NamesOnlyStanzaHandler::didBind() {
    if (!stream()) return;
    for (const auto& name : names_) stream()->addStanzaHandler(weakSelf<NamesOnlyStanzaHandler>(), name);
}

void XmppRosterHandler::didBind() {
    if (auto* iq = iqHandler()) iq->setHandler(weakSelf<XmppRosterHandler>(), "set", namespace_, "did-check");
}

void XmppBlockSipMessaging::checkMessageWithCutoff(int64_t cutoff) {
    if (!stream()) return;
    std::string text = "<sms-sync";
    appendXmlAttribute(text, "cutoff", std::to_string(cutoff));
    text += "/>";
    stream()->writeXML(text, CommKitElementalStream::kOperationStanzaWrite);
}

}  // namespace qv
