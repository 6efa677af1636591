#include "session/XmppGroupContact.h"

#include "session/EndpointRegistry.h"

namespace qv {

XmppGroupContact::XmppGroupContact(std::string groupGuid, const StringTable& strings)
    : NMContact(std::nullopt, strings), groupGuid_(std::move(groupGuid)) {
    setType(1);
}

std::shared_ptr<XmppGroupContact> XmppGroupContact::initWithGroupGuid(EndpointRegistry& registry,
                                                                      const std::string& groupGuid) {
    auto contact = std::make_shared<XmppGroupContact>(groupGuid, registry.strings());
    contact->endpoint_ = XmppQvrnGuidEndpoint::initWithGuidString(registry, groupGuid, contact, true);
    contact->addEndpoint(contact->endpoint_);
    return contact;
}

}  // namespace qv
