#pragma once

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "extension/NotificationContent.h"
#include "extension/NotificationJson.h"
#include "extension/SenderResolver.h"
#include "platform/Value.h"

namespace qv::platform {
class HttpSession;
class SerialQueue;
}  // namespace qv::platform

namespace qv::extension {

// A URL as far as a picture needs it.
struct PictureURL {
    std::string text{};
    std::string scheme{};          // lower-cased
    std::string pathExtension{};   // lower-cased, without the dot
};

// Gets a message picture into a local file. Blocks the calling thread at most `timeout`.
class PictureDownloader {
public:
    virtual ~PictureDownloader() = default;
    virtual std::optional<std::filesystem::path> downloadPicture(const PictureURL& url,
                                                                 std::chrono::milliseconds timeout) = 0;
};

// Downloads over verified TLS (https only, no redirects, at most `kMaxPictureBytes`, only a 2xx
// answer whose bytes are a JPEG or GIF picture) into a new file of `folder` (the app-group
// container's shared picture folder: the file outlives the extension, and the app removes it);
// anything else leaves no file. Thread-safe.
class HttpPictureDownloader : public PictureDownloader {
public:
    static constexpr std::size_t kMaxPictureBytes = 10 * 1024 * 1024;
    explicit HttpPictureDownloader(SharedPictureFolder folder, std::optional<std::string> caFile = std::nullopt);
    ~HttpPictureDownloader() override;
    std::optional<std::filesystem::path> downloadPicture(const PictureURL& url, std::chrono::milliseconds timeout) override;
    // Whether the bytes begin as a JPEG or GIF file does.
    static bool isPicture(const Bytes& body);

private:
    std::unique_ptr<platform::SerialQueue> queue_;
    std::unique_ptr<platform::HttpSession> session_;
    SharedPictureFolder folder_;
};

// The people, intents and picture of a communication notification. One thread (the rewrite's).
class CommunicationNotification {
public:
    CommunicationNotification(SenderResolver& resolver, PictureDownloader* downloader)
        : resolver_(resolver), downloader_(downloader) {}

    // "i" when it is a text that parses as a URL.
    static std::optional<PictureURL> pictureURL(const platform::Value& payload);
    // The text between the last "(" and the last ")" after it, trimmed, unless it is empty or
    // made of digits only.
    static std::optional<std::string> parenthesisedName(const std::string& text);

    // Downloads the picture of an https URL of a JPEG or GIF and makes it the content's one
    // attachment; any failure leaves the attachments as they are.
    void attachPicture(const PictureURL& url, NotificationContent& content);

    struct MessageUpdate {
        std::optional<std::string> senderAddress{};
        std::string name{};
        std::optional<ContactRecord> contact{};
        std::string text{};
        bool isGroup = false;
        std::vector<GroupMemberRow> members{};  // sorted by priority
    };
    std::optional<NotificationContent> messageCommunicationUpdate(const MessageUpdate& update,
                                                                  const NotificationContent& content);
    StartCallIntent donateIncomingCallIntent(const std::optional<ContactRecord>& contact,
                                             const std::optional<std::string>& handle, const std::string& displayName);
    void appendGroupRecipient(const GroupMemberRow& member, const std::optional<std::string>& senderKey,
                              std::vector<NotificationPerson>& recipients);

    // The interactions donated so far (what the platform would keep).
    const std::vector<CommunicationInfo::Kind>& donations() const { return donations_; }

    // A person with a phone-number handle, the display name and the contact's picture (its
    // photo, else its thumbnail, else its initials), or the "#" picture without one.
    NotificationPerson makeNotificationPerson(const ContactRecord* contact, const std::optional<std::string>& handle,
                                              const std::string& displayName);

private:
    SenderResolver& resolver_;
    PictureDownloader* downloader_;
    std::vector<CommunicationInfo::Kind> donations_;
};

}  // namespace qv::extension
