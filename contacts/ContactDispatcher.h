#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace qv {

class NMContact;
class NMEndpoint;

// Which per-contact setting a back end is asked to read or write.
enum class ContactSettingKind { favourite = 0, ringTone = 1, textTone = 2 };

// A contact as the platform's contact card and communication notices take it.
struct SystemContact {
    std::string identifier;
    std::string fullName;
    std::vector<std::string> phoneNumbers;
};

// A store of the user's contacts behind the contacts facade: the system address book or the
// app's private store. It rebuilds the contact model from what it stores and writes changes
// back. Failures never surface as errors: a delete or load reports false, a write that fails
// changes nothing, and the contact list stays as it was. Each back end states its threads.
class ContactDispatcher {
public:
    virtual ~ContactDispatcher() = default;

    // Removes the stored contact; true when it was removed.
    virtual bool deleteContact(const std::shared_ptr<NMContact>& contact) = 0;
    // Writes the contact (new or existing).
    virtual void saveContact(const std::shared_ptr<NMContact>& contact) = 0;
    // The same; `updateHandler` (may be empty) runs once the change has been taken in.
    virtual void saveContact(const std::shared_ptr<NMContact>& contact, std::function<void()> updateHandler) = 0;
    // Rebuilds every stored contact in the contact model, posts "ContactsUpdated" through the
    // facade, then reports success to `completion` (may be empty).
    virtual void loadAll(std::function<void(bool success)> completion) = 0;
    virtual void setFavourite(const NMContact& contact, ContactSettingKind kind, bool value) = 0;
    // False when none is stored.
    virtual bool favourite(const NMContact& contact, ContactSettingKind kind) = 0;
    // Stores or (with none) clears the ring or text tone.
    virtual void setTone(const NMContact& contact, ContactSettingKind kind, const std::optional<std::string>& value) = 0;
    virtual std::optional<std::string> tone(const NMContact& contact, ContactSettingKind kind) = 0;
    // The platform's view of the endpoint's contact, or none.
    virtual std::optional<SystemContact> systemContact(const NMEndpoint& endpoint) = 0;
};

}  // namespace qv
