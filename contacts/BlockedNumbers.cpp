/*
 * Holds the blocked strings under a mutex: setting replaces the whole set rather than adding to
 * it, and a check looks up the endpoint's normalised string.
 */
#include "contacts/BlockedNumbers.h"

#include "session/ZREndpointProtocol.h"

namespace qv {

std::set<std::string> BlockedNumbers::blacklistedStrings() const {
    std::lock_guard lock(mutex_);
    return strings_;
}

void BlockedNumbers::setBlacklistedStrings(std::set<std::string> strings) {
    std::lock_guard lock(mutex_);
    strings_ = std::move(strings);
}

bool BlockedNumbers::isBlacklisted(const ZREndpointProtocol& endpoint) const {
    std::lock_guard lock(mutex_);
    return strings_.count(endpoint.normalizedString()) > 0;
}

}  // namespace qv
