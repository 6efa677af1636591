#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "contacts/ZRContactFields.h"
#include "foundation/CUtilPhoneNumberFormatter.h"
#include "foundation/StringTable.h"
#include "platform/graphics/Picture.h"

namespace qv {

class ContactServices;
class NMContact;
class NMEndpoint;
class XmppContact;

// What every contact and endpoint of one contact model shares: the registries with their two
// locks, the number formatter and texts, and the services contacts ask (the contacts facade, the
// service-user numbers, the initials pictures). Held by the model and by each of its contacts
// and endpoints; the model empties the tables when it goes, so no contact keeps it alive.
//
// Locks: the contact lock guards the live contacts and the contactId table; the endpoint lock
// guards the number table, every contact's endpoint list, every endpoint's contact and the
// custom labels. The contact lock may be held while taking the endpoint lock, never the reverse.
// The services are set up once, before the first contact is made, and read from the main thread.
struct ContactTables {
    ContactTables(CUtilPhoneNumberFormatter& formatter, const StringTable& strings)
        : formatter(formatter), strings(strings) {}
    ContactTables(const ContactTables&) = delete;
    ContactTables& operator=(const ContactTables&) = delete;

    CUtilPhoneNumberFormatter& formatter;
    const StringTable& strings;

    std::mutex contactLock;
    std::vector<std::shared_ptr<NMContact>> live;                           // contact lock
    std::unordered_map<std::string, std::shared_ptr<NMContact>> byContactId;  // contact lock

    std::mutex endpointLock;
    std::unordered_map<std::string, std::shared_ptr<NMEndpoint>> numbers;  // endpoint lock
    std::optional<std::set<std::string>> customLabels;                    // endpoint lock

    // Every service contact ever made (they live for the process). Main thread only.
    std::vector<std::shared_ptr<XmppContact>> stanzaContacts;

    // The facade that stores favourites and tones and owns the block list; none: nothing is
    // stored and nobody is blocked.
    std::weak_ptr<ContactServices> services;
    // Whether a normalised number belongs to a user of the service; none: no number does.
    std::function<bool(const std::string& normalizedNumber)> isVormelianNumber;
    // Draws the initials picture of `fields` ("#" when they hold no initials but the contact has
    // a number); none, or a null result: no picture.
    std::function<ui::PictureRef(const ZRContactFields& fields, bool hasPhoneNumber, bool isLarge)> initialsPicture;
    // The small rounded copy of a photo; none: the photo itself.
    std::function<ui::PictureRef(const ui::PictureRef& photo)> smallRoundedImage;
    // The address book's sort order for the contact list.
    NameOrder sortOrder = NameOrder::givenNameFirst;
};

}  // namespace qv
