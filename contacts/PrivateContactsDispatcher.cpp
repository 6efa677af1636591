/*
 * Copies contacts between the in-memory contact model and the records of the private contacts
 * store. Saving rewrites a contact's record and its name and phone components in the view context,
 * commits them and asks for a delayed reload. The reload reads the records back, builds new
 * contacts and swaps them into the model before announcing the change. Favourite and tone calls
 * work straight on the stored record through recordFor(), which needs a loaded store, so loadAll()
 * comes first.
 */
#include "contacts/PrivateContactsDispatcher.h"

#include "contacts/ContactModel.h"
#include "contacts/ContactServices.h"
#include "contacts/NMContact.h"
#include "contacts/NMEndpoint.h"
#include "contacts/ZRContactFields.h"
#include "foundation/NamedTimers.h"
#include "foundation/NotificationObserver.h"
#include "platform/Image.h"
#include "platform/Runtime.h"
#include "platform/graphics/Picture.h"
#include "session/ZRUUID.h"

namespace qv {

using platform::Value;

// Observing is a second step because weak_from_this() yields an empty pointer until a shared_ptr
// owns the object; called from the constructor, observe() would register a callback that never
// reloads.
std::shared_ptr<PrivateContactsDispatcher> PrivateContactsDispatcher::create(platform::Runtime& runtime, NamedTimers& timers,
                                                                             std::shared_ptr<ContactModel> model,
                                                                             std::shared_ptr<PrivateContactsStore> store) {
    auto dispatcher = std::make_shared<PrivateContactsDispatcher>(runtime, timers, std::move(model), std::move(store));
    dispatcher->observe();
    return dispatcher;
}

PrivateContactsDispatcher::PrivateContactsDispatcher(platform::Runtime& runtime, NamedTimers& timers,
                                                     std::shared_ptr<ContactModel> model,
                                                     std::shared_ptr<PrivateContactsStore> store)
    : runtime_(runtime), timers_(timers), model_(std::move(model)), store_(std::move(store)) {}

// Defined here, where NotificationObserver is a complete type; the header only declares it, and
// the unique_ptr member cannot destroy an incomplete type.
PrivateContactsDispatcher::~PrivateContactsDispatcher() = default;

void PrivateContactsDispatcher::observe() {
    observer_ = std::make_unique<NotificationObserver>(runtime_);
    std::weak_ptr<PrivateContactsDispatcher> weak = weak_from_this();
    // The callback holds a weak pointer, as the dispatcher owns the observer and a strong one
    // would form a cycle.
    observer_->addObservers({PrivateContactsStore::kDidUpdateStateNotification}, [weak](const platform::Notification& note) {
        auto self = weak.lock();
        auto state = note.objectAs<PrivateContactsStore::State>();
        if (self && state && *state == PrivateContactsStore::State::importFinished) self->requestReload();
    });
}

void PrivateContactsDispatcher::requestReload() {
    std::weak_ptr<PrivateContactsDispatcher> weak = weak_from_this();
    // Requests share one timer name, so a new one restarts the wait: requests at 0 and 50 ms give
    // a single reload at 150 ms.
    timers_.debounce("PrivateContactReload", kReloadDelay, [weak] {
        if (auto self = weak.lock()) self->reloadPrivateContacts();
    });
}

// Null means the contact has no id yet, the store is not loaded, or no record has that id. Callers
// treat the three alike.
std::shared_ptr<PrivateContact> PrivateContactsDispatcher::recordFor(const NMContact& contact) {
    auto id = contact.contactId();
    if (!id || !store_->isLoaded()) return nullptr;
    return store_->fetchPrivateContact(*id);
}

// The outcome replaces the previous one, so a successful save clears an earlier error.
void PrivateContactsDispatcher::save() { lastSaveError_ = store_->saveViewContext(); }

bool PrivateContactsDispatcher::deleteContact(const std::shared_ptr<NMContact>& contact) {
    if (!contact) return false;
    auto record = recordFor(*contact);
    if (!record) return false;
    // Components refer to their owner by a plain contactId string, so they are removed explicitly,
    // before the record that holds the id.
    store_->removeAllNameComponents(*record);
    store_->removeAllPhoneComponents(*record);
    store_->viewContext()->deleteObject(record);
    save();
    if (lastSaveError_) return false;
    // As after a save: the contacts are rebuilt without it, and the change is announced.
    requestReload();
    return true;
}

void PrivateContactsDispatcher::saveContact(const std::shared_ptr<NMContact>& contact) { saveContact(contact, {}); }

void PrivateContactsDispatcher::saveContact(const std::shared_ptr<NMContact>& contact, std::function<void()> updateHandler) {
    if (!contact || !store_->isLoaded()) return;
    auto record = recordFor(*contact);
    bool isNew = false;
    if (record) {
        // The avatar is cleared first because it is written below only if the contact has a
        // bitmap; otherwise a removed picture would stay stored. Components are likewise dropped
        // and written anew rather than compared.
        record->setValue(PrivateContact::kAvatar, Value());
        store_->removeAllNameComponents(*record);
        store_->removeAllPhoneComponents(*record);
    } else {
        record = store_->viewContext()->insertNewObject<PrivateContact>();
        if (!record) return;
        // An id the contact already carries is kept even though its record is missing; otherwise a
        // fresh UUID is used. isNew has to be read before updateContactId(), after which the
        // contact would no longer look new.
        const std::string id = contact->contactId().value_or(ZRUUID::init().serialize().value_or(std::string()));
        record->setValue(PrivateContact::kContactId, Value(id));
        isNew = !contact->contactId();
        if (isNew) contact->updateContactId(id);
    }
    if (auto photo = contact->originalPhoto(); photo && photo->bitmap()) {
        if (auto png = photo->bitmap()->pngData()) record->setValue(PrivateContact::kAvatar, Value(*png));
    }
    record->setValue(PrivateContact::kFavourite, Value(contact->rawFavorite.value_or(false)));
    record->setValue(PrivateContact::kRingTone, contact->rawRingTone ? Value(*contact->rawRingTone) : Value());
    record->setValue(PrivateContact::kTextTone, contact->rawTextTone ? Value(*contact->rawTextTone) : Value());
    if (auto fields = contact->fields()) {
        // The field index is stored as the component's type, which is how a reload finds the field
        // again. With only fields 0 and 2 filled, two components of types 0 and 2 are written.
        for (std::size_t index = 0; index < 7; ++index) {
            const std::string& title = fields->objectAtIndexedSubscript(index);
            if (!title.empty()) store_->addNameComponent(title, static_cast<int16_t>(index), *record);
        }
    }
    int16_t order = 0;
    for (const auto& endpoint : contact->nmEndpoints()) {
        store_->addPhoneComponent(endpoint->normalizedString(), static_cast<int16_t>(endpoint->labelType()), order++, *record);
        // The order is counted up after use, so the last number written has order 32766 and the
        // loop stops at 32767, before the next increment could leave the int16_t range.
        if (order == INT16_MAX) break;
    }
    save();
    if (lastSaveError_ && isNew) contact->updateContactId(std::nullopt);  // nothing was stored under it
    requestReload();
    // Runs before the delayed reload, and lastSaveError() already tells how this save went.
    if (updateHandler) updateHandler();
}

// Works synchronously: on success the model is already rebuilt when completion runs, and on
// failure it is left untouched.
void PrivateContactsDispatcher::loadAll(std::function<void(bool success)> completion) {
    const bool loaded = store_->loadContainer(false);
    if (loaded) reloadPrivateContacts();
    if (completion) completion(loaded);
}

void PrivateContactsDispatcher::reloadPrivateContacts() {
    std::vector<std::shared_ptr<NMContact>> contacts;
    if (auto records = store_->fetchAllPrivateContacts()) {
        for (const auto& record : *records) {
            auto names = store_->nameComponents(*record);
            if (names.empty()) continue;  // a record without names is not loaded
            auto fields = std::make_shared<ZRContactFields>();
            for (const auto& name : names) {
                // Types outside the seven name fields are skipped, so a stored 7 or -1 never
                // becomes a field index.
                if (name->type() >= 0 && name->type() <= 6) fields->setObject(name->title(), static_cast<std::size_t>(name->type()));
            }
            ui::PictureRef photo;
            // If the avatar does not decode to an image, the photo stays empty and the contact is
            // still loaded.
            if (auto image = platform::Image::decode(record->avatar())) {
                photo = ui::Picture::withBitmap(std::make_shared<const platform::Image>(std::move(*image)));
            }
            auto contact = NMContact::initAside(*model_, fields, record->contactId(), photo);
            contact->rawFavorite = record->favourite();
            contact->rawRingTone = record->ringTone();
            contact->rawTextTone = record->textTone();
            for (const auto& phone : store_->phoneComponents(*record)) {
                if (!phone->phone().empty()) {
                    NMEndpoint::initWithNumberString(phone->phone(), static_cast<NMEndpointLabelType>(phone->type()), contact);
                }
            }
            contacts.push_back(std::move(contact));
        }
    }
    // The swap comes before the notification, so whoever reacts to it by reading the model finds
    // the new contacts.
    model_->replaceAll(contacts);
    if (auto services = model_->tables()->services.lock()) services->postUpdateNotification();
}

// Without a record nothing is stored here; saveContact() later writes the contact's own
// rawFavorite and tones along with the new record.
void PrivateContactsDispatcher::setFavourite(const NMContact& contact, ContactSettingKind, bool value) {
    auto record = recordFor(contact);
    if (!record) return;
    record->setValue(PrivateContact::kFavourite, Value(value));
    save();
}

bool PrivateContactsDispatcher::favourite(const NMContact& contact, ContactSettingKind) {
    auto record = recordFor(contact);
    return record && record->favourite();
}

void PrivateContactsDispatcher::setTone(const NMContact& contact, ContactSettingKind kind,
                                        const std::optional<std::string>& value) {
    // This return matters because the choice below takes whatever is not ringTone for the text
    // tone. A missing value clears the stored tone.
    if (kind == ContactSettingKind::favourite) return;
    auto record = recordFor(contact);
    if (!record) return;
    record->setValue(kind == ContactSettingKind::ringTone ? PrivateContact::kRingTone : PrivateContact::kTextTone,
                     value ? Value(*value) : Value());
    save();
}

std::optional<std::string> PrivateContactsDispatcher::tone(const NMContact& contact, ContactSettingKind kind) {
    if (kind == ContactSettingKind::favourite) return std::nullopt;
    auto record = recordFor(contact);
    if (!record) return std::nullopt;
    return kind == ContactSettingKind::ringTone ? record->ringTone() : record->textTone();
}

// Finds the owner by normalised number and reads the store directly, not the model. As in a
// reload, a record without name components counts as no contact.
std::optional<SystemContact> PrivateContactsDispatcher::systemContact(const NMEndpoint& endpoint) {
    auto record = store_->privateContact(endpoint.normalizedString());
    if (!record) return std::nullopt;
    auto names = store_->nameComponents(*record);
    if (names.empty()) return std::nullopt;
    ZRContactFields fields;
    for (const auto& name : names) {
        if (!name->title().empty() && name->type() >= 0 && name->type() <= 6) {
            fields.setObject(name->title(), static_cast<std::size_t>(name->type()));
        }
    }
    SystemContact value{record->contactId(), fields.fullName(), {}};
    for (const auto& phone : store_->phoneComponents(*record)) {
        if (!phone->phone().empty()) value.phoneNumbers.push_back(phone->phone());
    }
    return value;
}

}  // namespace qv
