#pragma once

#include <atomic>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "contacts/AddressBook.h"
#include "contacts/ContactDispatcher.h"
#include "contacts/NMEndpoint.h"
#include "platform/Clock.h"
#include "platform/NotificationCenter.h"
#include "platform/graphics/Namespace.h"

namespace qv::platform {
class Queue;
struct Runtime;
}
namespace qv::platform::ui {
class Picture;
}

namespace qv {

class ContactExtension;
class ContactModel;
class CoreDataHelper;

// The contact back end over the system address book: loads every address-book contact into the
// contact model, writes the app's edits back as vCards, deletes, and keeps what the address book
// cannot hold (favourite, ring and text tone) as "ContactExtension" rows of the main store.
//
// Edits change only what the user changed: a picture or phone the edit left alone stays as the
// card holds it (the model keeps pictures reduced to `kMaxPhotoSide`). A load that meets the
// reader's card limit says so in the log.
//
// A load reads the address book on the loading queue and builds every contact aside, then swaps
// the whole model at once: readers on the main thread see the old contacts or the new ones,
// never an empty or half-filled list. After the first load, every change of the address book
// reloads it 0.2 s later; after the app added a contact, once 2.5 s after the last change. A
// save that fails is reported (`lastSaveError`, the log) and its update handler is dropped.
//
// Threads: loads on the loading queue; everything else on the main thread.
class NativeContactsDispatcher : public ContactDispatcher,
                                 public std::enable_shared_from_this<NativeContactsDispatcher> {
public:
    static constexpr platform::Clock::Duration kReloadDelay = std::chrono::milliseconds(200);
    static constexpr platform::Clock::Duration kNewContactQuietPeriod = std::chrono::milliseconds(2500);
    // Contacts' pictures are kept at most this many pixels on a side.
    static constexpr uint32_t kMaxPhotoSide = 256;

    struct Parts {
        platform::Runtime& runtime;
        std::shared_ptr<ContactModel> model;
        std::shared_ptr<AddressBook> store;
        // Where loads run (a serial queue of the back end's own in the app).
        platform::Queue& loadingQueue;
        // The main store with the contact extensions; none: no per-contact settings.
        CoreDataHelper* mainStore = nullptr;
        std::function<void(const std::string&)> log{};
        // Where the sender index for the notification extension goes (`SenderIndex`), rewritten
        // after every load; none: no index.
        std::optional<std::filesystem::path> senderIndex{};
    };

    static std::shared_ptr<NativeContactsDispatcher> create(Parts parts);
    explicit NativeContactsDispatcher(Parts parts);
    ~NativeContactsDispatcher() override;

    bool deleteContact(const std::shared_ptr<NMContact>& contact) override;
    void saveContact(const std::shared_ptr<NMContact>& contact) override;
    void saveContact(const std::shared_ptr<NMContact>& contact, std::function<void()> updateHandler) override;
    void loadAll(std::function<void(bool success)> completion) override;
    void setFavourite(const NMContact& contact, ContactSettingKind kind, bool value) override;
    bool favourite(const NMContact& contact, ContactSettingKind kind) override;
    void setTone(const NMContact& contact, ContactSettingKind kind, const std::optional<std::string>& value) override;
    std::optional<std::string> tone(const NMContact& contact, ContactSettingKind kind) override;
    std::optional<SystemContact> systemContact(const NMEndpoint& endpoint) override;

    // The address book changed (any thread).
    void onStoreChanged();

    bool isInitialLoadFinished() const { return isInitialLoadFinished_; }
    bool isNewContact() const { return isNewContact_; }
    // Why the last save failed; none when it succeeded.
    const std::optional<std::string>& lastSaveError() const { return lastSaveError_; }

    // The label types of address-book labels and back.
    static NMEndpointLabelType labelTypeFor(const std::string& label);
    static std::string labelFor(NMEndpointLabelType type, const std::string& customLabel);

private:
    void load(std::function<void(bool success)> completion);
    void loaded(bool success, std::function<void(bool success)> completion);
    void schedule(platform::Clock::Duration delay, std::function<void()> task);
    std::shared_ptr<ContactExtension> extensionFor(const NMContact& contact, bool create);
    void saveFailed(std::string error);

    Parts parts_;
    bool isInitialLoadFinished_ = false;
    bool isNewContact_ = false;
    std::function<void()> onContactUpdateHandler_;
    std::atomic<platform::Clock::TimePoint> prevStoreChangeTime_{};
    std::vector<platform::TimerHandle> timers_;
    platform::ObserverToken storeObserver_;
    std::optional<std::string> lastSaveError_;
    // The picture each contact got from its card at the last load (by identifier), to tell a
    // kept picture from a new one.
    std::mutex photosMutex_;
    std::map<std::string, ui::PictureRef> loadedPhotos_;
};

}  // namespace qv
