#pragma once

#include <memory>

#include "apps/quenvora/TabParts.h"

namespace qv {

// The Contacts tab: the address book's list over the contacts back end, the block list and
// the flow manager's contact screens; its links are named to the link audit as it is made.
// Main queue only.
class ContactsCoordinator {
public:
    explicit ContactsCoordinator(TabParts parts);
    ContactsCoordinator(const ContactsCoordinator&) = delete;
    ContactsCoordinator& operator=(const ContactsCoordinator&) = delete;

    // The Contacts tab's content, made anew on each selection.
    std::shared_ptr<platform::ui::ViewController> makeContactsTab();

private:
    TabParts parts_;
};

}  // namespace qv
