/*
 * Makes a contact's phone endpoint and derives its texts. The factory builds the object first and
 * only then hands it to the contact and the registry, since both take the finished shared pointer.
 * Display goes through the number as given, lookup through the normalised form.
 */
#include "session/NMEndpoint.h"

#include "session/EndpointRegistry.h"
#include "session/NMContact.h"

namespace qv {

std::shared_ptr<NMEndpoint> NMEndpoint::initWithNumberString(EndpointRegistry& registry, const std::string& number,
                                                             std::optional<std::string> customLabel,
                                                             std::shared_ptr<NMContact> contact) {
    auto endpoint = std::make_shared<NMEndpoint>(ConstructionKey(), registry, number, std::move(customLabel), contact);
    if (contact) contact->addEndpoint(endpoint);
    // A number that normalises to nothing has no key for the table; such an endpoint still belongs
    // to its contact and can be displayed.
    if (!endpoint->normalizedString_.empty()) registry.registerPhoneEndpoint(endpoint);
    return endpoint;
}

// Normalising reads the member number_, not the moved-from parameter, so number_ must stay
// declared before normalizedString_.
NMEndpoint::NMEndpoint(ConstructionKey, EndpointRegistry& registry, std::string number, std::optional<std::string> label,
                       std::shared_ptr<NMContact> contact)
    : registry_(registry),
      number_(std::move(number)),
      normalizedString_(registry.formatter().normalizeNumber(number_)),
      label_(std::move(label)),
      contact_(std::move(contact)) {}

std::string NMEndpoint::displayString() const { return registry_.formatter().formatNumber(number_, true); }

std::string NMEndpoint::labeledDisplayString() const {
    // An empty label counts as a missing one, so the text never starts with a bare colon.
    const std::string label = label_ && !label_->empty() ? *label_ : registry_.strings().localizedString("other");
    return label + ": " + displayString();
}

std::string NMEndpoint::contactDisplayName() const {
    if (contact_ && contact_->containsValidName()) return contact_->name();
    return displayString();
}

}  // namespace qv
