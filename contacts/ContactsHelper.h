#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "contacts/BlockedNumbers.h"
#include "contacts/ContactDispatcher.h"
#include "contacts/ContactServices.h"
#include "platform/NotificationCenter.h"
#include "platform/Runtime.h"
#include "session/ZREndpointProtocol.h"

namespace qv {

class ContactModel;

// The one door to the user's stored contacts: answers the contacts permission, chooses the
// contact back end once (the system address book with access, the private store without) on
// the first operation that needs one, stores favourites and tones through it, keeps whether the
// contacts are loaded, owns the block list and posts the contacts notifications. The app has
// one, `shared()`; a test makes its own.
//
// Threads: called on the main thread; the one-time choice of the back end and of the block
// list are safe from any thread, and so is `isReady`. "ContactsUpdated" always reaches its
// observers on the main queue, a turn after it was asked for.
class ContactsHelper : public ContactServices, public std::enable_shared_from_this<ContactsHelper> {
public:
    static constexpr const char* kContactsUpdatedNotification = "ContactsUpdated";
    static constexpr const char* kContactDidDeleteNotification = "ContactDidDelete";

    // The platform's contacts permission.
    enum class AuthorizationStatus { notDetermined = 0, restricted = 1, denied = 2, authorized = 3, limited = 4 };

    struct Parts {
        platform::Runtime& runtime;
        std::shared_ptr<ContactModel> model;
        // The permission now; none: never asked.
        std::function<AuthorizationStatus()> authorizationStatus{};
        // Asks the user for access; the answer may come on any thread. None: refused at once.
        std::function<void(std::function<void(bool granted)>)> requestAccess{};
        // Limited access exists (system version 18 and later).
        bool limitedAccessExists = true;
        // The back ends; each made at most once, when chosen.
        std::function<std::shared_ptr<ContactDispatcher>()> makeNativeDispatcher{};
        std::function<std::shared_ptr<ContactDispatcher>()> makePrivateDispatcher{};
        // The signed-in user's own endpoint, or none without a profile.
        std::function<std::shared_ptr<ZREndpointProtocol>()> accountEndpoint{};
    };

    // Installs itself as the services of `parts.model`'s contacts.
    static std::shared_ptr<ContactsHelper> create(Parts parts);
    // The app's facade; made on first use over the shared model, with the in-memory back end
    // for both kinds, unless one was set before.
    static std::shared_ptr<ContactsHelper> shared();
    // Makes `helper` the app's facade; false, changing nothing, once there is one.
    static bool setShared(std::shared_ptr<ContactsHelper> helper);

    bool isAuthorized() const;
    bool isLimitedAccessAuthorization() const;
    // Asks for access when it was never asked (answer on the main queue); otherwise answers at
    // once, on the calling thread, with `isAuthorized`.
    void askPermissionWith(std::function<void(bool granted)> completion);

    bool isReady() const { return ready_.load(); }
    void setIsReady(bool ready) { ready_.store(ready); }
    // Reloads every contact from the back end; `isReady` follows the outcome.
    void loadAll();
    // Deletes through the back end; on success posts "ContactDidDelete" at once.
    bool deleteContact(const std::shared_ptr<NMContact>& contact);

    // The back end, chosen on first use from the permission at that moment and kept.
    const std::shared_ptr<ContactDispatcher>& dispatcher();
    // The shared block list, made on first use.
    const std::shared_ptr<BlockedNumbers>& blackList();
    std::shared_ptr<ZREndpointProtocol> accountEndpoint() const;

    // Runs `closure` once on the next "ContactsUpdated"; a wait already pending is dropped.
    void onContactsUpdated(std::function<void()> closure);

    // ContactServices.
    bool getFavouriteFor(const NMContact& contact) override;
    void setFavouriteFor(const NMContact& contact, bool value) override;
    std::optional<std::string> getRingToneFor(const NMContact& contact) override;
    void setRingToneFor(const NMContact& contact, const std::optional<std::string>& value) override;
    std::optional<std::string> getTextToneFor(const NMContact& contact) override;
    void setTextToneFor(const NMContact& contact, const std::optional<std::string>& value) override;
    void updateFor(const std::shared_ptr<NMContact>& contact) override;
    void updateFor(const std::shared_ptr<NMContact>& contact, std::function<void()> updateHandler) override;
    void postUpdateNotification() override;
    bool isBlacklisted(const NMEndpoint& endpoint) override;

    explicit ContactsHelper(Parts parts);

private:
    AuthorizationStatus status() const;

    Parts parts_;
    std::atomic<bool> ready_{false};
    std::once_flag dispatcherOnce_;
    std::shared_ptr<ContactDispatcher> dispatcher_;
    std::once_flag blacklistOnce_;
    std::shared_ptr<BlockedNumbers> blacklist_;
    platform::ObserverToken pendingUpdateWait_;
};

}  // namespace qv
