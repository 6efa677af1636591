/*
 * Ties the activity of the main stream to that of its multiplexor: a successful connect activates
 * it once, and the first close after that deactivates it. The `active_` flag guards both
 * directions, so repeated calls, a failure stanza and the destructor can all lead to the same
 * close.
 */
#include "session/CommKitMainStream.h"

namespace qv {

std::shared_ptr<CommKitMainStream> CommKitMainStream::initWithMultiplexor(
    std::weak_ptr<CommKitStreamHost> multiplexor, int8_t index, std::shared_ptr<ZRAccountProtocol> account,
    platform::Runtime& runtime, std::shared_ptr<XmppIqIdSource> ids) {
    auto stream = std::make_shared<CommKitMainStream>(ConstructionKey{}, std::move(multiplexor), index,
                                                      std::move(account), runtime);
    stream->setUpHandlers(ids);
    stream->addStanzaHandler(std::weak_ptr<CommKitElementalStreamStanzaDelegate>(stream), "failure");
    return stream;
}

CommKitMainStream::~CommKitMainStream() { closeMainStream(); }

bool CommKitMainStream::connect() {
    if (!CommKitElementalStream::connect()) {
        active_ = false;
        return false;
    }
    if (!active_) {
        active_ = true;
        if (auto host = multiplexor()) host->activate();
    }
    return true;
}

void CommKitMainStream::close() { closeMainStream(); }

void CommKitMainStream::closeMainStream() {
    if (!active_) return;
    // Cleared before the host is told, because `deactivate` may restart the connection, and a
    // restart spares the parser of a stream that still counts as active.
    active_ = false;
    if (auto host = multiplexor()) host->deactivate();
    closeStream();
}

void CommKitMainStream::handleFatalError(const std::optional<std::string>&) {
    if (!active_) return;
    if (auto host = multiplexor()) host->handleStreamError();
}

void CommKitMainStream::handleStanza(const std::shared_ptr<ZRStanza>& stanza) {
    const auto reason = stanza->firstChild();
    // A failure without a child element has no reason to match, so it closes the stream too.
    if (reason && reason->name() == "not-authorized") return;
    close();
}

}  // namespace qv
