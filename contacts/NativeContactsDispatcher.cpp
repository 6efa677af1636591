/*
 * Connects the contact model to the address book store. A load reads the cards on the loading
 * queue, builds contacts aside, swaps them into the model and ends on the main queue in `loaded`,
 * which begins listening for store changes after the first load. Saving and deleting change the
 * store, and the model catches up when the change notice makes `onStoreChanged` schedule another
 * load. `isNewContact_` decides how that reload is timed, and `loadedPhotos_` lets a save tell a
 * kept picture from a new one. Favourites and tones live apart from the cards, in main store rows
 * found by contactId.
 */
#include "contacts/NativeContactsDispatcher.h"

#include <array>
#include <cctype>

#include "contacts/AddressBookFolder.h"
#include "contacts/ContactModel.h"
#include "contacts/ContactTables.h"
#include "contacts/ContactServices.h"
#include "contacts/NMContact.h"
#include "contacts/PrivateContactEntities.h"
#include "contacts/SenderIndex.h"
#include "contacts/ZRContactFields.h"
#include "foundation/CUtilPhoneNumberFormatter.h"
#include "foundation/CoreDataHelper.h"
#include "foundation/UIImageResizing.h"
#include "platform/Image.h"
#include "platform/Queue.h"
#include "platform/Runtime.h"
#include "platform/store/ManagedObjectContext.h"
#include "platform/graphics/Picture.h"

namespace qv {

using platform::Value;
using platform::store::FetchRequest;
using platform::store::Predicate;
using Type = NMEndpointLabelType;
using Label = AddressBook::Label;

namespace {

std::string upper(std::string text) {
    // The cast is required: `toupper` is undefined for the negative values that bytes above 127
    // have where char is signed.
    for (auto& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

void eraseAll(std::string& text, std::string_view marker) {
    // The search goes on from the cut, since the rest of the text has moved up to it. `marker`
    // must not be empty, or the loop would never end. With both label markers erased,
    // "_$!<Boat>!$_" becomes "Boat".
    for (auto at = text.find(marker); at != std::string::npos; at = text.find(marker, at)) text.erase(at, marker.size());
}

// Reading order: the first equal label wins.
constexpr std::array<std::pair<const char*, Type>, 11> kReadingTable{{
    {Label::mobile, Type::NMEndpointLabelTypeMobile},
    {Label::iPhone, Type::NMEndpointLabelTypeIPhone},
    {Label::main, Type::NMEndpointLabelTypeMain},
    {Label::home, Type::NMEndpointLabelTypeHome},
    {Label::work, Type::NMEndpointLabelTypeWork},
    {Label::school, Type::NMEndpointLabelTypeSchool},
    {Label::other, Type::NMEndpointLabelTypeOther},
    {Label::homeFax, Type::NMEndpointLabelTypeHomeFax},
    {Label::workFax, Type::NMEndpointLabelTypeWorkFax},
    {Label::pager, Type::NMEndpointLabelTypePager},
    {Label::watch, Type::NMEndpointLabelTypeAppleWatch},
}};

// A card's picture as the model keeps it: decoded and made no larger than
// `kMaxPhotoSide` on either side, so that a book of large photos stays small in memory.
ui::PictureRef smallPhoto(const Bytes& data) {
    // Missing, undecodable and empty pictures all give null and no error, so a card with a damaged
    // photo still loads.
    if (data.empty()) return nullptr;
    auto image = platform::Image::decode(data);
    if (!image || image->isEmpty()) return nullptr;
    OrientedImage full{std::make_shared<const platform::Image>(std::move(*image))};
    const double side = NativeContactsDispatcher::kMaxPhotoSide;
    if (full.bitmap->width() > side || full.bitmap->height() > side) {
        // The proportions are kept: a picture twice as wide as high comes out at the full side by
        // half of it. One already within the limit skips this step and is never enlarged.
        auto fitted = resizedImageWithContentMode(full, UIViewContentMode::ScaleAspectFit, {side, side},
                                                  CGInterpolationQuality::Medium);
        if (!fitted) return nullptr;
        full = std::move(*fitted);
    }
    return ui::Picture::withBitmap(full.bitmap);
}

// The same phone as the model holds it: equal label type (and custom label) and number.
bool samePhone(const VCardContact::Phone& phone, const NMEndpoint& endpoint, CUtilPhoneNumberFormatter& formatter) {
    // Compares what the model holds and not the card's spelling: "(212) 555-0100" and
    // "212-555-0100" are the same phone if they normalise alike, and `saveContact` then leaves the
    // card's text alone.
    const auto type = NativeContactsDispatcher::labelTypeFor(phone.label);
    if (type != endpoint.labelType()) return false;
    if (type == Type::NMEndpointLabelTypeCustom) {
        // Stripped just as `load` does it, since that is how the endpoint got its label; otherwise
        // an untouched phone would look edited.
        std::string custom = phone.label;
        eraseAll(custom, "_$!<");
        eraseAll(custom, ">!$_");
        if (custom != endpoint.label()) return false;
    }
    return formatter.normalizeNumber(phone.number) == endpoint.normalizedString();
}

}  // namespace

// The dispatcher must be owned by a shared pointer: queue tasks, timers and the store observer
// reach it through `weak_from_this`, which is empty without one.
std::shared_ptr<NativeContactsDispatcher> NativeContactsDispatcher::create(Parts parts) {
    return std::make_shared<NativeContactsDispatcher>(std::move(parts));
}

NativeContactsDispatcher::NativeContactsDispatcher(Parts parts) : parts_(std::move(parts)) {}

NativeContactsDispatcher::~NativeContactsDispatcher() {
    // The observer exists only once a first load has ended, so there may be none to remove.
    if (storeObserver_) parts_.runtime.notificationCenter.removeObserver(storeObserver_);
}

NMEndpointLabelType NativeContactsDispatcher::labelTypeFor(const std::string& label) {
    // Only the label is raised to upper case, so a table text with a lower-case letter would never
    // match. A label equal to none of the texts is custom.
    const std::string key = upper(label);
    for (const auto& [text, type] : kReadingTable) {
        if (key == text) return type;
    }
    return Type::NMEndpointLabelTypeCustom;
}

std::string NativeContactsDispatcher::labelFor(NMEndpointLabelType type, const std::string& customLabel) {
    switch (type) {
        case Type::NMEndpointLabelTypeMobile: return Label::mobile;
        case Type::NMEndpointLabelTypeHome: return Label::home;
        case Type::NMEndpointLabelTypeWork: return Label::work;
        case Type::NMEndpointLabelTypeIPhone: return Label::iPhone;
        case Type::NMEndpointLabelTypeMain: return Label::main;
        case Type::NMEndpointLabelTypeHomeFax: return Label::homeFax;
        case Type::NMEndpointLabelTypeWorkFax: return Label::workFax;
        case Type::NMEndpointLabelTypePager: return Label::pager;
        case Type::NMEndpointLabelTypeSchool: return Label::school;
        case Type::NMEndpointLabelTypeAppleWatch: return Label::watch;
        case Type::NMEndpointLabelTypeCustom: return customLabel;
        // Covers the type other and any value outside the enum; both are written with the label
        // for other.
        default: return Label::other;
    }
}

// --- Loading ---

void NativeContactsDispatcher::loadAll(std::function<void(bool success)> completion) { load(std::move(completion)); }

// Reading, building and indexing run on the loading queue, the finish on the main queue. The task
// holds the dispatcher weakly while it waits, so if the dispatcher goes before either stage
// starts, the load ends there and `completion` is not called.
void NativeContactsDispatcher::load(std::function<void(bool success)> completion) {
    std::weak_ptr<NativeContactsDispatcher> weak = weak_from_this();
    parts_.loadingQueue.async([weak, completion = std::move(completion)]() mutable {
        auto self = weak.lock();
        if (!self) return;
        std::string error;
        bool truncated = false;
        auto entries = self->parts_.store->allContacts(&error, &truncated);
        if (truncated && self->parts_.log) self->parts_.log(AddressBookFolder::truncationNote());
        auto& model = *self->parts_.model;
        // A failed read leaves the model and the remembered photos as they were; the load still
        // goes on to the main queue, so that the completion hears of the failure.
        if (entries) {
            std::vector<std::shared_ptr<NMContact>> contacts;
            std::map<std::string, ui::PictureRef> loadedPhotos;
            for (auto& entry : *entries) {
                const auto& card = entry.card;
                const bool nameless = std::all_of(card.fields.begin(), card.fields.end(),
                                                  [](const std::string& field) { return field.empty(); });
                // A card with all fields empty and exactly one phone makes no contact; with no
                // phone, or with two, it still does.
                if (nameless && card.phones.size() == 1) continue;
                ui::PictureRef photo = smallPhoto(card.photo);
                // This is the very object given to the contact: `saveContact` compares pointers to
                // learn whether the contact still has it.
                if (photo) loadedPhotos[entry.identifier] = photo;
                auto fields = std::make_shared<ZRContactFields>();
                for (std::size_t index = 0; index < card.fields.size(); ++index) fields->setObject(card.fields[index], index);
                auto contact = NMContact::initAside(model, fields, entry.identifier, photo);
                for (const auto& phone : card.phones) {
                    const auto type = labelTypeFor(phone.label);
                    if (type == Type::NMEndpointLabelTypeCustom) {
                        std::string custom = phone.label;
                        eraseAll(custom, "_$!<");
                        eraseAll(custom, ">!$_");
                        NMEndpoint::initWithNumberString(phone.number, custom, contact);
                    } else {
                        NMEndpoint::initWithNumberString(phone.number, type, contact);
                    }
                }
                contacts.push_back(std::move(contact));
            }
            {
                // This runs on the loading queue, while a save may be looking up a picture in the
                // same map.
                std::lock_guard lock(self->photosMutex_);
                self->loadedPhotos_ = std::move(loadedPhotos);
            }
            model.replaceAll(contacts);  // the model stays whole until the new one is ready
        }
        const bool success = entries.has_value();
        if (!success && self->parts_.log) self->parts_.log("cannot load the address book: " + error);
        // The extension's way to a sender's card, for the book as it is now; a book that cannot
        // be indexed has its old index removed, so the extension reads the folder.
        if (success && self->parts_.senderIndex) {
            // The model's own formatter gives the index keys the same form as the endpoints'
            // normalised numbers.
            auto& formatter = model.tables()->formatter;
            SenderIndex::write(self->parts_.store->folder(), *self->parts_.senderIndex,
                               [&formatter](const std::string& number) { return formatter.normalizeNumber(number); });
        }
        self->parts_.runtime.mainQueue.async([weak, success, completion = std::move(completion)]() mutable {
            if (auto self = weak.lock()) self->loaded(success, std::move(completion));
        });
    });
}

void NativeContactsDispatcher::loaded(bool success, std::function<void(bool success)> completion) {
    // The first load to end, failed or not, starts the listening; the flag keeps later loads from
    // adding a second observer.
    if (!isInitialLoadFinished_) {
        isInitialLoadFinished_ = true;
        std::weak_ptr<NativeContactsDispatcher> weak = weak_from_this();
        storeObserver_ = parts_.runtime.notificationCenter.addObserver(
            AddressBook::kDidChangeNotification, nullptr, nullptr, [weak](const platform::Notification&) {
                if (auto self = weak.lock()) self->onStoreChanged();
            });
    }
    // The handler runs once, after the first load to end since it was set, even if that load
    // failed. The member is cleared before the call because a moved-from function has no specified
    // state, and because a handler set during the call would otherwise be wiped.
    if (auto handler = std::move(onContactUpdateHandler_)) {
        onContactUpdateHandler_ = nullptr;
        handler();
    }
    if (auto services = parts_.model->tables()->services.lock()) services->postUpdateNotification();
    if (completion) completion(success);
}

void NativeContactsDispatcher::schedule(platform::Clock::Duration delay, std::function<void()> task) {
    // Timers that have run are dropped here, or the list would grow with every store change.
    std::erase_if(timers_, [](const platform::TimerHandle& timer) { return !timer.isActive(); });
    timers_.push_back(parts_.runtime.clock.schedule(delay, std::move(task)));
}

void NativeContactsDispatcher::onStoreChanged() {
    // Recorded at once, before the hop to the main queue, so that a quiet check running in between
    // already sees this change.
    prevStoreChangeTime_.store(parts_.runtime.clock.now());
    std::weak_ptr<NativeContactsDispatcher> weak = weak_from_this();
    // Timers are made on the main queue.
    parts_.runtime.mainQueue.async([weak] {
        auto self = weak.lock();
        if (!self) return;
        if (self->isNewContact_) {
            // An add: one reload once the address book has been quiet for the whole period (a
            // period that has just ended counts as quiet).
            self->schedule(kNewContactQuietPeriod, [weak] {
                auto self = weak.lock();
                if (!self || !self->isNewContact_) return;
                // Every change sets its own timer, and only one that finds enough quiet reloads.
                // With a period Q and changes at 0 and Q/2, the timer due at Q finds only Q/2 of
                // quiet and gives up; the one due at 1.5 Q finds a full Q and loads.
                if (self->parts_.runtime.clock.now() - self->prevStoreChangeTime_.load() < kNewContactQuietPeriod) return;
                self->load(nullptr);
                self->isNewContact_ = false;
            });
        } else {
            // Outside an add, a change is followed by a reload after a fixed delay, with no check
            // for quiet.
            self->schedule(kReloadDelay, [weak] {
                if (auto self = weak.lock()) self->load(nullptr);
            });
        }
    });
}

// --- Writing ---

void NativeContactsDispatcher::saveFailed(std::string error) {
    if (parts_.log) parts_.log("cannot save the contact to the address book: " + error);
    // `saveContact` returns nothing, so the error is kept here; the next save clears it before it
    // starts.
    lastSaveError_ = std::move(error);
    onContactUpdateHandler_ = nullptr;  // nothing was taken in
}

// Writes the contact into its card. A stored contact starts from the card as the store has it now,
// so whatever is not overwritten below survives; a contact without an id starts from an empty card
// and gets its id at the end.
void NativeContactsDispatcher::saveContact(const std::shared_ptr<NMContact>& contact) {
    if (!contact) return;
    lastSaveError_.reset();
    VCardContact card;
    const auto id = contact->contactId();
    if (id) {
        auto existing = parts_.store->contact(*id);
        isNewContact_ = false;
        // An entry that has gone is not added again.
        if (!existing) return saveFailed("the contact " + *id + " is no longer in the address book");
        card = std::move(existing->card);
    } else {
        // Has to be set before the store is written, because the change notice of the add reads it
        // to choose the quiet period.
        isNewContact_ = true;
    }
    const auto fields = contact->fields();
    for (std::size_t index = 0; index < card.fields.size(); ++index) {
        // Card and contact use the same field indexes; a contact without fields blanks them all.
        card.fields[index] = fields ? fields->objectAtIndexedSubscript(index) : std::string();
    }
    // The card's own picture stays as it is (the model holds only a small copy of it) unless
    // the contact was given another one.
    const auto photo = contact->originalPhoto();
    bool photoKept = false;
    if (id) {
        std::lock_guard lock(photosMutex_);
        const auto loaded = loadedPhotos_.find(*id);
        // With no picture remembered from the load, the card's own stays only if the contact has
        // none either, which also keeps a picture that could not be decoded. With one remembered,
        // it stays only while the contact holds that same object, so a removed or replaced photo
        // changes the card. A new contact skips this test and has its photo written.
        photoKept = loaded == loadedPhotos_.end() ? !photo : loaded->second == photo;
    }
    if (!photoKept) {
        // Cleared first, so that a contact whose photo was removed ends with a card without one.
        card.photo.clear();
        if (photo && photo->bitmap()) {
            if (auto png = photo->bitmap()->pngData()) card.photo = std::move(*png);
        }
    }
    // A phone the edit did not change keeps its number and label as the card wrote them.
    auto& formatter = parts_.model->tables()->formatter;
    std::vector<VCardContact::Phone> phones;
    const auto endpoints = contact->nmEndpoints();
    for (std::size_t i = 0; i < endpoints.size(); ++i) {
        const auto& endpoint = endpoints[i];
        // Phones are matched by position. If the first of two is removed, the second is compared
        // with the card's first entry, differs from it, and is written from the model with its
        // label and normalised number.
        if (i < card.phones.size() && samePhone(card.phones[i], *endpoint, formatter)) {
            phones.push_back(card.phones[i]);
            continue;
        }
        const bool custom = endpoint->labelType() == Type::NMEndpointLabelTypeCustom;
        phones.push_back({labelFor(endpoint->labelType(), custom ? endpoint->label() : std::string()),
                          endpoint->normalizedString()});
    }
    card.phones = std::move(phones);
    if (id) {
        if (auto error = parts_.store->update(*id, std::move(card))) saveFailed(*error);
        return;
    }
    std::string error;
    auto identifier = parts_.store->add(std::move(card), &error);
    if (!identifier) {
        isNewContact_ = false;  // no change is coming
        return saveFailed(error);
    }
    // From here on the contact counts as stored, so saving it again updates this entry and does
    // not add a second one.
    contact->updateContactId(identifier);
}

void NativeContactsDispatcher::saveContact(const std::shared_ptr<NMContact>& contact, std::function<void()> updateHandler) {
    // Set before the save because a failed save drops it; in the other order it would be left
    // waiting for some unrelated load.
    onContactUpdateHandler_ = std::move(updateHandler);
    saveContact(contact);
}

// False means no contact, no id, an entry already gone or a failed removal. The settings row goes
// only after the entry has, so a failed removal keeps the favourite and the tones.
bool NativeContactsDispatcher::deleteContact(const std::shared_ptr<NMContact>& contact) {
    if (!contact) return false;
    const auto id = contact->contactId();
    if (!id || !parts_.store->contact(*id)) return false;
    if (auto error = parts_.store->remove(*id)) {
        if (parts_.log) parts_.log("cannot delete the contact from the address book: " + *error);
        return false;
    }
    // Asked for without creating one, as there may be nothing to delete. A row is found only
    // through a main store, so that pointer needs no test here.
    if (auto row = extensionFor(*contact, false)) {
        row->managedObjectContext()->deleteObject(row);
        parts_.mainStore->requestSave();
    }
    return true;
}

// --- Per-contact settings ---

std::shared_ptr<ContactExtension> NativeContactsDispatcher::extensionFor(const NMContact& contact, bool create) {
    const auto id = contact.contactId();
    // Settings are keyed by contactId, so a contact that is not stored has none, even when
    // `create` is set.
    if (!id || !parts_.mainStore) return nullptr;
    auto context = parts_.mainStore->managedObjectContext();
    if (!context) return nullptr;
    FetchRequest request(ContactExtension::entityDescription()->name());
    request.predicate = Predicate::equal("identifier", Value(*id));
    if (auto rows = context->fetch<ContactExtension>(request); rows && !rows.value().empty()) return rows.value().front();
    if (!create) return nullptr;
    auto row = context->insertNewObject<ContactExtension>();
    // Without the identifier the search above would not find this row, and the next write would
    // insert another.
    if (row) row->setValue(ContactExtension::kIdentifier, Value(*id));
    return row;
}

void NativeContactsDispatcher::setFavourite(const NMContact& contact, ContactSettingKind kind, bool value) {
    if (kind != ContactSettingKind::favourite) return;
    // The first write makes the row; reading never does.
    if (auto row = extensionFor(contact, true)) row->setValue(ContactExtension::kFavourite, Value(value));
    if (parts_.mainStore && contact.contactId()) parts_.mainStore->requestSave();
}

bool NativeContactsDispatcher::favourite(const NMContact& contact, ContactSettingKind kind) {
    if (kind != ContactSettingKind::favourite) return false;
    // A contact without a row reads as not a favourite.
    auto row = extensionFor(contact, false);
    return row && row->favourite();
}

void NativeContactsDispatcher::setTone(const NMContact& contact, ContactSettingKind kind,
                                       const std::optional<std::string>& value) {
    if (kind == ContactSettingKind::favourite) return;
    auto row = extensionFor(contact, true);
    if (!row) return;
    // Favourite was turned away above, so what is not the ring tone is the text tone. No value
    // writes an empty `Value` over the tone and leaves the row in place.
    row->setValue(kind == ContactSettingKind::ringTone ? ContactExtension::kRingTone : ContactExtension::kTextTone,
                  value ? Value(*value) : Value());
    parts_.mainStore->requestSave();
}

std::optional<std::string> NativeContactsDispatcher::tone(const NMContact& contact, ContactSettingKind kind) {
    if (kind == ContactSettingKind::favourite) return std::nullopt;
    auto row = extensionFor(contact, false);
    // No row and a row without this tone both come back as no tone, so the caller cannot tell them
    // apart.
    if (!row) return std::nullopt;
    return kind == ContactSettingKind::ringTone ? row->ringTone() : row->textTone();
}

std::optional<SystemContact> NativeContactsDispatcher::systemContact(const NMEndpoint& endpoint) {
    auto contact = endpoint.nmContact();
    const auto id = contact ? contact->contactId() : std::nullopt;
    if (!id) return std::nullopt;
    // Read from the store at the time of the call and not from the model, so the numbers come as
    // the card writes them, and an entry deleted since the last load gives nothing.
    auto entry = parts_.store->contact(*id);
    if (!entry) return std::nullopt;
    // The fields are rebuilt here only for `fullName`, so that the name is put together as it is
    // for the model's contacts.
    ZRContactFields fields;
    for (std::size_t index = 0; index < entry->card.fields.size(); ++index) fields.setObject(entry->card.fields[index], index);
    SystemContact value{entry->identifier, fields.fullName(), {}};
    for (const auto& phone : entry->card.phones) value.phoneNumbers.push_back(phone.number);
    return value;
}

}  // namespace qv
