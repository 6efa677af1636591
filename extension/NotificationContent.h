#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/Bytes.h"
#include "platform/Value.h"

namespace qv::extension {

// Our stand-in for what the platform hands a notification service and takes back: the content
// of one notification, the intents of a communication notification and the request. Plain
// values; any thread.

// A sound by file name; an empty name is the platform's default sound.
struct NotificationSound {
    std::string named{};
    static NotificationSound defaultSound() { return {}; }
    bool operator==(const NotificationSound&) const = default;
};

// A local file shown with the notification; `typeHint` names its picture type.
struct NotificationAttachment {
    std::string identifier{};
    std::filesystem::path url{};
    std::optional<std::string> typeHint{};
    bool operator==(const NotificationAttachment&) const = default;
};

// A person of an intent: handle (phone-number type), display name, picture, contact identifier.
struct NotificationPerson {
    std::optional<std::string> handle{};
    std::string displayName{};
    Bytes imagePng{};
    std::optional<std::string> contactIdentifier{};
    bool operator==(const NotificationPerson&) const = default;
};

// The incoming message intent (messages, voicemails, missed calls).
struct IncomingMessageIntent {
    std::optional<std::vector<NotificationPerson>> recipients{};
    std::string content{};
    std::optional<std::string> speakableGroupName{};
    NotificationPerson sender;
    // The picture given for the speakable group name parameter.
    std::optional<Bytes> speakableGroupNameImage{};
};

// The incoming start-call intent (audio call, normal destination, unknown route).
struct StartCallIntent {
    std::vector<NotificationPerson> contacts{};
};

// What a communication notification carries beyond the plain content: the intent it was made from.
struct CommunicationInfo {
    enum class Kind { message, startCall };
    Kind kind = Kind::message;
    NotificationPerson sender;
    std::optional<std::vector<NotificationPerson>> recipients{};
    std::optional<std::string> speakableGroupName{};
    bool hasSpeakableGroupNameImage = false;
    std::string content{};
    bool operator==(const CommunicationInfo&) const = default;
};

struct NotificationContent {
    std::string title{};
    std::string subtitle{};
    std::string body{};
    std::string threadIdentifier{};
    std::string categoryIdentifier{};
    std::optional<NotificationSound> sound{};
    std::optional<int64_t> badge{};
    std::vector<NotificationAttachment> attachments{};
    platform::Value userInfo{platform::Value::Map{}};
    std::optional<CommunicationInfo> communication{};

    // The content the platform derives from a donated intent: this content marked as a
    // communication notification of that sender (and group).
    NotificationContent updatingFromIntent(const IncomingMessageIntent& intent) const;
    NotificationContent updatingFromIntent(const StartCallIntent& intent) const;
};

struct NotificationRequest {
    enum class Trigger { none, remotePush, other };
    std::string identifier{};
    NotificationContent content;
    Trigger trigger = Trigger::remotePush;
};

}  // namespace qv::extension
