/*
 * Splits endpoint look-ups in two: phone and temporary-contact requests are forwarded to the
 * installed contact model, while service endpoints are kept here in a map.
 */
#include "session/EndpointRegistry.h"

#include "session/XmppQvrnGuidEndpoint.h"

namespace qv {

// Built on the first call with the default formatter and strings; the language makes that
// initialisation happen once even with concurrent callers.
EndpointRegistry& EndpointRegistry::shared() {
    static EndpointRegistry registry;
    return registry;
}

std::shared_ptr<ZREndpointProtocol> EndpointRegistry::nmEndpointForPhoneString(const std::string& normalizedNumber) const {
    return contacts_ ? contacts_->nmEndpointForPhoneString(normalizedNumber) : nullptr;
}

std::shared_ptr<ZREndpointProtocol> EndpointRegistry::tempContactEndpointForPhone(const std::string& normalizedNumber) {
    return contacts_ ? contacts_->tempContactEndpointForPhone(normalizedNumber) : nullptr;
}

std::shared_ptr<ZREndpointProtocol> EndpointRegistry::tempContactEndpointForGuid(const std::string& guid,
                                                                                 std::shared_ptr<ZRContactFields> fields) {
    return contacts_ ? contacts_->tempContactEndpointForGuid(guid, std::move(fields)) : nullptr;
}

// The match is exact, so callers pass the form that normalizedString() gives at registration.
std::shared_ptr<XmppQvrnGuidEndpoint> EndpointRegistry::guidForString(const std::string& guid) const {
    auto found = guids_.find(guid);
    return found == guids_.end() ? nullptr : found->second;
}

// A second endpoint with the same normalised string replaces the first in the table.
void EndpointRegistry::registerGuidEndpoint(const std::shared_ptr<XmppQvrnGuidEndpoint>& endpoint) {
    guids_.insert_or_assign(endpoint->normalizedString(), endpoint);
}

}  // namespace qv
