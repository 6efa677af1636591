#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace qv {

class NMContact;

// The contact list in sections: the contacts under each one-character initial, and the initials
// in display order ("#" last). A plain value.
struct ContactSortResult {
    std::map<std::string, std::vector<std::shared_ptr<NMContact>>> contactsByIntial;
    std::vector<std::string> sortedInitials;

    static ContactSortResult resultWithContacts(std::map<std::string, std::vector<std::shared_ptr<NMContact>>> contacts,
                                                std::vector<std::string> initials) {
        return ContactSortResult{std::move(contacts), std::move(initials)};
    }
};

}  // namespace qv
