#include "platform/UserNotificationCenter.h"

#include <algorithm>

namespace qv::platform {

void UserNotificationCenter::getNotificationSettings(std::function<void(NotificationAuthorizationStatus)> completion) {
    callbackQueue_.async([completion = std::move(completion), status = status_] { completion(status); });
}

void UserNotificationCenter::requestAuthorization(std::function<void(bool)> completion) {
    status_ = answer_ ? NotificationAuthorizationStatus::authorized : NotificationAuthorizationStatus::denied;
    callbackQueue_.async([completion = std::move(completion), granted = answer_] { completion(granted); });
}

void UserNotificationCenter::addRequest(NotificationRequest request) {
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
    if (tokenHandler_) callbackQueue_.async([handler = tokenHandler_, token = deviceToken_] { handler(token); });
}

void UserNotificationCenter::setDeviceToken(std::vector<uint8_t> token, std::function<void(std::vector<uint8_t>)> tokenHandler) {
    deviceToken_ = std::move(token);
    tokenHandler_ = std::move(tokenHandler);
}

void UserNotificationCenter::receiveRemoteNotification(std::string identifier, NotificationContent content) {
    addRequest({std::move(identifier), std::move(content), true});
}

bool UserNotificationCenter::userRespond(const std::string& identifier, const std::string& actionIdentifier,
                                         std::function<void()> completion) {
    const NotificationRequest* request = deliveredNotification(identifier);
    auto delegate = delegate_.lock();
    if (!request || !delegate) return false;
    NotificationRequest copy = *request;
    if (actionIdentifier != kDismissActionIdentifier) {
        std::erase_if(delivered_, [&](const NotificationRequest& r) { return r.identifier == identifier; });
    }
    callbackQueue_.async([delegate, copy = std::move(copy), actionIdentifier, completion = std::move(completion)]() mutable {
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
