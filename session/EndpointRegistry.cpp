#include "session/EndpointRegistry.h"

#include "session/NMEndpoint.h"
#include "session/XmppQvrnGuidEndpoint.h"

namespace qv {

EndpointRegistry& EndpointRegistry::shared() {
    static EndpointRegistry registry;
    return registry;
}

std::shared_ptr<NMEndpoint> EndpointRegistry::nmEndpointForPhoneString(const std::string& normalizedNumber) const {
    std::lock_guard lock(numbersMutex_);
    auto found = numbers_.find(normalizedNumber);
    return found == numbers_.end() ? nullptr : found->second;
}

void EndpointRegistry::registerPhoneEndpoint(const std::shared_ptr<NMEndpoint>& endpoint) {
    std::lock_guard lock(numbersMutex_);
    numbers_.insert_or_assign(endpoint->normalizedString(), endpoint);
}

std::shared_ptr<XmppQvrnGuidEndpoint> EndpointRegistry::guidForString(const std::string& guid) const {
    auto found = guids_.find(guid);
    return found == guids_.end() ? nullptr : found->second;
}

void EndpointRegistry::registerGuidEndpoint(const std::shared_ptr<XmppQvrnGuidEndpoint>& endpoint) {
    guids_.insert_or_assign(endpoint->normalizedString(), endpoint);
}

}  // namespace qv
