#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "contacts/ContactDispatcher.h"
#include "contacts/PrivateContactsStore.h"

namespace qv::platform {
struct Runtime;
}

namespace qv {

class ContactModel;
class NamedTimers;
class NotificationObserver;

// The contact back end over the private contacts store: saves write the whole contact (names,
// numbers, picture, favourite and tones) into the store; loads rebuild the contact model from
// it. A rebuild builds every contact aside and swaps them in at once, so readers never see an
// empty model. Changes of the store's view context and finished cloud imports ask for a rebuild,
// debounced under "PrivateContactReload" (0.1 s). A failed save is reported to the save's handler
// and leaves the contact as it was. Main queue only.
class PrivateContactsDispatcher : public ContactDispatcher,
                                  public std::enable_shared_from_this<PrivateContactsDispatcher> {
public:
    static constexpr double kReloadDelay = 0.1;

    static std::shared_ptr<PrivateContactsDispatcher> create(platform::Runtime& runtime, NamedTimers& timers,
                                                             std::shared_ptr<ContactModel> model,
                                                             std::shared_ptr<PrivateContactsStore> store);
    PrivateContactsDispatcher(platform::Runtime& runtime, NamedTimers& timers, std::shared_ptr<ContactModel> model,
                              std::shared_ptr<PrivateContactsStore> store);
    ~PrivateContactsDispatcher() override;

    bool deleteContact(const std::shared_ptr<NMContact>& contact) override;
    void saveContact(const std::shared_ptr<NMContact>& contact) override;
    void saveContact(const std::shared_ptr<NMContact>& contact, std::function<void()> updateHandler) override;
    void loadAll(std::function<void(bool success)> completion) override;
    void setFavourite(const NMContact& contact, ContactSettingKind kind, bool value) override;
    bool favourite(const NMContact& contact, ContactSettingKind kind) override;
    void setTone(const NMContact& contact, ContactSettingKind kind, const std::optional<std::string>& value) override;
    std::optional<std::string> tone(const NMContact& contact, ContactSettingKind kind) override;
    std::optional<SystemContact> systemContact(const NMEndpoint& endpoint) override;

    // The last save's failure; none when it succeeded.
    const std::optional<platform::store::StoreError>& lastSaveError() const { return lastSaveError_; }

    void reloadPrivateContacts();

private:
    void observe();
    void requestReload();
    std::shared_ptr<PrivateContact> recordFor(const NMContact& contact);
    void save();

    platform::Runtime& runtime_;
    NamedTimers& timers_;
    std::shared_ptr<ContactModel> model_;
    std::shared_ptr<PrivateContactsStore> store_;
    std::unique_ptr<NotificationObserver> observer_;
    platform::store::ChangeObserverToken contextObservation_;
    std::optional<platform::store::StoreError> lastSaveError_;
};

}  // namespace qv
