/*
 * Resolves a push's address to a display name, tones and contact, and a group's id to a title. An
 * address is classified first; a phone number then goes through findContact to either the address
 * book or the private store, and the record found supplies both name and tones. Group titles use
 * the same lookup for each member after the rows have been sorted and stripped of repeats. The
 * account and the stores are loaded on first use and kept in unsynchronised optionals, which is
 * why one instance must stay on one thread.
 */
#include "extension/SenderResolver.h"

#include <algorithm>
#include <set>
#include <utility>

#include "contacts/PrivateContactEntities.h"
#include "foundation/CUtilPhoneNumberFormatter.h"
#include "foundation/StringTable.h"
#include "foundation/TextExtensions.h"
#include "extension/PushPayload.h"
#include "session/XmppGroupMember.h"

namespace qv::extension {
namespace {

using platform::Value;
using platform::store::Predicate;

std::optional<std::string> optionalText(const Value& value) {
    if (const std::string* text = value.asText()) return *text;
    return std::nullopt;
}

// Builds a model with just one entity, so that opening a store demands no other table of it.
std::shared_ptr<const platform::store::ManagedObjectModel> modelOf(
    const std::shared_ptr<const platform::store::EntityDescription>& entity) {
    return std::make_shared<const platform::store::ManagedObjectModel>("Messages", std::vector{entity});
}

}  // namespace

SenderResolver::SenderResolver(Parts parts) : parts_(std::move(parts)) {
    // Filling the null parts here lets the other methods dereference both pointers unchecked.
    if (!parts_.formatter) parts_.formatter = &CUtilPhoneNumberFormatter::sharedFormatter();
    if (!parts_.strings) parts_.strings = &StringTable::main();
}

SenderResolver::~SenderResolver() = default;

const AccountIdentity& SenderResolver::account() {
    if (!account_) account_.emplace(parts_.container);
    return *account_;
}

std::string SenderResolver::localized(std::string_view key) const { return parts_.strings->localizedString(key); }

std::string SenderResolver::formattedNumber(const std::string& number) {
    return parts_.formatter->adjustFormattedNumber(parts_.formatter->formatNumber(number, true), true);
}

// Each table of the message store is opened on its own, so a store that lacks one of them
// (an older app) still gives the other.
const std::shared_ptr<ReadOnlyStore>& SenderResolver::messageStore() {
    // The outer optional records that opening was tried, the inner pointer whether it worked. It
    // is set before the attempt, so a missing container or file gives null from then on and is not
    // tried again, even if the file appears later.
    if (!messageStore_) {
        messageStore_.emplace();
        if (parts_.container) {
            *messageStore_ = ReadOnlyStore::open(*parts_.container / "CoreDataStore" / "Vormelian.sqlite",
                                                 modelOf(XmppGroupMember::entityDescription()));
        }
    }
    return *messageStore_;
}

const std::shared_ptr<ReadOnlyStore>& SenderResolver::privateStore() {
    // Remembers a failed opening in the same way as messageStore().
    if (!privateStore_) {
        privateStore_.emplace();
        if (parts_.container) {
            *privateStore_ = ReadOnlyStore::open(PrivateContactsFile::storeFile(*parts_.container),
                                                 PrivateContactsFile::model());
        }
    }
    return *privateStore_;
}

ResolvedSender SenderResolver::resolveSenderName(const std::string& address) {
    // The order of these checks matters: an address that cannot be read as a number is shown as it
    // stands, then the app's own name in any letter case, and what is left without being a phone
    // number gets the localized name. These early results carry no tones and no contact.
    if (!CUtilPhoneNumberFormatter::isNumberStringConvertible(address)) return {.name = address};
    if (asciiLowercased(address) == "vormelian") return {.name = address};
    if (!CUtilPhoneNumberFormatter::isPhoneNumberAddress(address)) return {.name = localized("Vormelian")};
    auto contact = findContact(address);
    if (!contact) return {.name = formattedNumber(address)};
    ResolvedSender sender;
    sender.name = displayName(*contact);
    sender.ringTone = contactTone(ToneKind::ringTone, *contact);
    sender.textTone = contactTone(ToneKind::textTone, *contact);
    // The move comes last because the name and both tones are read from `contact` above.
    sender.contact = std::move(contact);
    return sender;
}

std::optional<ContactRecord> SenderResolver::findContact(const std::string& phone) {
    // Both lookups match on the normalised number, so different spellings of one number find the
    // same contact. Text that is not a phone number is searched for unchanged.
    const std::string number =
        CUtilPhoneNumberFormatter::isPhoneNumberAddress(phone) ? parts_.formatter->normalizeNumber(phone) : phone;
    if (parts_.systemContacts) {
        const auto status = parts_.systemContacts->authorizationStatus();
        const bool granted = status == SystemContacts::Authorization::authorized ||
                             (parts_.limitedAccessCounts && status == SystemContacts::Authorization::limited);
        // With access granted the address book's answer is final: a number it lacks gives none,
        // and the private store is not asked. That store serves only when there is no address book
        // or no access.
        if (granted) return parts_.systemContacts->findSystemContact(number);
    }
    return fetchPrivateContact(number);
}

// Joins by hand across three tables: the phone row gives the owner's id, the id gives the contact
// row, and the same id then collects the name and phone rows. Without the first two there is no
// contact; if fetching names or numbers fails, the record is still returned with those fields
// empty.
std::optional<ContactRecord> SenderResolver::fetchPrivateContact(const std::string& phone) {
    const auto& store = privateStore();
    if (!store) return std::nullopt;
    auto phones = store->fetch(*PhoneComponent::entityDescription(), Predicate::equal("phone", Value(phone)), {}, 1);
    if (!phones || phones->empty()) return std::nullopt;
    // A reference into `phones`, which therefore has to stay alive and unchanged while `owner` is
    // used in the queries below.
    const Value& owner = phones->front()[PhoneComponent::kContact];
    if (!owner.asText()) return std::nullopt;
    auto contacts = store->fetch(*PrivateContact::entityDescription(), Predicate::equal("contactId", owner), {}, 1);
    if (!contacts || contacts->empty()) return std::nullopt;
    const auto& row = contacts->front();

    ContactRecord record;
    record.identifier = *owner.asText();
    if (const Bytes* avatar = row[PrivateContact::kAvatar].asBytes()) record.imageData = *avatar;
    // Setting this, even with both tones empty, marks the record as private, and contactTone then
    // looks no further.
    record.privateContact = ContactRecord::PrivateTones{optionalText(row[PrivateContact::kRingTone]),
                                                        optionalText(row[PrivateContact::kTextTone])};
    if (auto names = store->fetch(*NameComponent::entityDescription(), Predicate::equal("contact", owner))) {
        // The position in this array is the stored name type, so the order must not change: a row
        // of type 1 titled "Ann" fills givenName, one of type 3 titled "Lee" fills familyName.
        std::string* fields[] = {&record.namePrefix, &record.givenName,  &record.middleName,      &record.familyName,
                                 &record.nameSuffix, &record.nickname,   &record.organizationName};
        for (const auto& name : *names) {
            // A type that is not an integer becomes -1 and is skipped by the range check, which
            // keeps the index within the seven fields. If a type occurs twice, the row fetched
            // later wins.
            const int64_t type = name[NameComponent::kType].integerOr(-1);
            const std::string* title = name[NameComponent::kTitle].asText();
            if (title && !title->empty() && type >= 0 && type <= 6) *fields[type] = *title;
        }
    }
    if (auto numbers = store->fetch(*PhoneComponent::entityDescription(), Predicate::equal("contact", owner),
                                    {{"order", true}})) {
        for (const auto& number : *numbers) {
            const std::string* text = number[PhoneComponent::kPhone].asText();
            if (text && !text->empty()) record.phoneNumbers.push_back(*text);
        }
    }
    return record;
}

// Joins the filled name parts with single spaces. With no prefix the first part leaves a space in
// front, " Ann Lee", which the trim removes. If nothing remains, the nickname is used in quotes,
// then the organisation, so the result is empty when that is empty too.
std::string SenderResolver::displayName(const ContactRecord& contact) const {
    std::string name = contact.namePrefix;
    auto append = [&name](const std::string& part) {
        if (part.empty()) return;
        name += ' ';
        name += part;
    };
    if (parts_.familyNameFirst) {
        append(contact.familyName);
        append(contact.givenName);
        append(contact.middleName);
    } else {
        append(contact.givenName);
        append(contact.middleName);
        append(contact.familyName);
    }
    append(contact.nameSuffix);
    name = whiteSpaceTrimmed(name);
    if (!name.empty()) return name;
    if (!contact.nickname.empty()) return "\"" + contact.nickname + "\"";
    return contact.organizationName;
}

std::string SenderResolver::initials(const ContactRecord& contact) const {
    // The first character, whole (UTF-8), upper-cased when it is ASCII.
    auto first = [](const std::string& text) {
        if (text.empty()) return std::string();
        std::size_t length = 1;
        const auto lead = static_cast<unsigned char>(text[0]);
        // The lead byte of a UTF-8 character tells its length: "É" starts with 0xC3, so two bytes
        // are taken. Cutting after one would leave invalid text.
        if (lead >= 0xF0) length = 4;
        else if (lead >= 0xE0) length = 3;
        else if (lead >= 0xC0) length = 2;
        // The min keeps the length within the text when its last character is cut short.
        std::string letter = text.substr(0, std::min(length, text.size()));
        // The cast to unsigned char is needed because toupper is undefined for negative values
        // other than EOF.
        if (length == 1) letter[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(letter[0])));
        return letter;
    };
    if (!contact.givenName.empty() && !contact.familyName.empty()) {
        return parts_.familyNameFirst ? first(contact.familyName) + first(contact.givenName)
                                      : first(contact.givenName) + first(contact.familyName);
    }
    // Reached when given or family name is missing, so this gives one letter at most: a contact
    // with only the family name "Lee" gives "L".
    for (const std::string* field : {&contact.givenName, &contact.familyName, &contact.nickname, &contact.organizationName}) {
        if (!field->empty()) return first(*field);
    }
    return {};
}

// A private contact carries its tones in the record; for an address-book contact they are looked
// up by identifier in the message store. None means that no tone is stored or that the store could
// not be read.
std::optional<std::string> SenderResolver::contactTone(ToneKind kind, const ContactRecord& contact) {
    if (contact.privateContact) {
        return kind == ToneKind::ringTone ? contact.privateContact->ringTone : contact.privateContact->textTone;
    }
    if (!parts_.container) return std::nullopt;
    // Opened once, on the first address-book contact.
    if (!contactExtensions_) {
        // The same file as messageStore() opens, but with a model of the tone table alone, so
        // either table can be missing without losing the other. A failed opening is kept as null
        // and not repeated.
        contactExtensions_.emplace(ReadOnlyStore::open(*parts_.container / "CoreDataStore" / "Vormelian.sqlite",
                                                       modelOf(ContactExtension::entityDescription())));
    }
    if (!*contactExtensions_) return std::nullopt;
    auto rows = (*contactExtensions_)->fetch(*ContactExtension::entityDescription(),
                                             Predicate::equal("identifier", Value(contact.identifier)), {}, 1);
    if (!rows || rows->empty()) return std::nullopt;
    return optionalText(rows->front()[kind == ToneKind::ringTone ? ContactExtension::kRingTone : ContactExtension::kTextTone]);
}

std::vector<GroupMemberRow> SenderResolver::fetchGroupMembers(const std::string& groupGuid) {
    const auto& store = messageStore();
    if (!store) return {};
    auto rows = store->fetch(*XmppGroupMember::entityDescription(), Predicate::equal("guid", Value(groupGuid)));
    if (!rows) return {};
    std::vector<GroupMemberRow> members;
    members.reserve(rows->size());
    for (const auto& row : *rows) {
        // A value of another kind becomes empty text or priority 0, so a damaged row still counts
        // as a member.
        members.push_back({row[XmppGroupMember::kGuid].textOr(""), row[XmppGroupMember::kEndpoint].textOr(""),
                           static_cast<int16_t>(row[XmppGroupMember::kPriority].integerOr(0))});
    }
    return members;
}

std::vector<GroupMemberRow> SenderResolver::sortedGroupMembers(const std::string& groupGuid) {
    auto members = fetchGroupMembers(groupGuid);
    // Sorting comes before the removal of repeats so that the copy with the lowest priority
    // survives: A(1), B(0), A(0) sorts to B(0), A(0), A(1) and ends as B, A.
    std::stable_sort(members.begin(), members.end(),
                     [](const GroupMemberRow& a, const GroupMemberRow& b) { return a.priority < b.priority; });
    // Each member once (a number in any of its spellings), the user once (by number or service
    // id): a store may hold the repeats a member list once carried.
    const auto& own = account();
    // The lambda holds these by reference, so the state is shared even if the algorithm copies the
    // predicate.
    std::set<std::string> seen;
    bool ownSeen = false;
    std::erase_if(members, [&](const GroupMemberRow& member) {
        const std::string key = CUtilPhoneNumberFormatter::isPhoneNumberAddress(member.endpoint)
                                    ? formatter().normalizeNumber(member.endpoint)
                                    : member.endpoint;
        const bool isOwn = member.endpoint == own.accountOwnNumber() || member.endpoint == own.accountOwnGuid() ||
                           key == own.accountOwnNumber();
        // exchange returns the old flag while setting it: false keeps the user's first row, true
        // drops each later one, even when one row has the number and another the service id.
        if (isOwn) return std::exchange(ownSeen, true);
        // insert reports false for a key already present, which marks the row as a repeat.
        return !seen.insert(key).second;
    });
    return members;
}

std::string SenderResolver::groupTitle(const std::string& groupGuid) {
    const auto members = sortedGroupMembers(groupGuid);
    if (members.empty()) return localized("Group");
    const auto& own = account();
    std::string title;
    for (const auto& member : members) {
        // The separator goes in only once there is text before it, so a title reads like "You, Ann
        // Lee" with no comma at either end.
        if (!title.empty()) title += ", ";
        if (member.endpoint == own.accountOwnNumber() || member.endpoint == own.accountOwnGuid()) {
            title += localized("You");
        } else if (CUtilPhoneNumberFormatter::isPhoneNumberAddress(member.endpoint)) {
            // Each number costs a contact lookup of its own; one that finds nobody is shown in its
            // display form.
            auto contact = findContact(member.endpoint);
            title += contact ? displayName(*contact) : formattedNumber(member.endpoint);
        } else {
            // Another user known only by a service id: named as a sender of that kind is.
            title += localized("Vormelian");
        }
    }
    return title;
}

}  // namespace qv::extension
