#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "extension/AccountIdentity.h"
#include "extension/ReadOnlyStore.h"
#include "platform/Bytes.h"

namespace qv {
class CUtilPhoneNumberFormatter;
class StringTable;
}  // namespace qv

namespace qv::extension {

// A person of the address book (or a private contact made into one), as far as a notification
// needs it.
struct ContactRecord {
    std::string identifier{};
    std::string namePrefix{}, givenName{}, middleName{}, familyName{}, nameSuffix{}, nickname{}, organizationName{};
    std::vector<std::string> phoneNumbers{};
    Bytes imageData{};
    Bytes thumbnailImageData{};
    // Set when the record was made from a private contact: that contact's tones.
    struct PrivateTones {
        std::optional<std::string> ringTone{};
        std::optional<std::string> textTone{};
    };
    std::optional<PrivateTones> privateContact{};
};

// The system address book as the extension sees it: the permission and a search by number.
class SystemContacts {
public:
    enum class Authorization { notDetermined = 0, restricted = 1, denied = 2, authorized = 3, limited = 4 };
    virtual ~SystemContacts() = default;
    virtual Authorization authorizationStatus() = 0;
    // The first contact holding `phone` (normalised); none when nobody does.
    virtual std::optional<ContactRecord> findSystemContact(const std::string& phone) = 0;
};

// One member row of a group, as the message store keeps it.
struct GroupMemberRow {
    std::string guid{};
    std::string endpoint{};
    int16_t priority = 0;
};

struct ResolvedSender {
    std::string name{};
    std::optional<std::string> ringTone{};
    std::optional<std::string> textTone{};
    std::optional<ContactRecord> contact{};
};

// Turns the addresses a push carries into names, tones and contacts, from the data the app
// keeps in the app-group container: the address book when the user allowed it, else the
// private contacts store; the message store for tones and group members. Every store is opened
// read-only, once, on first use. One thread at a time (the rewrite's).
class SenderResolver {
public:
    struct Parts {
        std::optional<std::filesystem::path> container{};
        std::shared_ptr<SystemContacts> systemContacts{};  // none: no address-book access
        CUtilPhoneNumberFormatter* formatter = nullptr;
        const StringTable* strings = nullptr;
        bool familyNameFirst = false;
        // From iOS 18 on, limited address-book access counts as granted.
        bool limitedAccessCounts = true;
    };

    explicit SenderResolver(Parts parts);
    ~SenderResolver();

    ResolvedSender resolveSenderName(const std::string& address);
    std::optional<ContactRecord> findContact(const std::string& phone);
    std::string displayName(const ContactRecord& contact) const;
    // Upper-cased first letters of given and family name in the user's name order, else of the
    // first of given name, family name, nickname, organisation; empty for none.
    std::string initials(const ContactRecord& contact) const;
    enum class ToneKind { ringTone, textTone };
    std::optional<std::string> contactTone(ToneKind kind, const ContactRecord& contact);
    std::string groupTitle(const std::string& groupGuid);
    // The group's rows in fetch order.
    std::vector<GroupMemberRow> fetchGroupMembers(const std::string& groupGuid);
    // The same, ordered by priority with the fetch order kept among equals.
    std::vector<GroupMemberRow> sortedGroupMembers(const std::string& groupGuid);

    const AccountIdentity& account();
    CUtilPhoneNumberFormatter& formatter() { return *parts_.formatter; }
    std::string localized(std::string_view key) const;
    // The display form of a number, the international prefix spelled out.
    std::string formattedNumber(const std::string& number);

private:
    const std::shared_ptr<ReadOnlyStore>& messageStore();
    const std::shared_ptr<ReadOnlyStore>& privateStore();
    std::optional<ContactRecord> fetchPrivateContact(const std::string& phone);

    Parts parts_;
    std::optional<AccountIdentity> account_;
    std::optional<std::shared_ptr<ReadOnlyStore>> messageStore_;
    std::optional<std::shared_ptr<ReadOnlyStore>> privateStore_;
    std::optional<std::shared_ptr<ReadOnlyStore>> contactExtensions_;
};

}  // namespace qv::extension
