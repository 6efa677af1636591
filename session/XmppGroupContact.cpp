/*
 * Ties a group's contact to its registered endpoint and falls back on that endpoint for a name.
 */
#include "session/XmppGroupContact.h"

#include "session/EndpointRegistry.h"

namespace qv {

XmppGroupContact::XmppGroupContact(std::string groupGuid, const StringTable&) : groupGuid_(std::move(groupGuid)) {}

std::string XmppGroupContact::name() const {
    if (!givenName_.empty()) return givenName_;
    return endpoint_ ? endpoint_->displayString() : std::string();
}

void XmppGroupContact::addEndpoint(const std::shared_ptr<ZREndpointProtocol>&) {
    // A group has the one endpoint of its id, set when it is made.
}

std::vector<std::shared_ptr<ZREndpointProtocol>> XmppGroupContact::endpoints() const {
    if (!endpoint_) return {};
    return {endpoint_};
}

std::shared_ptr<XmppGroupContact> XmppGroupContact::initWithGroupGuid(EndpointRegistry& registry,
                                                                      const std::string& groupGuid) {
    auto contact = std::make_shared<XmppGroupContact>(groupGuid, registry.strings());
    // The contact has to exist first, because the endpoint is pointed at it. It owns the endpoint,
    // which refers back only weakly, so the two form no ownership cycle. A reused endpoint is also
    // offered through addEndpoint, which ignores it; this assignment is what stores it.
    contact->endpoint_ = XmppQvrnGuidEndpoint::initWithGuidString(registry, groupGuid, contact, true);
    return contact;
}

}  // namespace qv
