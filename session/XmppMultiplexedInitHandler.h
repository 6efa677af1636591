#pragma once

#include <memory>

#include "platform/KeyValueObserving.h"
#include "session/CommKitElementalStreamStanzaDelegate.h"
#include "session/XmppStreamHandler.h"

namespace qv {

// Follows the service's "connection" element on its stream and the multiplexor's "connected"
// property, and turns them into the stream's ready, reconnecting and disconnected states. Main
// queue. Owned by its stream; its observation of the multiplexor ends when it is released.
class XmppMultiplexedInitHandler : public XmppStreamHandler,
                                   public CommKitElementalStreamStanzaDelegate,
                                   public std::enable_shared_from_this<XmppMultiplexedInitHandler> {
public:
    // Registers for "connection" on `stream` and observes its multiplexor's "connected".
    static std::shared_ptr<XmppMultiplexedInitHandler> initWithStream(const std::shared_ptr<CommKitElementalStream>& stream);

    explicit XmppMultiplexedInitHandler(std::weak_ptr<CommKitElementalStream> stream)
        : XmppStreamHandler(std::move(stream)) {}

    // "ready" sets the stream's address from "jid" and makes it ready; "reconnecting" resets
    // it; any other state is ignored.
    void handleStanza(const std::shared_ptr<ZRStanza>& stanza) override;

private:
    void onConnectedUpdated();

    platform::PropertyObservationToken connectedObservation_;
};

}  // namespace qv
