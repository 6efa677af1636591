/*
 * Finds the stored card that holds a given phone number and turns it into a contact record. The
 * sender index, when there is one, is asked first; a full folder scan answers when the index is
 * absent, does not load or names a card that no longer matches. The number must arrive already
 * normalized, since only the cards' side is normalized before comparing.
 */
#include "extension/AddressBookContacts.h"

#include "contacts/AddressBookFolder.h"
#include "contacts/SenderIndex.h"
#include "foundation/CUtilPhoneNumberFormatter.h"

namespace qv::extension {
namespace {

// Moves the texts and the picture out of `card`, so an identifier derived from the card has to be
// computed before this body runs, as both callers do in the argument.
ContactRecord recordOf(std::string identifier, VCardContact& card) {
    using Field = VCardContact::Field;
    ContactRecord record;
    record.identifier = std::move(identifier);
    record.namePrefix = std::move(card.fields[Field::prefix]);
    record.givenName = std::move(card.fields[Field::firstName]);
    record.middleName = std::move(card.fields[Field::middleName]);
    record.familyName = std::move(card.fields[Field::lastName]);
    record.nameSuffix = std::move(card.fields[Field::suffix]);
    record.nickname = std::move(card.fields[Field::nickname]);
    record.organizationName = std::move(card.fields[Field::company]);
    for (auto& phone : card.phones) record.phoneNumbers.push_back(std::move(phone.number));
    record.imageData = std::move(card.photo);
    return record;
}

}  // namespace

AddressBookContacts::AddressBookContacts(std::filesystem::path folder, CUtilPhoneNumberFormatter& formatter,
                                         std::function<void(const std::string&)> log,
                                         std::optional<std::filesystem::path> senderIndex)
    : folder_(std::move(folder)), formatter_(formatter), log_(std::move(log)), senderIndex_(std::move(senderIndex)) {}

SystemContacts::Authorization AddressBookContacts::authorizationStatus() {
    // The cast keeps the number as it is, so the folder's values must line up with
    // Authorization's.
    return static_cast<Authorization>(AddressBookFolder::readAuthorization(folder_));
}

std::optional<ContactRecord> AddressBookContacts::findSystemContact(const std::string& phone) {
    const auto status = authorizationStatus();
    if (status != Authorization::authorized && status != Authorization::limited) return std::nullopt;
    if (!senderIndex_) return findByScan(phone);
    const SenderIndex::Normalize normalize = [this](const std::string& number) {
        return formatter_.normalizeNumber(number);
    };
    auto index = SenderIndex::load(*senderIndex_, folder_, normalize);
    if (!index) return findByScan(phone);
    auto hit = index->find(phone);
    // A loaded index without the number is final and starts no scan; the note tells that a
    // truncated index may have left the number out.
    if (!hit) {
        if (index->truncated() && log_) log_(AddressBookFolder::truncationNote());
        return std::nullopt;
    }
    // The card the index names, read on its own, must still hold the number.
    auto text = AddressBookFolder::readCardFile(hit->file);
    // The range is half open: begin 120 and end 300 cut out 180 bytes. If the file now has only
    // 250, the check fails and the scan decides.
    if (text && hit->end <= text->size()) {
        auto cards = VCard::readCards(std::string_view(*text).substr(hit->begin, hit->end - hit->begin));
        if (cards.size() == 1) {
            for (const auto& number : cards[0].contact.phones) {
                if (number.number.empty() || formatter_.normalizeNumber(number.number) != phone) continue;
                // The slice holds a single card, so its position and the card count come from the
                // index; the scan passes the same two values for the whole file.
                return recordOf(AddressBookFolder::identifierOf(cards[0].contact, hit->file, hit->card, hit->cards),
                                cards[0].contact);
            }
        }
    }
    return findByScan(phone);
}

std::optional<ContactRecord> AddressBookContacts::findByScan(const std::string& phone) {
    std::optional<ContactRecord> found;
    std::filesystem::path foundFile;
    std::size_t foundIndex = 0;
    bool truncated = false;
    // An unreadable folder is a failed enumeration: nothing was found before it. Pictures are
    // left encoded while searching; only the card found has its picture decoded.
    AddressBookFolder::scan(
        folder_,
        [&](const std::filesystem::path& file, std::vector<VCardContact>& cards) {
            for (std::size_t i = 0; i < cards.size(); ++i) {
                for (const auto& number : cards[i].phones) {
                    if (number.number.empty() || formatter_.normalizeNumber(number.number) != phone) continue;
                    found = recordOf(AddressBookFolder::identifierOf(cards[i], file, i, cards.size()), cards[i]);
                    foundFile = file;
                    foundIndex = i;
                    // The first match wins, and false ends the scan.
                    return false;
                }
            }
            return true;
        },
        &truncated, VCard::Pictures::skip);
    if (truncated && log_) log_(AddressBookFolder::truncationNote());
    if (found) {
        if (auto text = AddressBookFolder::readCardFile(foundFile)) {
            auto cards = VCard::readCards(*text);
            // The file is read a second time and may have changed, hence the bounds check. If this
            // read fails, the contact is still returned.
            if (foundIndex < cards.size()) found->imageData = std::move(cards[foundIndex].contact.photo);
        }
    }
    return found;
}

}  // namespace qv::extension
