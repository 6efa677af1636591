/*
 * Gives out guid endpoints through the registry, so that a contact made later for a known id takes
 * over the existing endpoint, and finds the name to show for an endpoint's contact.
 */
#include "session/XmppQvrnGuidEndpoint.h"

#include "session/EndpointRegistry.h"

namespace qv {

std::string translatedProductName(const StringTable& strings) { return strings.localizedString("Vormelian"); }

std::shared_ptr<XmppQvrnGuidEndpoint> XmppQvrnGuidEndpoint::initWithGuidString(EndpointRegistry& registry,
                                                                               const std::string& guid,
                                                                               const std::shared_ptr<ZRContactProtocol>& contact,
                                                                               bool isGroup) {
    // Without a contact even a known id gets a new endpoint, which takes its place in the
    // registry.
    if (auto existing = registry.guidForString(guid); existing && contact) {
        contact->addEndpoint(existing);
        existing->contact_ = contact;
        return existing;
    }
    auto endpoint = std::make_shared<XmppQvrnGuidEndpoint>(ConstructionKey(), guid, isGroup, contact, registry.strings());
    registry.registerGuidEndpoint(endpoint);
    return endpoint;
}

// The string table is kept by reference and must outlive the endpoint.
XmppQvrnGuidEndpoint::XmppQvrnGuidEndpoint(ConstructionKey, std::string guid, bool isGroup,
                                           const std::shared_ptr<ZRContactProtocol>& contact, const StringTable& strings)
    : guid_(std::move(guid)), isGroup_(isGroup), contact_(contact), strings_(strings) {}

std::string XmppQvrnGuidEndpoint::contactDisplayName() const {
    auto owner = contact_.lock();
    if (!owner) return translatedProductName(strings_);
    if (owner->containsValidName()) return owner->name();
    // Asking for the name changes the contact: the product name is stored in it. A group contact
    // then holds a valid name, so its next call returns at the check above.
    owner->updateFieldsFromString(translatedProductName(strings_));
    return owner->name();
}

}  // namespace qv
