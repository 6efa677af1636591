#include "session/FeatureStanzaHandlers.h"

#include "session/XmppStreamIqHandler.h"

namespace qv {

void NamesOnlyStanzaHandler::didBind() {
    if (!stream()) return;
    for (const auto& name : names_) stream()->addStanzaHandler(weakSelf<NamesOnlyStanzaHandler>(), name);
}

}  // namespace qv
