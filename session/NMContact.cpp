/*
 * Works out the names that contacts are shown by and makes temporary contacts, each with one
 * endpoint, for a phone number or a service guid. Contacts refer to their endpoints weakly, so
 * whoever receives a new endpoint has to keep it. The name is computed on first use and cached
 * until the fields are replaced.
 */
#include "session/NMContact.h"

#include "session/EndpointRegistry.h"
#include "session/NMEndpoint.h"
#include "session/XmppQvrnGuidEndpoint.h"

namespace qv {

std::string ContactFields::fullName() const {
    // With both parts empty this returns the empty family name, and `containsValidName` relies on
    // that to mean "no name".
    if (givenName.empty()) return familyName;
    if (familyName.empty()) return givenName;
    return givenName + " " + familyName;
}

std::string translatedProductName(const StringTable& strings) { return strings.localizedString("Vormelian"); }

NMContact::NMContact(std::optional<ContactFields> fields, const StringTable& strings)
    : fields_(std::move(fields)), strings_(strings) {
    type_ = containsValidName() ? 1 : 0;
}

std::shared_ptr<ZREndpointProtocol> NMContact::tempContactEndpointForPhone(EndpointRegistry& registry,
                                                                          const std::string& normalizedNumber) {
    auto contact = std::make_shared<NMContact>(std::nullopt, registry.strings());
    return NMEndpoint::initWithNumberString(registry, normalizedNumber, registry.strings().localizedString("unknown"),
                                            std::move(contact));
}

void NMContact::setFields(std::optional<ContactFields> fields) {
    fields_ = std::move(fields);
    name_.reset();
}

const std::string& NMContact::name() {
    if (!name_) {
        std::string name = fields_ ? fields_->fullName() : std::string();
        if (name.empty()) {
            // `endpoints` gives only those still alive, and the list keeps them alive while the
            // display text is read.
            auto all = endpoints();
            name = all.empty() ? strings_.localizedString("Unknown contact") : all.front()->displayString();
        }
        name_ = std::move(name);
    }
    return *name_;
}

void NMContact::addEndpoint(const std::shared_ptr<ZREndpointProtocol>& endpoint) {
    // Checked before the loop because an expired entry locks to null and would otherwise match a
    // null argument.
    if (!endpoint) return;
    for (const auto& held : endpoints_) {
        // Duplicates are recognised by identity: two separate endpoint objects for the same
        // address are both kept.
        if (held.lock() == endpoint) return;
    }
    endpoints_.push_back(endpoint);
}

std::vector<std::shared_ptr<ZREndpointProtocol>> NMContact::endpoints() const {
    std::vector<std::shared_ptr<ZREndpointProtocol>> live;
    for (const auto& held : endpoints_) {
        // Expired entries are skipped here but stay in `endpoints_`.
        if (auto endpoint = held.lock()) live.push_back(std::move(endpoint));
    }
    return live;
}

std::shared_ptr<ZREndpointProtocol> XmppContact::tempContactEndpointForGuid(EndpointRegistry& registry,
                                                                          const std::string& guid,
                                                                          std::optional<ContactFields> fields) {
    // Filled in before the contact is built, because its constructor derives the type from whether
    // the fields hold a name.
    if (!fields) fields = ContactFields{translatedProductName(registry.strings()), {}};
    auto contact = std::make_shared<XmppContact>(std::move(fields), registry.strings());
    auto endpoint = XmppQvrnGuidEndpoint::initWithGuidString(registry, guid, contact, false);
    // Gives the contact its link back to the endpoint; an endpoint it already holds is not added
    // twice.
    contact->addEndpoint(endpoint);
    return endpoint;
}

}  // namespace qv
