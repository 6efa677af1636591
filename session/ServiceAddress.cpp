/*
 * Decides from the stanza's sender and the stream's current address alone, keeping no state
 * between calls.
 */
#include "session/ServiceAddress.h"

#include "session/CommKitElementalStream.h"
#include "session/XmppJid.h"
#include "session/ZRStanza.h"

namespace qv {

bool isFromServiceAddress(const ZRStanza& stanza, const CommKitElementalStream& stream) {
    const std::string* from = stanza.attributes().find("from");
    if (!from || from->empty()) return true;
    const auto& own = stream.jid();
    if (!own) return false;
    const std::string domain = own->domain();
    // The match is exact, letter case included: with domain "example.net", a sender
    // "example.net/x" gives false.
    return !domain.empty() && *from == domain;
}

}  // namespace qv
