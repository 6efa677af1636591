/*
 * Keeps a set of strings behind one lock, read and replaced as whole copies, and tells whether an
 * endpoint's normalised string is exactly in it.
 */
#include "contacts/Blacklist.h"

#include "session/ZREndpointProtocol.h"

namespace qv {

std::set<std::string> Blacklist::blacklistedStrings() const {
    std::lock_guard lock(mutex_);
    return strings_;
}

void Blacklist::setBlacklistedStrings(std::set<std::string> strings) {
    std::lock_guard lock(mutex_);
    strings_ = std::move(strings);
}

bool Blacklist::isBlacklisted(const ZREndpointProtocol& endpoint) const {
    std::lock_guard lock(mutex_);
    return strings_.count(endpoint.normalizedString()) > 0;
}

}  // namespace qv
