/*
 * Holds contact records in a map by id and turns them into model contacts on request. Saving
 * copies a contact's state into its record, and loading builds new contacts from copies of the
 * records, so neither side sees the other's edits until the next save or load. Favourites and
 * tones live only in the record and are read and written through their own methods. The lock
 * covers the records alone and is released before callbacks run or the model is swapped.
 */
#include "contacts/InMemoryContactsDispatcher.h"

#include "contacts/ContactModel.h"
#include "contacts/ContactServices.h"
#include "contacts/NMContact.h"

namespace qv {

std::shared_ptr<InMemoryContactsDispatcher> InMemoryContactsDispatcher::create(std::shared_ptr<ContactModel> model,
                                                                               platform::Queue& loadQueue) {
    return std::make_shared<InMemoryContactsDispatcher>(std::move(model), loadQueue);
}

InMemoryContactsDispatcher::InMemoryContactsDispatcher(std::shared_ptr<ContactModel> model, platform::Queue& loadQueue)
    : model_(std::move(model)), loadQueue_(loadQueue) {}

void InMemoryContactsDispatcher::setRecords(std::vector<Record> records) {
    std::lock_guard lock(mutex_);
    records_.clear();
    for (auto& record : records) {
        // The id is copied first because the record is moved away in the same call. Of two records
        // with one id the later wins.
        std::string id = record.contactId;
        records_.insert_or_assign(std::move(id), std::move(record));
    }
}

std::vector<InMemoryContactsDispatcher::Record> InMemoryContactsDispatcher::records() const {
    std::lock_guard lock(mutex_);
    std::vector<Record> all;
    // The order is that of the ids as text, so "mem-10" comes before "mem-2".
    for (const auto& [id, record] : records_) all.push_back(record);
    return all;
}

// The pointer leads into the map, so it must not be used after the lock is released. Reading the
// id takes the contact lock inside this one; code that holds the contact lock must therefore not
// call into the dispatcher.
InMemoryContactsDispatcher::Record* InMemoryContactsDispatcher::recordFor(const NMContact& contact) {
    auto id = contact.contactId();
    if (!id) return nullptr;
    auto found = records_.find(*id);
    return found == records_.end() ? nullptr : &found->second;
}

// False for a null contact, one without an id and one with no record. Only the record goes; the
// model is not touched here.
bool InMemoryContactsDispatcher::deleteContact(const std::shared_ptr<NMContact>& contact) {
    if (!contact) return false;
    auto id = contact->contactId();
    std::lock_guard lock(mutex_);
    return id && records_.erase(*id) > 0;
}

void InMemoryContactsDispatcher::saveContact(const std::shared_ptr<NMContact>& contact) { saveContact(contact, {}); }

void InMemoryContactsDispatcher::saveContact(const std::shared_ptr<NMContact>& contact,
                                             std::function<void()> updateHandler) {
    if (!contact) return;
    auto id = contact->contactId();
    // Noted before an id is assigned, because the contact itself is told its id only after the
    // lock is released.
    const bool isNew = !id;
    {
        std::lock_guard lock(mutex_);
        if (isNew) id = "mem-" + std::to_string(nextId_++);
        // An existing record is updated in place, so its favourite flag and tones survive the
        // save; a missing one is made with defaults.
        Record& record = records_[*id];
        record.contactId = *id;
        record.fields = contact->fields() ? *contact->fields() : ZRContactFields();
        record.photo = contact->originalPhoto();
        // The phones are rebuilt from the contact's present endpoints, so deleted numbers drop
        // out.
        record.phones.clear();
        for (const auto& endpoint : contact->nmEndpoints()) {
            const bool custom = endpoint->labelType() == NMEndpointLabelType::NMEndpointLabelTypeCustom;
            record.phones.push_back(Phone{endpoint->rawNumberString(), endpoint->labelType(),
                                          custom ? endpoint->label() : std::string()});
        }
    }
    if (isNew) contact->updateContactId(id);
    // Runs last and without the lock, because a handler may set tones here and the mutex is not
    // recursive. By now a new contact has its id and its record.
    if (updateHandler) updateHandler();
}

void InMemoryContactsDispatcher::loadAll(std::function<void(bool success)> completion) {
    // A queued load does not keep the dispatcher alive; if it is gone by the time the load runs,
    // the completion still gets its answer, false.
    std::weak_ptr<InMemoryContactsDispatcher> weak = weak_from_this();
    loadQueue_.async([weak, completion = std::move(completion)] {
        auto self = weak.lock();
        if (!self) {
            if (completion) completion(false);
            return;
        }
        auto& model = *self->model_;
        std::vector<std::shared_ptr<NMContact>> contacts;
        // Works on a copy, so the main thread can save while the contacts are being built. A save
        // made in that time shows up with the next load.
        for (const auto& record : self->records()) {
            auto contact = NMContact::initAside(model, std::make_shared<ZRContactFields>(record.fields), record.contactId,
                                                record.photo);
            for (const auto& phone : record.phones) {
                if (phone.labelType == NMEndpointLabelType::NMEndpointLabelTypeCustom) {
                    NMEndpoint::initWithNumberString(phone.number, phone.customLabel, contact);
                } else {
                    NMEndpoint::initWithNumberString(phone.number, phone.labelType, contact);
                }
            }
            contacts.push_back(std::move(contact));
        }
        model.replaceAll(contacts);
        // Posted after the swap, so that observers who look at the model find the new contacts.
        if (auto services = model.tables()->services.lock()) services->postUpdateNotification();
        if (completion) completion(true);
    });
}

void InMemoryContactsDispatcher::setFavourite(const NMContact& contact, ContactSettingKind, bool value) {
    std::lock_guard lock(mutex_);
    if (auto* record = recordFor(contact)) record->favourite = value;
}

bool InMemoryContactsDispatcher::favourite(const NMContact& contact, ContactSettingKind) {
    std::lock_guard lock(mutex_);
    auto* record = recordFor(contact);
    return record && record->favourite;
}

// Any kind other than textTone goes to the ring tone. An empty optional clears the tone, and a
// contact without a record is ignored.
void InMemoryContactsDispatcher::setTone(const NMContact& contact, ContactSettingKind kind,
                                         const std::optional<std::string>& value) {
    std::lock_guard lock(mutex_);
    auto* record = recordFor(contact);
    if (!record) return;
    (kind == ContactSettingKind::textTone ? record->textTone : record->ringTone) = value;
}

std::optional<std::string> InMemoryContactsDispatcher::tone(const NMContact& contact, ContactSettingKind kind) {
    std::lock_guard lock(mutex_);
    auto* record = recordFor(contact);
    if (!record) return std::nullopt;
    return kind == ContactSettingKind::textTone ? record->textTone : record->ringTone;
}

// Built from the stored record, so edits to the contact that are not yet saved do not appear.
// Empty when the endpoint has no contact or the contact no record.
std::optional<SystemContact> InMemoryContactsDispatcher::systemContact(const NMEndpoint& endpoint) {
    auto contact = endpoint.nmContact();
    if (!contact) return std::nullopt;
    std::lock_guard lock(mutex_);
    auto* record = recordFor(*contact);
    if (!record) return std::nullopt;
    SystemContact value{record->contactId, record->fields.fullName(), {}};
    for (const auto& phone : record->phones) value.phoneNumbers.push_back(phone.number);
    return value;
}

}  // namespace qv
