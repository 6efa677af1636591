#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "contacts/VCard.h"

namespace qv {

class NMContact;

// A contact shared as a vCard 3.0 file. Any thread for the text; the file is written where the
// caller runs (the share flow runs it off the main queue).
struct ContactSharing {
    // The card of the contact: its seven name fields (all empty for a contact without fields) and
    // one phone per endpoint in the contact's order, labelled with the endpoint's label and given
    // in display form.
    static VCardContact vCardContact(const NMContact& contact);
    static std::string contactVCardRepresentation(const NMContact& contact);
    // Writes the card atomically to "contact.vcf" in `documentsFolder` (replacing an earlier one)
    // and gives its path; none, and no path to a missing or stale file, when the write fails.
    static std::optional<std::filesystem::path> saveVCardInfoToLocalFile(const NMContact& contact,
                                                                         const std::filesystem::path& documentsFolder);
};

}  // namespace qv
