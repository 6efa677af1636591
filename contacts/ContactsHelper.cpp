/*
 * Passes questions and edits about contacts to a single back end, which `dispatcher()` picks the
 * first time anything needs it, and turns the outcomes into the ready flag and notifications.
 * Contacts reach the helper through the `services` pointer of their model's tables, so even
 * reading one favourite can be the call that fixes the choice. Permission questions and block-list
 * checks stay clear of the back end. Work that finishes later holds the helper weakly or captures
 * just the queue or notification center it needs.
 */
#include "contacts/ContactsHelper.h"

#include "contacts/ContactModel.h"
#include "contacts/InMemoryContactsDispatcher.h"
#include "contacts/NMContact.h"

namespace qv {
namespace {

std::mutex gSharedMutex;
std::shared_ptr<ContactsHelper> gShared;

}  // namespace

std::shared_ptr<ContactsHelper> ContactsHelper::create(Parts parts) {
    auto helper = std::make_shared<ContactsHelper>(std::move(parts));
    // The tables hold the helper weakly, so the caller must keep the returned pointer or the
    // contacts lose their services. A second helper over the same model takes the place of the
    // first.
    helper->parts_.model->tables()->services = helper;
    return helper;
}

std::shared_ptr<ContactsHelper> ContactsHelper::shared() {
    std::lock_guard lock(gSharedMutex);
    // The lock is held while the helper is built, so two first callers cannot make two. The mutex
    // is not recursive: nothing run here may call `shared()` again.
    if (!gShared) {
        auto& runtime = platform::Runtime::shared();
        auto model = ContactModel::shared();
        auto inMemory = [&runtime, model]() -> std::shared_ptr<ContactDispatcher> {
            return InMemoryContactsDispatcher::create(model, runtime.mainQueue);
        };
        // With no permission function the status stays notDetermined, which selects the private
        // factory; both factories are the same here, so the choice makes no difference.
        gShared = create(Parts{runtime, model, {}, {}, true, inMemory, inMemory, {}});
    }
    return gShared;
}

bool ContactsHelper::setShared(std::shared_ptr<ContactsHelper> helper) {
    std::lock_guard lock(gSharedMutex);
    if (gShared) return false;
    gShared = std::move(helper);
    return true;
}

ContactsHelper::ContactsHelper(Parts parts) : parts_(std::move(parts)) {}

ContactsHelper::AuthorizationStatus ContactsHelper::status() const {
    return parts_.authorizationStatus ? parts_.authorizationStatus() : AuthorizationStatus::notDetermined;
}

bool ContactsHelper::isAuthorized() const {
    // Read once, so both comparisons judge the same answer. Limited access counts only where it
    // exists: limited with `limitedAccessExists` false is unauthorised.
    const auto now = status();
    return now == AuthorizationStatus::authorized ||
           (parts_.limitedAccessExists && now == AuthorizationStatus::limited);
}

bool ContactsHelper::isLimitedAccessAuthorization() const {
    return parts_.limitedAccessExists && status() == AuthorizationStatus::limited;
}

void ContactsHelper::askPermissionWith(std::function<void(bool granted)> completion) {
    if (status() != AuthorizationStatus::notDetermined || !parts_.requestAccess) {
        if (completion) completion(isAuthorized());
        return;
    }
    // Captures the queue and not the helper, so the answer still arrives if the helper is gone by
    // then; the runtime has to outlive the request.
    parts_.requestAccess([queue = &parts_.runtime.mainQueue, completion = std::move(completion)](bool granted) {
        if (!completion) return;
        queue->async([completion, granted] { completion(granted); });
    });
}

void ContactsHelper::loadAll() {
    // A load still running does not keep the helper alive; a result that comes after its end is
    // dropped.
    std::weak_ptr<ContactsHelper> weak = weak_from_this();
    dispatcher()->loadAll([weak](bool success) {
        if (auto self = weak.lock()) self->setIsReady(success);
    });
}

bool ContactsHelper::deleteContact(const std::shared_ptr<NMContact>& contact) {
    if (!dispatcher()->deleteContact(contact)) return false;
    parts_.runtime.notificationCenter.post(
        platform::Notification{kContactDidDeleteNotification, nullptr, {}});
    return true;
}

const std::shared_ptr<ContactDispatcher>& ContactsHelper::dispatcher() {
    // The permission is read inside the one-time block, so a grant that comes later does not
    // switch back ends. The chosen factory must be set and must not call `dispatcher()` itself,
    // which would wait on its own flag.
    std::call_once(dispatcherOnce_, [this] {
        const auto make = isAuthorized() ? parts_.makeNativeDispatcher : parts_.makePrivateDispatcher;
        dispatcher_ = make();
    });
    return dispatcher_;
}

const std::shared_ptr<BlockedNumbers>& ContactsHelper::blackList() {
    std::call_once(blacklistOnce_, [this] { blacklist_ = std::make_shared<BlockedNumbers>(); });
    return blacklist_;
}

std::shared_ptr<ZREndpointProtocol> ContactsHelper::accountEndpoint() const {
    return parts_.accountEndpoint ? parts_.accountEndpoint() : nullptr;
}

void ContactsHelper::onContactsUpdated(std::function<void()> closure) {
    auto& center = parts_.runtime.notificationCenter;
    // Dropping the old registration first is what lets the last wait win; otherwise both closures
    // would run.
    if (pendingUpdateWait_) center.removeObserver(pendingUpdateWait_);
    std::weak_ptr<ContactsHelper> weak = weak_from_this();
    pendingUpdateWait_ = center.addObserver(kContactsUpdatedNotification, nullptr,
                                            [weak, closure = std::move(closure)](const platform::Notification&) {
                                                auto self = weak.lock();
                                                if (!self || !self->pendingUpdateWait_) return;
                                                auto run = closure;  // the registration holding it goes now
                                                self->parts_.runtime.notificationCenter.removeObserver(
                                                    self->pendingUpdateWait_);
                                                // Cleared before the closure runs, so a closure that
                                                // calls `onContactsUpdated` again registers a fresh
                                                // wait that is not wiped here.
                                                self->pendingUpdateWait_.reset();
                                                if (run) run();
                                            });
}

bool ContactsHelper::getFavouriteFor(const NMContact& contact) {
    return dispatcher()->favourite(contact, ContactSettingKind::favourite);
}

void ContactsHelper::setFavouriteFor(const NMContact& contact, bool value) {
    dispatcher()->setFavourite(contact, ContactSettingKind::favourite, value);
}

std::optional<std::string> ContactsHelper::getRingToneFor(const NMContact& contact) {
    return dispatcher()->tone(contact, ContactSettingKind::ringTone);
}

void ContactsHelper::setRingToneFor(const NMContact& contact, const std::optional<std::string>& value) {
    dispatcher()->setTone(contact, ContactSettingKind::ringTone, value);
}

std::optional<std::string> ContactsHelper::getTextToneFor(const NMContact& contact) {
    return dispatcher()->tone(contact, ContactSettingKind::textTone);
}

void ContactsHelper::setTextToneFor(const NMContact& contact, const std::optional<std::string>& value) {
    dispatcher()->setTone(contact, ContactSettingKind::textTone, value);
}

void ContactsHelper::updateFor(const std::shared_ptr<NMContact>& contact) { dispatcher()->saveContact(contact); }

void ContactsHelper::updateFor(const std::shared_ptr<NMContact>& contact, std::function<void()> updateHandler) {
    dispatcher()->saveContact(contact, std::move(updateHandler));
}

void ContactsHelper::postUpdateNotification() {
    parts_.runtime.mainQueue.async([center = &parts_.runtime.notificationCenter] {
        center->post(platform::Notification{kContactsUpdatedNotification, nullptr, {}});
    });
}

bool ContactsHelper::isBlacklisted(const NMEndpoint& endpoint) { return blackList()->isBlacklisted(endpoint); }

}  // namespace qv
