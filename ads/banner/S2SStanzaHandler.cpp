/*
 * Builds the banner request element and writes it once both a ready stream and a user agent are at
 * hand, and passes incoming elements on to the reply callback. The user agent and size code are
 * asked for at each send, so a request carries the values of that moment.
 */
#include "ads/banner/S2SStanzaHandler.h"

#include "ads/reporting/BannerAdStanzaHandler.h"
#include "session/CommKitElementalStream.h"
#include "session/ZRStanza.h"

namespace qv {

int64_t s2sSizeCode(int64_t interfaceOrientation, bool isPad) {
    // Values other than 1 share the second line: 0, 3 or 4 gives 0 on a phone and 5 on a pad.
    if (interfaceOrientation == 1) return isPad ? 4 : 2;
    return isPad ? 5 : 0;
}

std::shared_ptr<ZRStanza> S2SStanzaHandler::requestStanza(const ZRUUID& uuid, float minimumECPM,
                                                          const std::string& userAgent, int64_t sizeCode) {
    auto stanza = ZRStanza::initWithName("ad");
    stanza->addAttributeNamed("type", "request");
    stanza->addAttributeNamed("id", uuid.serialize());
    stanza->addAttributeNamed("ua", userAgent);
    stanza->addAttributeNamed("ctag", "s2s");
    stanza->addAttributeNamed("size", std::to_string(sizeCode));
    stanza->addAttributeNamed("slot", "btm");
    // A minimum of 1.5 gives "1.5-"; at 0 the attribute is absent.
    if (minimumECPM > 0) stanza->addAttributeNamed("eCPM-range", adReportNumberText(minimumECPM) + "-");
    return stanza;
}

bool S2SStanzaHandler::sendRequest(const ZRUUID& uuid, float minimumECPM) const {
    if (!stream() || !stream()->isReady()) return false;
    const auto userAgent = parts_.userAgent ? parts_.userAgent() : std::nullopt;
    if (!userAgent || userAgent->empty()) return false;
    writeStanza(*requestStanza(uuid, minimumECPM, *userAgent, parts_.sizeCode ? parts_.sizeCode() : 0));
    return true;
}

void S2SStanzaHandler::handleStanza(const std::shared_ptr<ZRStanza>& stanza) {
    if (stanza && parts_.onReply) parts_.onReply(*stanza);
}

}  // namespace qv
