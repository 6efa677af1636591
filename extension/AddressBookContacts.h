#pragma once

#include <filesystem>

#include "extension/SenderResolver.h"

namespace qv {
class CUtilPhoneNumberFormatter;
}

namespace qv::extension {

// The system address book as the extension reads it: the app's folder of vCards and the
// permission recorded beside them (`AddressBookFolder`), read-only. A search reads the folder
// afresh and stops at the first card holding the number, each card number compared in its
// normalised form; pictures are decoded only for the card found. One thread at a time (the rewrite's).
class AddressBookContacts : public SystemContacts {
public:
    AddressBookContacts(std::filesystem::path folder, CUtilPhoneNumberFormatter& formatter);

    Authorization authorizationStatus() override;
    // None without access, as the platform gives none.
    std::optional<ContactRecord> findSystemContact(const std::string& phone) override;

private:
    std::filesystem::path folder_;
    CUtilPhoneNumberFormatter& formatter_;
};

}  // namespace qv::extension
