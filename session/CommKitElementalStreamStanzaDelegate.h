#pragma once

#include <memory>

namespace qv {

class ZRStanza;

// Receives the stanzas of the element names it registered for on a stream. Main queue. Streams
// hold these weakly: a released handler stops receiving without unregistering.
class CommKitElementalStreamStanzaDelegate {
public:
    virtual ~CommKitElementalStreamStanzaDelegate() = default;
    virtual void handleStanza(const std::shared_ptr<ZRStanza>& stanza) = 0;
};

}  // namespace qv
