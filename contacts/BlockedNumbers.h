#pragma once

#include <mutex>
#include <set>
#include <string>

namespace qv {

class ZREndpointProtocol;

// The block list as the contacts see it (a copy kept apart from the settings' `Blacklist`,
// which contacts/ cannot reach): the normalised numbers and service ids of
// blocked endpoints. The settings' block list (which sends block and unblock requests and keeps
// the list) fills it with `setBlacklistedStrings`. Any thread.
class BlockedNumbers {
public:
    static constexpr const char* updateNotification = "BlacklistUpdated";
    static constexpr const char* errorNotification = "BlacklistError";

    std::set<std::string> blacklistedStrings() const;
    void setBlacklistedStrings(std::set<std::string> strings);
    // The endpoint's normalised string is on the list.
    bool isBlacklisted(const ZREndpointProtocol& endpoint) const;

private:
    mutable std::mutex mutex_;
    std::set<std::string> strings_;
};

}  // namespace qv
