#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "foundation/StoredCounter.h"
#include "platform/NotificationCenter.h"
#include "platform/Runtime.h"
#include "platform/UserNotificationCenter.h"
#include "platform/ui/Picture.h"
#include "shell/PushHelper.h"

namespace qv {

class Message;
class VormelianState;
class ZREndpointProtocol;

enum class LocalNotificationAuthStatus { authorized = 0, denied = 1, notDetermined = 2 };

// The app's delegate of the system notification centre: follows the notification permission
// (registering for remote notifications once allowed), registers the categories, posts the
// app's own notifications for a message, a missed call and a voicemail while the app is not in
// front (in front, the in-app toasts take their place), in the user's privacy mode (0 all, 1
// contact name only, 2 anonymous), and routes taps: remote ones to `RegularPushHelper`, local
// ones by their content code. Callbacks of the centre are moved to the main queue first.
// Main queue only.
class LocalNotificationManager : public platform::UserNotificationCenterDelegate,
                                 public std::enable_shared_from_this<LocalNotificationManager> {
public:
    static constexpr const char* kPushPermissionsDidChangeNotification = "PushPermissionsDidChangeNotification";
    static constexpr const char* kVoicemailNotification = "voicemail.notification";  // object: the notice stanza
    static constexpr const char* kMessageRequest = "new.message";
    static constexpr const char* kMissedCallRequest = "missed.call";
    static constexpr const char* kVoicemailRequest = "new.voicemail";

    // A message received live and stored, as the notification needs it.
    struct IncomingMessage {
        std::shared_ptr<ZREndpointProtocol> endpoint;        // the conversation
        std::shared_ptr<ZREndpointProtocol> fromToEndpoint;  // in a group, the member who wrote
        std::optional<std::string> text;
        std::string groupSubtitle;  // the group's "To You & ..." line
        // The picture: the attachment's address, and where its file lands once downloaded
        // (none when the message has no attachment item).
        std::optional<std::string> attachmentAddress{};
        std::optional<std::filesystem::path> attachmentFile{};
        // Whether the message is still stored; none counts as yes.
        std::function<bool()> messageExists{};
        // The stored message itself, which the in-app toast shows.
        std::shared_ptr<Message> message{};
    };

    // How often a message's picture is looked for, and for how long at most.
    static constexpr double kAttachmentPollInterval = 0.5;
    static constexpr double kAttachmentWaitLimit = 5.0;

    // The in-app toasts shown instead of a notification while the app is in front.
    struct Toasts {
        std::function<void(const IncomingMessage&)> message;
        std::function<void(const std::string& voicemailId, const std::string& number)> voicemail;
    };

    struct Parts {
        platform::Runtime& runtime;
        platform::UserNotificationCenter& center;
        platform::UserDefaults& suite;  // the app-group suite: the privacy mode
        VormelianState& state;
        std::function<bool()> isApplicationActive;
        std::function<void()> registerForRemoteNotifications;
        RegularPushHelper::Parts push;
        Toasts toasts{};
        // Starts the VoIP push registration once the permission was decided.
        std::function<void()> startVoipPush{};
        // Records the service tracker's "push on" app event.
        std::function<void()> trackPushOn{};
        // The initials picture for "#", the face of a sender outside the address book.
        std::function<platform::ui::PictureRef()> unknownPersonPicture{};
    };

    // Observes the app coming to the front and voicemail notices, becomes the centre's delegate
    // and registers the categories.
    static std::shared_ptr<LocalNotificationManager> create(Parts parts);
    explicit LocalNotificationManager(Parts parts);
    // Clears the categories and the delegate.
    ~LocalNotificationManager() override;

    LocalNotificationAuthStatus authStatus() const { return authStatus_; }
    int64_t privacyMode() const { return privacyMode_.value(); }
    // Whether the settings show the notifications-off notice: denied, and the user did not hide it.
    bool isPushAlertUIEnabled() const;

    void refreshAuthStatus();
    void handleAuthorizationResult(bool granted, std::function<void(bool)> completion);

    void handleIncomingMessageFor(const IncomingMessage& message);
    void handleVoicemailNotice(const platform::Notification& note);
    void showMessageNotification(const IncomingMessage& message);
    // `phone` of the newest new missed call, and where the caller is when the log says.
    void showMissedCallNotification(const std::optional<std::string>& phone, const std::optional<std::string>& callerLocation);
    void showVoicemailNotification(const std::string& from);

    // UserNotificationCenterDelegate.
    void didReceiveNotificationResponse(const platform::NotificationRequest& request, const std::string& actionIdentifier,
                                        std::function<void()> completion) override;
    void openSettingsForNotification() override;
    void handleLocalResponse(const platform::NotificationContent& content);

    const std::shared_ptr<RegularPushHelper>& regularPushHelper() const { return regularPushHelper_; }

private:
    void observe();
    void setAuthStatus(LocalNotificationAuthStatus status);
    // The endpoint of a number whose contact is a person of the phone (not a group), with the
    // contact's name; none otherwise.
    std::optional<std::pair<std::shared_ptr<ZREndpointProtocol>, std::string>> personFor(const std::string& address) const;
    platform::CommunicationSender communicationFor(const std::shared_ptr<ZREndpointProtocol>& endpoint, const std::string& name) const;
    void add(const char* identifier, platform::NotificationContent content);
    // Completes with the message's picture once its file is there, or with none after more
    // than five seconds without it.
    void waitForAttachment(const IncomingMessage& message, const std::string& type,
                           std::function<void(std::optional<platform::NotificationAttachment>)> completion);

    struct AttachmentWait {
        platform::TimerHandle timer;
        double elapsed = 0;
        bool done = false;
    };

    Parts parts_;
    std::shared_ptr<RegularPushHelper> regularPushHelper_;
    StoredCounter privacyMode_;
    LocalNotificationAuthStatus authStatus_ = LocalNotificationAuthStatus::notDetermined;
    std::vector<platform::ObserverToken> observers_;
    std::vector<std::shared_ptr<AttachmentWait>> attachmentWaits_;
    // The "#" picture, made once.
    mutable std::optional<std::shared_ptr<const platform::Image>> unknownPersonImage_;
};

}  // namespace qv
