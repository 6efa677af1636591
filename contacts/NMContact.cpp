/*
 * Implements a contact that shares the model's tables with its siblings. Only a live contact
 * enters itself in the tables' indexes by id and by number; one built aside touches neither until
 * it is made live. The contact lock guards id and type, the endpoint lock the list of endpoints
 * and the number index. Name, small photo, favourite and tones are cached on first use, and
 * updateFrom is the path that applies an edit and hands the contact to the services for saving.
 */
#include "contacts/NMContact.h"

#include <algorithm>

#include "contacts/ContactModel.h"
#include "contacts/ContactServices.h"
#include "foundation/TextConversions.h"

namespace qv {

std::shared_ptr<NMContact> NMContact::initWithFields(ContactModel& model, std::shared_ptr<ZRContactFields> fields,
                                                     const std::optional<std::string>& contactId,
                                                     ui::PictureRef photo) {
    // The id is held back until the contact is live. Given now, it would be set without being
    // indexed, and the later updateContactId would return early because the id had not changed.
    auto contact = initAside(model, std::move(fields), std::nullopt, std::move(photo));
    auto& tables = *model.tables();
    {
        std::lock_guard lock(tables.contactLock);
        // The flag and the list entry change under one lock, so no holder of that lock sees one
        // without the other.
        contact->live_.store(true, std::memory_order_release);
        tables.live.push_back(contact);
    }
    contact->updateContactId(contactId);
    return contact;
}

// Leaves the live list and the id index alone, so a load can build many contacts while the current
// ones stay in use.
std::shared_ptr<NMContact> NMContact::initAside(ContactModel& model, std::shared_ptr<ZRContactFields> fields,
                                                const std::optional<std::string>& contactId, ui::PictureRef photo) {
    auto contact = std::make_shared<NMContact>(ConstructionKey(), model.tables(), std::move(fields), std::move(photo));
    contact->updateContactId(contactId);
    return contact;
}

NMContact::NMContact(ConstructionKey, std::shared_ptr<ContactTables> tables, std::shared_ptr<ZRContactFields> fields,
                     ui::PictureRef photo)
    : tables_(std::move(tables)), fields_(std::move(fields)), originalPhoto_(std::move(photo)) {}

// Moves the id index along with the id and derives the type from it: with an id the contact is a
// user contact, without one it is unknown. An unchanged id returns early and leaves the type as it
// is.
void NMContact::updateContactId(const std::optional<std::string>& contactId) {
    std::lock_guard lock(tables_->contactLock);
    if (contactId_ && contactId && *contactId_ == *contactId) return;
    if (isLive()) {
        if (contactId_) {
            // Another contact may have taken over this id in the meantime; its entry must stay, so
            // only an entry that points here is removed.
            auto held = tables_->byContactId.find(*contactId_);
            if (held != tables_->byContactId.end() && held->second.get() == this) tables_->byContactId.erase(held);
        }
        if (contactId) tables_->byContactId.insert_or_assign(*contactId, shared_from_this());
    }
    type_ = contactId ? ZRContactType::ZRContactTypeUser : ZRContactType::ZRContactTypeUnknown;
    contactId_ = contactId;
}

std::optional<std::string> NMContact::contactId() const {
    std::lock_guard lock(tables_->contactLock);
    return contactId_;
}

// Sets the bare id; unlike updateContactId it changes neither the type nor the id index.
void NMContact::setContactId(const std::optional<std::string>& contactId) {
    std::lock_guard lock(tables_->contactLock);
    contactId_ = contactId;
}

ZRContactType NMContact::type() const {
    std::lock_guard lock(tables_->contactLock);
    return type_;
}

// Endpoints of other kinds are dropped silently, and the number index is not updated here, unlike
// in attachNewEndpoint.
void NMContact::addEndpoint(const std::shared_ptr<ZREndpointProtocol>& endpoint) {
    auto phone = std::dynamic_pointer_cast<NMEndpoint>(endpoint);
    if (!phone) return;
    std::lock_guard lock(tables_->endpointLock);
    endpoints_.push_back(std::move(phone));
}

// List and number index change under one lock. When two endpoints share a normalised number, the
// one attached last is the one the index finds. An endpoint whose normalised number is empty is
// listed but not indexed.
void NMContact::attachNewEndpoint(const std::shared_ptr<NMEndpoint>& endpoint, bool collectLabel) {
    std::lock_guard lock(tables_->endpointLock);
    endpoints_.push_back(endpoint);
    if (isLive() && !endpoint->normalizedString_.empty()) {
        tables_->numbers.insert_or_assign(endpoint->normalizedString_, endpoint);
    }
    if (collectLabel) {
        // The label set does not exist until somebody needs it, so the first label collected
        // creates it.
        if (!tables_->customLabels) tables_->customLabels.emplace();
        tables_->customLabels->insert(endpoint->customLabel_);
    }
}

// Returns a copy, so callers can loop over it without holding the lock.
std::vector<std::shared_ptr<NMEndpoint>> NMContact::nmEndpoints() const {
    std::lock_guard lock(tables_->endpointLock);
    return endpoints_;
}

std::vector<std::shared_ptr<ZREndpointProtocol>> NMContact::endpoints() const {
    std::lock_guard lock(tables_->endpointLock);
    return {endpoints_.begin(), endpoints_.end()};
}

void NMContact::setEndpoints(std::vector<std::shared_ptr<NMEndpoint>> endpoints) {
    std::lock_guard lock(tables_->endpointLock);
    endpoints_ = std::move(endpoints);
}

// Falls back from the full name to the first number and then to a localised text, and keeps the
// result. A contact first shown by its number therefore keeps that name until updateNameFromFields
// finds a full name.
std::string NMContact::name() const {
    if (name_.empty()) {
        std::string name = fields_ ? fields_->fullName() : std::string();
        if (name.empty()) {
            auto numbers = nmEndpoints();
            name = numbers.empty() ? tables_->strings.localizedString("Unknown contact") : numbers.front()->displayString();
        }
        name_ = std::move(name);
    }
    return name_;
}

// An empty full name leaves the present name standing.
void NMContact::updateNameFromFields() {
    if (!fields_) return;
    if (auto full = fields_->fullName(); !full.empty()) name_ = std::move(full);
}

void NMContact::updateFieldsFromString(const std::string& name) {
    // Makes a new fields object instead of editing the old one, so others who share the old one
    // see no change.
    fields_ = std::make_shared<ZRContactFields>(ZRContactFields::initWithString(name));
    updateNameFromFields();
}

bool NMContact::isVormelianUser() const {
    const auto numbers = nmEndpoints();
    return std::any_of(numbers.begin(), numbers.end(), [](const auto& endpoint) { return endpoint->isVormelian(); });
}

// One blocked number is enough to block the contact; without services nothing counts as blocked.
bool NMContact::isBlocked() const {
    auto helper = services();
    if (!helper) return false;
    const auto numbers = nmEndpoints();
    return std::any_of(numbers.begin(), numbers.end(),
                       [&](const auto& endpoint) { return helper->isBlacklisted(*endpoint); });
}

// The picture is kept until updateFrom resets it. A null result is not kept, so the next call
// tries again.
ui::PictureRef NMContact::smallRoundedPhoto() const {
    if (smallPhoto_) return smallPhoto_;
    if (!fields_) fields_ = std::make_shared<ZRContactFields>();
    if (originalPhoto_) {
        smallPhoto_ = tables_->smallRoundedImage ? tables_->smallRoundedImage(originalPhoto_) : originalPhoto_;
    } else {
        smallPhoto_ = initialsImage();
    }
    return smallPhoto_;
}

ui::PictureRef NMContact::initialsImage() const {
    if (!tables_->initialsPicture) return nullptr;
    return tables_->initialsPicture(fields_ ? *fields_ : ZRContactFields(), !nmEndpoints().empty(), false);
}

// The cache has three states: unknown, true and false. Only unknown asks the services, and the
// answer is then kept.
bool NMContact::favorite() {
    if (rawFavorite) return *rawFavorite;
    auto helper = services();
    const bool value = helper && helper->getFavouriteFor(*this);
    rawFavorite = value;
    return value;
}

void NMContact::setFavorite(bool value) {
    // An unknown value equals neither true nor false, so the first call always goes through to the
    // services.
    if (rawFavorite == value) return;
    if (auto helper = services()) {
        helper->setFavouriteFor(*this, value);
        helper->postUpdateNotification();
    }
    rawFavorite = value;
}

// Stores the value like setFavorite but posts no notification.
void NMContact::updateFavorite(bool value) {
    if (rawFavorite == value) return;
    rawFavorite = value;
    if (auto helper = services()) helper->setFavouriteFor(*this, value);
}

// Tells "not asked yet" (no cached value) from "asked, has none" (a cached empty string), so a
// contact without a tone does not go to the services on every read. Callers see the empty string
// as no tone.
std::optional<std::string> NMContact::readTone(std::optional<std::string>& cache, ToneGetter get) {
    if (!cache) {
        auto helper = services();
        cache = helper ? ((*helper).*get)(*this).value_or(std::string()) : std::string();
    }
    if (cache->empty()) return std::nullopt;
    return cache;
}

// A null or empty name clears the tone. That empties the cache too, so the next read asks the
// services again. Setting the tone already cached does nothing, while clearing always reaches the
// services.
void NMContact::writeTone(std::optional<std::string>& cache, ToneSetter set, const std::optional<std::string>& name) {
    auto helper = services();
    if (name && !name->empty()) {
        if (cache == name) return;
        if (helper) ((*helper).*set)(*this, name);
        cache = name;
    } else {
        if (helper) ((*helper).*set)(*this, std::nullopt);
        cache.reset();
    }
}

std::optional<std::string> NMContact::ringTone() { return readTone(rawRingTone, &ContactServices::getRingToneFor); }

void NMContact::setRingTone(const std::optional<std::string>& name) {
    writeTone(rawRingTone, &ContactServices::setRingToneFor, name);
}

std::optional<std::string> NMContact::textTone() { return readTone(rawTextTone, &ContactServices::getTextToneFor); }

void NMContact::setTextTone(const std::optional<std::string>& name) {
    writeTone(rawTextTone, &ContactServices::setTextToneFor, name);
}

// Names are compared without regard to case, numbers by plain search in the normalised form:
// "5550001" finds "+15550001111", but "555-0001" does not. An empty text matches every contact.
bool NMContact::nameOrPhoneMatchesString(const std::string& text) const {
    if (lowercasedString(name()).find(lowercasedString(text)) != std::string::npos) return true;
    const auto numbers = nmEndpoints();
    return std::any_of(numbers.begin(), numbers.end(), [&](const auto& endpoint) {
        return endpoint->normalizedString().find(text) != std::string::npos;
    });
}

void NMContact::applyTones(const std::optional<std::string>& textTone, const std::optional<std::string>& ringTone) {
    setTextTone(textTone);
    setRingTone(ringTone);
}

// Without data this is a plain save of the contact as it is. Missing fields keep the old ones,
// whereas the avatar is always taken over, so a null one removes the photo.
void NMContact::updateFrom(const std::optional<ContactUpdateData>& update) {
    auto helper = services();
    auto self = shared_from_this();
    if (!update) {
        if (helper) helper->updateFor(self);
        return;
    }
    if (update->fields) {
        fields_ = update->fields;
        updateNameFromFields();
    }
    originalPhoto_ = update->avatar;
    // The small picture was made from the old photo or initials and has to be drawn anew.
    smallPhoto_.reset();
    for (const auto& phone : update->addedPhones) NMEndpoint::registerEndpoint(phone.normalizedPhone, phone.labelType, self);
    for (const auto& gone : update->deletedPhones) {
        if (!gone) continue;
        gone->removeContact();
        // The lock is taken anew for each deleted endpoint and covers only the change to the list,
        // after the endpoint has let go of the contact.
        std::lock_guard lock(tables_->endpointLock);
        std::erase(endpoints_, gone);
    }
    if (isInContactBook()) {
        // The contact is already stored, so its tones can be written at once, ahead of the save.
        applyTones(update->textTone, update->ringTone);
        if (helper) helper->updateFor(self);
    } else {
        // A contact not yet in the book has no place to store tones, so they wait for the save and
        // travel in the handler, together with the first number as the key to find the saved
        // contact.
        const auto numbers = nmEndpoints();
        std::function<void()> handler;
        if (!numbers.empty()) {
            // The back end may make a new contact for the saved one; the tones go to whichever
            // stored contact holds the number once the save is done.
            handler = [tables = std::weak_ptr<ContactTables>(tables_), number = numbers.front()->normalizedString(),
                       textTone = update->textTone, ringTone = update->ringTone] {
                // The handler holds the tables weakly and does nothing if they are gone when it
                // runs.
                auto held = tables.lock();
                if (!held) return;
                std::shared_ptr<NMContact> owner;
                {
                    // The lock covers only the lookup. The strong pointer keeps the owner alive
                    // afterwards, while its tones are written through the services without the
                    // lock.
                    std::lock_guard lock(held->endpointLock);
                    auto found = held->numbers.find(number);
                    if (found != held->numbers.end()) owner = found->second->contact_.lock();
                }
                if (owner && owner->isInContactBook()) owner->applyTones(textTone, ringTone);
            };
        } else {
            handler = [] {};
        }
        if (helper) helper->updateFor(self, std::move(handler));
    }
    std::lock_guard lock(tables_->contactLock);
    // Set whichever branch ran, so an edited contact counts as a user contact even if it has
    // received no id so far.
    type_ = ZRContactType::ZRContactTypeUser;
}

// For a contact "Ann" with id "mem-1" the text starts "NMContact:'Ann'(mem-1)" and goes on with
// the labelled numbers in brackets; a missing id or an empty list leaves its part out. Calling it
// also fills the name cache.
std::string NMContact::description() const {
    const std::string shown = name();
    std::string text = "NMContact:'" + (shown.empty() ? std::string("Unknown") : shown) + "'";
    if (auto id = contactId()) text += "(" + *id + ")";
    const auto numbers = nmEndpoints();
    if (!numbers.empty()) {
        text += " [";
        for (std::size_t i = 0; i < numbers.size(); ++i) text += (i ? ", " : "") + numbers[i]->labeledDisplayString();
        text += "]";
    }
    return text;
}

}  // namespace qv
