#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/IntentPerson.h"
#include "platform/Queue.h"
#include "platform/Value.h"

namespace qv::platform {

// The system's notification settings as the app may see them.
enum class NotificationAuthorizationStatus { notDetermined = 0, denied = 1, authorized = 2, provisional = 3, ephemeral = 4 };

// A button of a notification category.
struct NotificationActionDescription {
    enum Option : unsigned { authenticationRequired = 1, destructive = 2, foreground = 4 };
    std::string identifier;
    std::string title;
    unsigned options = 0;
    std::optional<std::string> systemIcon;
    bool operator==(const NotificationActionDescription&) const = default;
};

struct NotificationCategoryDescription {
    std::string identifier;
    std::vector<NotificationActionDescription> actions;
    std::vector<std::string> intentIdentifiers;
    unsigned options = 0;
    bool operator==(const NotificationCategoryDescription&) const = default;
};

// A file shown with a notification, with the type it is read as.
struct NotificationAttachment {
    std::string identifier;
    std::filesystem::path url;
    std::string typeHint;
};

// A communication notification's people: who wrote, to whom, and the group's spoken name.
struct CommunicationSender {
    IntentPerson sender;
    std::vector<IntentPerson> recipients;
    std::optional<std::string> speakableGroupName;
};

struct NotificationContent {
    static constexpr const char* kDefaultSound = "default";

    std::string title;
    std::string subtitle;
    std::string body;
    // "default" or a sound file name; none plays nothing.
    std::optional<std::string> sound;
    std::string targetContentIdentifier;
    std::string categoryIdentifier;
    Value userInfo;
    std::vector<NotificationAttachment> attachments;
    std::optional<CommunicationSender> communication;
    std::string threadIdentifier;
    // The number the app's icon shows; none leaves it as it is.
    std::optional<int64_t> badge;
};

// A notification: an identifier, its content, and whether a remote push brought it.
struct NotificationRequest {
    std::string identifier;
    NotificationContent content;
    bool remote = false;
};

// The app's notification service extension as the platform runs it: a remote push whose "aps"
// has "mutable-content" 1 goes to it before it is delivered, and it hands back the content to
// deliver, once, from any thread. Whatever it cannot rewrite it hands back as it came.
class NotificationServiceExtension {
public:
    using ContentHandler = std::function<void(NotificationContent)>;
    virtual ~NotificationServiceExtension() = default;
    virtual void didReceiveNotificationRequest(const NotificationRequest& request, ContentHandler contentHandler) = 0;
};

class UserNotificationCenterDelegate {
public:
    virtual ~UserNotificationCenterDelegate() = default;
    // The user tapped the notification (`actionIdentifier` is the default action's) or one of
    // its buttons. `completion` must be called once the response is handled.
    virtual void didReceiveNotificationResponse(const NotificationRequest& request, const std::string& actionIdentifier,
                                                std::function<void()> completion) = 0;
    // The user asked for the app's notification settings from the system's.
    virtual void openSettingsForNotification() {}
};

// The stand-in for the system's notification centre: the permission, the categories, the
// notifications delivered, remote registration and the one delegate. The system answers
// settings queries on a queue of its own (the callback queue given here), as the platform's do;
// tests and the local service drive the user's side (permission answers, taps, remote pushes).
// Main queue, except the callbacks, which arrive on the callback queue.
class UserNotificationCenter {
public:
    static constexpr const char* kDefaultActionIdentifier = "notification.action.default";
    static constexpr const char* kDismissActionIdentifier = "notification.action.dismiss";

    explicit UserNotificationCenter(Queue& callbackQueue) : callbackQueue_(callbackQueue) {}
    ~UserNotificationCenter();
    UserNotificationCenter(const UserNotificationCenter&) = delete;
    UserNotificationCenter& operator=(const UserNotificationCenter&) = delete;

    void setDelegate(std::weak_ptr<UserNotificationCenterDelegate> delegate) { delegate_ = std::move(delegate); }
    std::shared_ptr<UserNotificationCenterDelegate> delegate() const { return delegate_.lock(); }

    // The settings' authorisation status, told on the callback queue.
    void getNotificationSettings(std::function<void(NotificationAuthorizationStatus)> completion);
    // Asks the user; the answer set with `setAuthorizationAnswer` (granted unless set) is told on
    // the callback queue, and the status follows it.
    void requestAuthorization(std::function<void(bool granted)> completion);
    void setAuthorizationAnswer(bool granted) { answer_ = granted; }
    NotificationAuthorizationStatus authorizationStatus() const { return status_; }
    void setAuthorizationStatus(NotificationAuthorizationStatus status) { status_ = status; }
    bool supportsCommunicationNotifications() const { return communication_; }
    void setSupportsCommunicationNotifications(bool supported) { communication_ = supported; }
    bool supportsActionIcons() const { return actionIcons_; }

    void setNotificationCategories(std::vector<NotificationCategoryDescription> categories) {
        categories_ = std::move(categories);
    }
    const std::vector<NotificationCategoryDescription>& categories() const { return categories_; }

    // Delivers at once (requests have no trigger), replacing the one with the same identifier.
    void addRequest(NotificationRequest request);
    const std::vector<NotificationRequest>& deliveredNotifications() const { return delivered_; }
    const NotificationRequest* deliveredNotification(const std::string& identifier) const;
    void removeAllDeliveredNotifications() { delivered_.clear(); }

    // Remote notifications: each registration is counted; the device token is handed to
    // `tokenHandler` (on the callback queue) when one is set.
    void registerForRemoteNotifications();
    int remoteRegistrations() const { return remoteRegistrations_; }
    void setDeviceToken(std::vector<uint8_t> token, std::function<void(std::vector<uint8_t>)> tokenHandler);

    // The app's service extension, run on mutable remote pushes; what it hands back is delivered
    // on `queue`, the queue this centre lives on (which must outlive the extension's runs). None
    // delivers every push as it came.
    void setServiceExtension(std::shared_ptr<NotificationServiceExtension> extension, Queue& queue);

    // The user's side. A remote push arrives (its content's user info is the payload): delivered
    // at once, or once the service extension handed its content back when the payload's "aps"
    // asks for it with "mutable-content" 1. The user taps a delivered notification or a button
    // of it: the delegate hears it. False when no such notification was delivered or there is
    // no delegate.
    void receiveRemoteNotification(std::string identifier, NotificationContent content);
    bool userRespond(const std::string& identifier, const std::string& actionIdentifier,
                     std::function<void()> completion = {});
    bool userOpensSettings();

private:
    Queue& callbackQueue_;
    std::weak_ptr<UserNotificationCenterDelegate> delegate_;
    NotificationAuthorizationStatus status_ = NotificationAuthorizationStatus::notDetermined;
    bool answer_ = true;
    bool communication_ = false;
    bool actionIcons_ = true;
    std::vector<NotificationCategoryDescription> categories_;
    std::vector<NotificationRequest> delivered_;
    int remoteRegistrations_ = 0;
    std::vector<uint8_t> deviceToken_;
    std::function<void(std::vector<uint8_t>)> tokenHandler_;
    std::shared_ptr<NotificationServiceExtension> serviceExtension_;
    Queue* extensionQueue_ = nullptr;
    // Lets a rewrite that ends after this centre is gone find it gone.
    std::shared_ptr<UserNotificationCenter*> self_ = std::make_shared<UserNotificationCenter*>(this);
};

}  // namespace qv::platform
