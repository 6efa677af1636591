/*
 * Gives access to the shared hub's worlds and ties the tag and supplemental worlds to the stanza
 * handlers they own.
 */
#include "session/ElementalWorlds.h"

#include "session/ChatUniverse.h"

namespace qv {

std::shared_ptr<AdWorld> AdWorld::instance() { return ChatUniverse::sharedInstance()->adWorld(); }

// The stream is copied into the base, not moved, because the handler is made from the same pointer
// next.
TagWorld::TagWorld(std::shared_ptr<CommKitElementalStream> stream, std::optional<std::filesystem::path> tagsFolder)
    : QVRNWorld(stream), handler_(QVRNStanzaHandler::initWithStream<TagStanzaHandler>(stream, std::move(tagsFolder))) {}

std::shared_ptr<TagWorld> TagWorld::instance() { return ChatUniverse::sharedInstance()->tagWorld(); }

std::shared_ptr<SupplementalWorld> SupplementalWorld::instance() {
    return ChatUniverse::sharedInstance()->supplementalWorld();
}

// Later calls return the handler kept from the first; the unlocked check relies on the main-queue
// rule.
const std::shared_ptr<XmppBlockSuppQueryHandler>& SupplementalWorld::handler() {
    if (!handler_) handler_ = QVRNStanzaHandler::initWithStream<XmppBlockSuppQueryHandler>(stream(), namespaces_);
    return handler_;
}

}  // namespace qv
