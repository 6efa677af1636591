/*
 * Keeps the notification centre's state in memory and answers through queues. Callbacks to the app
 * are queued with copies of what they need, so later changes to the centre do not alter them. A
 * push either goes straight into the delivered list or passes through the service extension, whose
 * answer hops back to the centre's queue before it is added. A user response then looks its
 * notification up in that list.
 */
#include "platform/UserNotificationCenter.h"

#include <algorithm>
#include <atomic>

namespace qv::platform {

void UserNotificationCenter::getNotificationSettings(std::function<void(NotificationAuthorizationStatus)> completion) {
    callbackQueue_.async([completion = std::move(completion), status = status_] { completion(status); });
}

void UserNotificationCenter::requestAuthorization(std::function<void(bool)> completion) {
    // The status changes at once, so a settings query made before the completion runs already gets
    // the new one.
    status_ = answer_ ? NotificationAuthorizationStatus::authorized : NotificationAuthorizationStatus::denied;
    callbackQueue_.async([completion = std::move(completion), granted = answer_] { completion(granted); });
}

void UserNotificationCenter::addRequest(NotificationRequest request) {
    // A replaced notification moves to the end: adding a to [a, b] gives [b, a]. Pointers from
    // deliveredNotification must not be kept across this.
    std::erase_if(delivered_, [&](const NotificationRequest& r) { return r.identifier == request.identifier; });
    delivered_.push_back(std::move(request));
}

const NotificationRequest* UserNotificationCenter::deliveredNotification(const std::string& identifier) const {
    auto it = std::find_if(delivered_.begin(), delivered_.end(),
                           [&](const NotificationRequest& r) { return r.identifier == identifier; });
    return it == delivered_.end() ? nullptr : &*it;
}

void UserNotificationCenter::registerForRemoteNotifications() {
    ++remoteRegistrations_;
    // A registration made before a handler is set is counted but not answered later;
    // setDeviceToken only stores.
    if (tokenHandler_) callbackQueue_.async([handler = tokenHandler_, token = deviceToken_] { handler(token); });
}

void UserNotificationCenter::setDeviceToken(std::vector<uint8_t> token, std::function<void(std::vector<uint8_t>)> tokenHandler) {
    deviceToken_ = std::move(token);
    tokenHandler_ = std::move(tokenHandler);
}

// Expires the weak pointers before the members go. Locking one does not keep the centre itself
// alive, so the centre must not be destroyed while a hand-back is running on its queue.
UserNotificationCenter::~UserNotificationCenter() { self_.reset(); }

void UserNotificationCenter::setServiceExtension(std::shared_ptr<NotificationServiceExtension> extension, Queue& queue) {
    serviceExtension_ = std::move(extension);
    extensionQueue_ = &queue;
}

void UserNotificationCenter::receiveRemoteNotification(std::string identifier, NotificationContent content) {
    NotificationRequest request{std::move(identifier), std::move(content), true};
    const Value* aps = request.content.userInfo.find("aps");
    const Value* mutableContent = aps ? aps->find("mutable-content") : nullptr;
    // Only a stored integer 1 counts; text "1" or a bool true gives a null view here.
    const bool mutableRequest = mutableContent && mutableContent->asInteger() && *mutableContent->asInteger() == 1;
    if (!serviceExtension_ || !mutableRequest) {
        addRequest(std::move(request));
        return;
    }
    // The rewritten content replaces the request's; the first hand-back counts.
    auto handed = std::make_shared<std::atomic<bool>>(false);
    std::weak_ptr<UserNotificationCenter*> self = self_;
    serviceExtension_->didReceiveNotificationRequest(
        request, [handed, self, queue = extensionQueue_, identifier = request.identifier](NotificationContent content) {
            // Copies of the handler share the flag, and exchange lets one caller through even when
            // two threads hand back together.
            if (handed->exchange(true)) return;
            queue->async([self, identifier, content = std::move(content)]() mutable {
                if (auto center = self.lock()) (*center)->addRequest({identifier, std::move(content), true});
            });
        });
}

bool UserNotificationCenter::userRespond(const std::string& identifier, const std::string& actionIdentifier,
                                         std::function<void()> completion) {
    const NotificationRequest* request = deliveredNotification(identifier);
    auto delegate = delegate_.lock();
    if (!request || !delegate) return false;
    // Copied before the erase below, which would leave the pointer dangling.
    NotificationRequest copy = *request;
    // A dismissed notification stays in the list; other responses take theirs out.
    if (actionIdentifier != kDismissActionIdentifier) {
        std::erase_if(delivered_, [&](const NotificationRequest& r) { return r.identifier == identifier; });
    }
    callbackQueue_.async([delegate, copy = std::move(copy), actionIdentifier, completion = std::move(completion)]() mutable {
        // A missing completion becomes an empty function, so the delegate can call it
        // unconditionally.
        delegate->didReceiveNotificationResponse(copy, actionIdentifier, completion ? std::move(completion) : [] {});
    });
    return true;
}

bool UserNotificationCenter::userOpensSettings() {
    auto delegate = delegate_.lock();
    if (!delegate) return false;
    callbackQueue_.async([delegate] { delegate->openSettingsForNotification(); });
    return true;
}

}  // namespace qv::platform
