#include "extension/AddressBookContacts.h"

#include "contacts/AddressBookFolder.h"
#include "foundation/CUtilPhoneNumberFormatter.h"

namespace qv::extension {
namespace {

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
                                         std::function<void(const std::string&)> log)
    : folder_(std::move(folder)), formatter_(formatter), log_(std::move(log)) {}

SystemContacts::Authorization AddressBookContacts::authorizationStatus() {
    return static_cast<Authorization>(AddressBookFolder::readAuthorization(folder_));
}

std::optional<ContactRecord> AddressBookContacts::findSystemContact(const std::string& phone) {
    const auto status = authorizationStatus();
    if (status != Authorization::authorized && status != Authorization::limited) return std::nullopt;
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
            if (foundIndex < cards.size()) found->imageData = std::move(cards[foundIndex].contact.photo);
        }
    }
    return found;
}

}  // namespace qv::extension
