#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>

#include "extension/CommunicationNotification.h"
#include "extension/NotificationContent.h"
#include "extension/PushPayload.h"
#include "extension/SenderResolver.h"
#include "foundation/StoredKey.h"

namespace qv::platform {
class Clock;
class UserDefaults;
}  // namespace qv::platform

namespace qv::extension {

// The notification extension's entry: rewrites one incoming remote notification from its
// payload and the data the app keeps in the app-group container (badge total, privacy mode,
// tones, contacts, groups), then hands the content back exactly once, either at the end of the
// rewrite or, when the platform's time runs out first, as edited so far.
// `didReceiveNotificationRequest` runs on the platform's thread of choice; the time-limit call
// may come from another thread at any moment.
class NotificationService {
public:
    using ContentHandler = std::function<void(const NotificationContent&)>;
    // No badge is larger, nor the shared total: a push cannot run it past what a badge can show.
    static constexpr int64_t kMaxBadge = kMaxBadgeTotal;

    struct Parts {
        platform::UserDefaults* suite = nullptr;  // the app-group suite
        SenderResolver* resolver = nullptr;
        CommunicationNotification* communication = nullptr;
        const platform::Clock* clock = nullptr;  // time stamps of stored call pushes
        // Communication notifications exist (the platform's version allows them).
        bool communicationNotifications = true;
    };

    explicit NotificationService(Parts parts) : parts_(parts) {}

    void didReceiveNotificationRequest(const NotificationRequest& request, ContentHandler contentHandler);
    // Hands the content edited so far unless it was handed already; returns once the content
    // handler has returned, whichever call made it.
    void serviceExtensionTimeWillExpire();

private:
    enum class Privacy { showAll = 0, senderOnly = 1, anonymous = 2 };

    void rewrite(const NotificationRequest& request);
    // The title of a push that came without a text: its kind's, or "Unknown".
    static std::string_view fallbackTitle(std::optional<PushContentType> type);
    // Keeps `content` as the content edited so far, for the time limit.
    void publish(const NotificationContent& content);
    // Hands `content` to the handler unless something was handed already.
    void deliver(const NotificationContent& content);
    void deliverEdited(NotificationContent& content);

    void rewriteMessage(NotificationContent& content, const std::vector<std::string>& locArgs, Privacy privacy,
                        const std::optional<std::string>& senderAddress, ResolvedSender& sender);
    void rewriteVoicemail(NotificationContent& content, Privacy privacy, const std::optional<std::string>& senderAddress,
                          const ResolvedSender& sender);
    void rewriteIncomingCall(NotificationContent& content, Privacy privacy, const std::optional<std::string>& senderAddress,
                             ResolvedSender& sender);
    void rewriteMissedCall(NotificationContent& content, Privacy privacy, const std::optional<std::string>& senderAddress,
                           const ResolvedSender& sender);
    // Voicemails and missed calls: a title, the body's phrase shortened, the default sound, and
    // the texts of the anonymous mode and of the communication notification.
    struct Notice {
        std::string_view title, phrase, shortPhrase;
        std::string anonymousBody;
        std::string_view communicationBody;
    };
    void rewriteNotice(NotificationContent& content, Privacy privacy, const std::optional<std::string>& senderAddress,
                       const ResolvedSender& sender, const Notice& notice);
    // The communication update of voicemails and missed calls, the body as its text.
    void deliverMessageUpdate(NotificationContent& content, const std::optional<std::string>& senderAddress,
                              const ResolvedSender& sender);
    NotificationSound notificationSound(const std::optional<std::string>& tone, std::string_view settingKey,
                                        std::string_view defaultFile);

    Parts parts_;
    std::mutex mutex_;
    ContentHandler contentHandler_;
    std::optional<NotificationContent> mutableContent_;
    bool delivered_ = false;
    bool handing_ = false;  // the rewrite's own handler call is under way
    std::condition_variable handedOver_;
};

}  // namespace qv::extension
