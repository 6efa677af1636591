/*
 * Keeps private contacts in a SQLite-backed object store and turns sync events into app
 * notifications. Until loadContainer has built the context, the fetches give back nothing and the
 * edits do nothing. Names and phones are rows of their own, tied to a contact by its contactId as
 * text, so a look-up by number goes from phone row to id to contact. Additions and removals stay
 * in the view context until saveViewContext is called.
 */
#include "contacts/PrivateContactsStore.h"

#include <algorithm>
#include <system_error>

#include "platform/NotificationCenter.h"
#include "platform/Runtime.h"

namespace qv {

using platform::Value;
using platform::store::FetchRequest;
using platform::store::ManagedObjectContext;
using platform::store::MergePolicy;
using platform::store::PersistentStoreCoordinator;
using platform::store::Predicate;

PrivateContactsStore::PrivateContactsStore(platform::Runtime& runtime, std::optional<std::filesystem::path> container)
    : runtime_(runtime), container_(std::move(container)) {}

// Sets context_ only after every step has succeeded, so a failure leaves the object as it was.
// Once a context exists, `local` has no effect: loadContainer(false) after loadContainer(true)
// returns true and leaves mirrored_ false.
bool PrivateContactsStore::loadContainer(bool local) {
    if (context_) return true;
    if (!container_) return false;
    const auto file = PrivateContactsFile::storeFile(*container_);
    std::error_code error;
    std::filesystem::create_directories(file.parent_path(), error);
    if (error) return false;
    auto coordinator = std::make_shared<PersistentStoreCoordinator>(PrivateContactsFile::model());
    if (coordinator->addSQLiteStore(file)) return false;
    context_ = ManagedObjectContext::makeMainQueueContext(runtime_, std::move(coordinator));
    mirrored_ = !local;
    return true;
}

std::shared_ptr<ManagedObjectContext> PrivateContactsStore::viewContext() {
    if (context_) context_->setMergePolicy(MergePolicy::MergeByPropertyObjectTrump);
    return context_;
}

// Matches one text attribute for equality. No context, a failed fetch and no match all come back
// as an empty vector; fetchAllPrivateContacts, by contrast, gives nullopt for the first two.
template <typename T>
std::vector<std::shared_ptr<T>> PrivateContactsStore::fetchWhere(const char* key, const std::string& value,
                                                                 std::size_t limit) {
    auto context = viewContext();
    if (!context) return {};
    FetchRequest request(T::entityDescription()->name());
    request.predicate = Predicate::equal(key, Value(value));
    request.fetchLimit = limit;
    auto rows = context->fetch<T>(request);
    if (!rows) return {};
    return std::move(rows.value());
}

std::optional<std::vector<std::shared_ptr<PrivateContact>>> PrivateContactsStore::fetchAllPrivateContacts() {
    auto context = viewContext();
    if (!context) return std::nullopt;
    auto rows = context->fetch<PrivateContact>(FetchRequest(PrivateContact::entityDescription()->name()));
    if (!rows) return std::nullopt;
    return std::move(rows.value());
}

std::shared_ptr<PrivateContact> PrivateContactsStore::fetchPrivateContact(const std::string& contactId) {
    auto rows = fetchWhere<PrivateContact>("contactId", contactId, 1);
    return rows.empty() ? nullptr : rows.front();
}

std::shared_ptr<PrivateContact> PrivateContactsStore::privateContact(const std::string& phone) {
    if (!container_) return nullptr;
    std::error_code error;
    // Checked before loadContainer, which would create the folder. The error-code overload gives
    // false instead of throwing when the folder cannot be examined.
    if (!std::filesystem::is_directory(PrivateContactsFile::storeFile(*container_).parent_path(), error)) return nullptr;
    // Opens the store device-only if nothing has opened it yet; a container already loaded keeps
    // its kind.
    if (!loadContainer(true)) return nullptr;
    auto phones = fetchWhere<PhoneComponent>("phone", phone, 1);
    if (phones.empty()) return nullptr;
    // The phone row holds its owner's contactId, not the object, hence the second fetch; null when
    // no contact has that id.
    return fetchPrivateContact(phones.front()->contact());
}

std::vector<std::shared_ptr<NameComponent>> PrivateContactsStore::nameComponents(const PrivateContact& contact) {
    return fetchWhere<NameComponent>("contact", contact.contactId());
}

std::vector<std::shared_ptr<PhoneComponent>> PrivateContactsStore::phoneComponents(const PrivateContact& contact) {
    auto phones = fetchWhere<PhoneComponent>("contact", contact.contactId());
    // The request sets no order, so the rows are sorted here: orders 2, 0, 1 come back as 0, 1, 2,
    // and equal orders keep the sequence of the fetch.
    std::stable_sort(phones.begin(), phones.end(), [](const auto& a, const auto& b) { return a->order() < b->order(); });
    return phones;
}

// Copies contactId as it is now, so the contact needs its id before components are added. Without
// a context or a new row it returns silently.
void PrivateContactsStore::addPhoneComponent(const std::string& phone, int16_t type, int16_t order, PrivateContact& contact) {
    auto context = viewContext();
    if (!context) return;
    auto component = context->insertNewObject<PhoneComponent>();
    if (!component) return;
    component->setValue(PhoneComponent::kPhone, Value(phone));
    component->setValue(PhoneComponent::kType, Value(static_cast<int64_t>(type)));
    component->setValue(PhoneComponent::kOrder, Value(static_cast<int64_t>(order)));
    component->setValue(PhoneComponent::kContact, Value(contact.contactId()));
}

void PrivateContactsStore::addNameComponent(const std::string& title, int16_t type, PrivateContact& contact) {
    auto context = viewContext();
    if (!context) return;
    auto component = context->insertNewObject<NameComponent>();
    if (!component) return;
    component->setValue(NameComponent::kTitle, Value(title));
    component->setValue(NameComponent::kType, Value(static_cast<int64_t>(type)));
    component->setValue(NameComponent::kContact, Value(contact.contactId()));
}

void PrivateContactsStore::removeAllPhoneComponents(const PrivateContact& contact) {
    auto context = viewContext();
    if (!context) return;
    // The fetched vector is separate from the context, so deleting rows does not disturb the loop.
    for (const auto& component : fetchWhere<PhoneComponent>("contact", contact.contactId())) context->deleteObject(component);
}

void PrivateContactsStore::removeAllNameComponents(const PrivateContact& contact) {
    auto context = viewContext();
    if (!context) return;
    for (const auto& component : fetchWhere<NameComponent>("contact", contact.contactId())) context->deleteObject(component);
}

// nullopt covers a successful save, nothing to save and no store loaded alike.
std::optional<platform::store::StoreError> PrivateContactsStore::saveViewContext() {
    auto context = viewContext();
    if (!context || !context->hasChanges()) return std::nullopt;
    return context->save();
}

// `succeeded` counts only once the event has ended: a running import is importing whatever the
// flag says, and one that ended in failure becomes unknown.
PrivateContactsStore::State PrivateContactsStore::stateFor(const CloudEvent& event) {
    switch (event.type) {
        case CloudEvent::Type::setup: return State::unknown;
        case CloudEvent::Type::import:
            if (!event.ended) return State::importing;
            return event.succeeded ? State::importFinished : State::unknown;
        case CloudEvent::Type::exportEvent:
            if (!event.ended) return State::exporting;
            return event.succeeded ? State::exportFinished : State::unknown;
    }
    return State::unknown;
}

void PrivateContactsStore::handleCloudEvent(const CloudEvent& event) {
    // A device-only or unopened store posts nothing.
    if (!mirrored_) return;
    runtime_.notificationCenter.post(kDidUpdateStateNotification, std::make_shared<State>(stateFor(event)));
}

}  // namespace qv
