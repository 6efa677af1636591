#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "contacts/PrivateContactEntities.h"
#include "platform/store/ManagedObjectContext.h"

namespace qv::platform {
struct Runtime;
}

namespace qv {

// The app's own contacts store, for users who keep the address book closed to the app: the
// private contacts file in the app-group container (see `PrivateContactsFile`), opened once per
// process with a main-queue view context. Mirroring to the user's cloud is a stand-in: the
// mirrored container reports the sync events a script hands to `handleCloudEvent` as
// "privateContactStore.didUpdateState" with the state as object. Main queue only.
class PrivateContactsStore {
public:
    enum class State { unknown = 0, importing = 1, exporting = 2, importFinished = 3, exportFinished = 4 };
    static constexpr const char* kDidUpdateStateNotification = "privateContactStore.didUpdateState";

    // A cloud container event: its kind, whether it has ended, and whether it succeeded.
    struct CloudEvent {
        enum class Type { setup, import, exportEvent };
        Type type = Type::setup;
        bool ended = false;
        bool succeeded = false;
    };

    PrivateContactsStore(platform::Runtime& runtime, std::optional<std::filesystem::path> container);

    // Opens the store; true when a container is loaded. The first success fixes the container's
    // kind (mirrored or device-only) for the process; a failure leaves nothing, so a later call
    // tries again.
    bool loadContainer(bool local);
    bool isLoaded() const { return context_ != nullptr; }
    bool isMirrored() const { return mirrored_; }
    // The view context, its merge policy set to property-object-trump; none until loaded.
    std::shared_ptr<platform::store::ManagedObjectContext> viewContext();

    std::optional<std::vector<std::shared_ptr<PrivateContact>>> fetchAllPrivateContacts();
    std::shared_ptr<PrivateContact> fetchPrivateContact(const std::string& contactId);
    // The contact holding the normalised number; none (and nothing created) without a store folder.
    std::shared_ptr<PrivateContact> privateContact(const std::string& phone);
    std::vector<std::shared_ptr<NameComponent>> nameComponents(const PrivateContact& contact);
    // By `order`, ascending.
    std::vector<std::shared_ptr<PhoneComponent>> phoneComponents(const PrivateContact& contact);

    void addPhoneComponent(const std::string& phone, int16_t type, int16_t order, PrivateContact& contact);
    void addNameComponent(const std::string& title, int16_t type, PrivateContact& contact);
    void removeAllPhoneComponents(const PrivateContact& contact);
    void removeAllNameComponents(const PrivateContact& contact);
    // Saves the view context when it has changes; a failure is given back (and the changes stay).
    std::optional<platform::store::StoreError> saveViewContext();

    // The mirrored container's sync event; posts the state it maps to.
    void handleCloudEvent(const CloudEvent& event);
    static State stateFor(const CloudEvent& event);

private:
    template <typename T>
    std::vector<std::shared_ptr<T>> fetchWhere(const char* key, const std::string& value, std::size_t limit = 0);

    platform::Runtime& runtime_;
    std::optional<std::filesystem::path> container_;
    std::shared_ptr<platform::store::ManagedObjectContext> context_;
    bool mirrored_ = false;
};

}  // namespace qv
