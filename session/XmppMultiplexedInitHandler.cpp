/*
 * Drives the stream's state from two sources: "connection" stanzas report ready and reconnecting,
 * and the multiplexor's property reports the loss of the connection.
 */
#include "session/XmppMultiplexedInitHandler.h"

#include "session/CommKitElementalStream.h"

namespace qv {

std::shared_ptr<XmppMultiplexedInitHandler> XmppMultiplexedInitHandler::initWithStream(
    const std::shared_ptr<CommKitElementalStream>& stream) {
    auto handler = std::make_shared<XmppMultiplexedInitHandler>(stream);
    stream->addStanzaHandler(handler, "connection");
    if (auto host = stream->multiplexor()) {
        // The handler owns the observation, so a strong capture here could keep the handler alive
        // through its own callback.
        std::weak_ptr<XmppMultiplexedInitHandler> weak = handler;
        handler->connectedObservation_ = host->addPropertyObserver(
            std::string(CommKitStreamHost::kConnectedKey), false, [weak](const platform::PropertyChange&) {
                if (auto self = weak.lock()) self->onConnectedUpdated();
            });
    }
    return handler;
}

void XmppMultiplexedInitHandler::handleStanza(const std::shared_ptr<ZRStanza>& stanza) {
    auto stream = this->stream();
    if (!stream) return;
    const std::string* state = stanza->attributes().find("state");
    if (!state) return;
    if (*state == "ready") {
        const std::string* jid = stanza->attributes().find("jid");
        // The address is set before the stream is made ready, so whatever streamReady starts can
        // already use it. Without a "jid" none is passed.
        stream->overrideJID(jid ? std::optional<XmppJid>(XmppJid(*jid)) : std::nullopt);
        stream->streamReady();
    } else if (*state == "reconnecting") {
        stream->streamBeingReconnected();
    }
}

void XmppMultiplexedInitHandler::onConnectedUpdated() {
    auto stream = this->stream();
    if (!stream) return;
    auto host = stream->multiplexor();
    // Only a ready stream is reported as disconnected; a multiplexor that is gone counts as not
    // connected.
    if (stream->isReady() && (!host || !host->connected())) stream->streamDisconnected();
}

}  // namespace qv
