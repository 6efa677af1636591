/*
 * Turns a contact into vCard text and saves it: the contact is copied into a plain card,
 * `VCard::write` formats that, and the save writes the resulting text.
 */
#include "contacts/ContactSharing.h"

#include "contacts/NMContact.h"
#include "contacts/NMEndpoint.h"
#include "contacts/ZRContactFields.h"
#include "platform/AtomicFile.h"

namespace qv {

VCardContact ContactSharing::vCardContact(const NMContact& contact) {
    VCardContact card;
    if (auto fields = contact.fields()) {
        // Copies by position, so the card and the contact's fields must keep the same field order.
        for (std::size_t index = 0; index < card.fields.size(); ++index) card.fields[index] = fields->objectAtIndexedSubscript(index);
    }
    for (const auto& endpoint : contact.nmEndpoints()) card.phones.push_back({endpoint->label(), endpoint->displayString()});
    return card;
}

std::string ContactSharing::contactVCardRepresentation(const NMContact& contact) { return VCard::write(vCardContact(contact)); }

std::optional<std::filesystem::path> ContactSharing::saveVCardInfoToLocalFile(const NMContact& contact,
                                                                             const std::filesystem::path& documentsFolder) {
    const std::string text = contactVCardRepresentation(contact);
    const auto file = documentsFolder / "contact.vcf";
    // Mode 0600 lets the owner alone read and write the file; a failed write returns before the
    // path is given.
    if (!platform::AtomicFile::write(file, Bytes(text.begin(), text.end()), 0600)) return std::nullopt;
    return file;
}

}  // namespace qv
