#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "extension/SenderResolver.h"

namespace qv {
class CUtilPhoneNumberFormatter;
}

namespace qv::extension {

// The system address book as the extension reads it: the app's folder of vCards and the
// permission recorded beside them (`AddressBookFolder`), read-only. A search reads the folder
// afresh (or, while the app's sender index is current, only the card it names) and stops at the
// first card holding the number, each card number compared in its normalised form; pictures are
// decoded only for the card found. One thread at a time (the rewrite's).
class AddressBookContacts : public SystemContacts {
public:
    // `log` hears when a search met the reader's card limit (the cards after it were not read).
    // With `senderIndex` (the app's index of the book, `SenderIndex`), a current index says
    // which card to read, or that none holds the number; a missing, stale or damaged one, or a
    // card not where it says, means reading the folder.
    AddressBookContacts(std::filesystem::path folder, CUtilPhoneNumberFormatter& formatter,
                        std::function<void(const std::string&)> log = {},
                        std::optional<std::filesystem::path> senderIndex = std::nullopt);

    Authorization authorizationStatus() override;
    // None without access, as the platform gives none.
    std::optional<ContactRecord> findSystemContact(const std::string& phone) override;

private:
    std::optional<ContactRecord> findByScan(const std::string& phone);

    std::filesystem::path folder_;
    CUtilPhoneNumberFormatter& formatter_;
    std::function<void(const std::string&)> log_;
    std::optional<std::filesystem::path> senderIndex_;
};

}  // namespace qv::extension
