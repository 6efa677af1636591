#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace qv {

class NMContact;
class NMEndpoint;

// What a contact asks of the contacts facade (`ContactsHelper` implements it): its stored
// favourite flag and tones, saving, the block list, and the contacts-updated notice. Kept apart
// so that the model needs nothing of the facade's back ends. Main thread only.
class ContactServices {
public:
    virtual ~ContactServices() = default;

    virtual bool getFavouriteFor(const NMContact& contact) = 0;
    virtual void setFavouriteFor(const NMContact& contact, bool value) = 0;
    virtual std::optional<std::string> getRingToneFor(const NMContact& contact) = 0;
    virtual void setRingToneFor(const NMContact& contact, const std::optional<std::string>& value) = 0;
    virtual std::optional<std::string> getTextToneFor(const NMContact& contact) = 0;
    virtual void setTextToneFor(const NMContact& contact, const std::optional<std::string>& value) = 0;
    // Saves the contact (new or changed) to the active back end.
    virtual void updateFor(const std::shared_ptr<NMContact>& contact) = 0;
    // The same; `updateHandler` runs once the back end has taken the change in.
    virtual void updateFor(const std::shared_ptr<NMContact>& contact, std::function<void()> updateHandler) = 0;
    // Posts "ContactsUpdated" on a later turn of the main queue.
    virtual void postUpdateNotification() = 0;
    // The endpoint's normalised string is on the block list.
    virtual bool isBlacklisted(const NMEndpoint& endpoint) = 0;
};

}  // namespace qv
