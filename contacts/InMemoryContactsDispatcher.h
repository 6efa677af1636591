#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "contacts/ContactDispatcher.h"
#include "contacts/NMEndpoint.h"
#include "contacts/ZRContactFields.h"
#include "platform/Queue.h"
#include "platform/graphics/Picture.h"

namespace qv {

class ContactModel;

// A contact back end that keeps its contacts in memory: the stand-in for the system address
// book and the private store until they exist. A load rebuilds the whole model from the stored
// records on the load queue (contacts built aside, then swapped in), posts "ContactsUpdated"
// and reports success there.
//
// Threads: the records are guarded by a lock; loads run on the load queue, everything else on
// the main thread.
class InMemoryContactsDispatcher : public ContactDispatcher,
                                   public std::enable_shared_from_this<InMemoryContactsDispatcher> {
public:
    struct Phone {
        std::string number;
        NMEndpointLabelType labelType = NMEndpointLabelType::NMEndpointLabelTypeMobile;
        std::string customLabel;  // with label type custom
    };
    struct Record {
        std::string contactId;
        ZRContactFields fields;
        std::vector<Phone> phones;
        ui::PictureRef photo;
        bool favourite = false;
        std::optional<std::string> ringTone;
        std::optional<std::string> textTone;
    };

    // Loads run on `loadQueue` (a queue of the back end's own in the app; the main queue in most tests).
    static std::shared_ptr<InMemoryContactsDispatcher> create(std::shared_ptr<ContactModel> model,
                                                              platform::Queue& loadQueue);
    InMemoryContactsDispatcher(std::shared_ptr<ContactModel> model, platform::Queue& loadQueue);

    // Replaces what is stored (a test's address book).
    void setRecords(std::vector<Record> records);
    std::vector<Record> records() const;

    bool deleteContact(const std::shared_ptr<NMContact>& contact) override;
    void saveContact(const std::shared_ptr<NMContact>& contact) override;
    void saveContact(const std::shared_ptr<NMContact>& contact, std::function<void()> updateHandler) override;
    void loadAll(std::function<void(bool success)> completion) override;
    void setFavourite(const NMContact& contact, ContactSettingKind kind, bool value) override;
    bool favourite(const NMContact& contact, ContactSettingKind kind) override;
    void setTone(const NMContact& contact, ContactSettingKind kind, const std::optional<std::string>& value) override;
    std::optional<std::string> tone(const NMContact& contact, ContactSettingKind kind) override;
    std::optional<SystemContact> systemContact(const NMEndpoint& endpoint) override;

private:
    // The record of a stored contact; null for a contact without id or unknown id. Lock held.
    Record* recordFor(const NMContact& contact);

    std::shared_ptr<ContactModel> model_;
    platform::Queue& loadQueue_;
    mutable std::mutex mutex_;
    std::map<std::string, Record> records_;  // by contactId
    uint64_t nextId_ = 1;
};

}  // namespace qv
