#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "platform/store/EntityDescription.h"
#include "platform/store/ManagedObject.h"
#include "platform/store/ManagedObjectModel.h"

namespace qv {

// The file shape of the private contacts store, which the app writes and the notification
// extension reads: model "PrivateContacts" with the entities "Contact", "NameComponent" and
// "PhoneComponent", in "CoreDataStore/PrivateContacts.sqlite/PrivateContacts.sqlite" of the
// app-group container. A component names its owner by the owner's `contactId` (our store has no
// relationships). Writers keep: one name component per non-empty name field, `type` being the
// field index 0-6; phone components numbered by `order` from 0; `phone` in normalised form.
// Declarations only; any thread.
class PrivateContact : public platform::store::ManagedObject {
public:
    using ManagedObject::ManagedObject;
    enum Attribute : std::size_t { kContactId, kAvatar, kFavourite, kRingTone, kTextTone };
    static const std::shared_ptr<const platform::store::EntityDescription>& entityDescription();

    std::string contactId() const { return text(kContactId); }
    Bytes avatar() const { return bytes(kAvatar); }
    bool favourite() const { return boolean(kFavourite); }
    std::optional<std::string> ringTone() const { return optionalText(kRingTone); }
    std::optional<std::string> textTone() const { return optionalText(kTextTone); }
};

class NameComponent : public platform::store::ManagedObject {
public:
    using ManagedObject::ManagedObject;
    enum Attribute : std::size_t { kTitle, kType, kContact };
    static const std::shared_ptr<const platform::store::EntityDescription>& entityDescription();

    std::string title() const { return text(kTitle); }
    int16_t type() const { return static_cast<int16_t>(integer(kType)); }
    std::string contact() const { return text(kContact); }
};

class PhoneComponent : public platform::store::ManagedObject {
public:
    using ManagedObject::ManagedObject;
    enum Attribute : std::size_t { kPhone, kType, kOrder, kContact };
    static const std::shared_ptr<const platform::store::EntityDescription>& entityDescription();

    std::string phone() const { return text(kPhone); }
    int16_t type() const { return static_cast<int16_t>(integer(kType)); }
    int16_t order() const { return static_cast<int16_t>(integer(kOrder)); }
    std::string contact() const { return text(kContact); }
};

struct PrivateContactsFile {
    static const std::shared_ptr<const platform::store::ManagedObjectModel>& model();
    // The store file inside the container.
    static std::filesystem::path storeFile(const std::filesystem::path& container);
};

// Per-contact settings of address-book contacts (favourite, tones): entity "ContactExtension" of the main message
// store, keyed by the address book's contact identifier; tone names have no ".caf".
class ContactExtension : public platform::store::ManagedObject {
public:
    using ManagedObject::ManagedObject;
    enum Attribute : std::size_t { kIdentifier, kFavourite, kRingTone, kTextTone };
    static const std::shared_ptr<const platform::store::EntityDescription>& entityDescription();

    std::string identifier() const { return text(kIdentifier); }
    bool favourite() const { return boolean(kFavourite); }
    std::optional<std::string> ringTone() const { return optionalText(kRingTone); }
    std::optional<std::string> textTone() const { return optionalText(kTextTone); }
};

}  // namespace qv
