#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "messaging/model/XmppMessage.h"
#include "platform/KeyValueObserving.h"
#include "platform/store/EntityDescription.h"
#include "platform/store/FetchedResultsController.h"
#include "platform/store/ManagedObject.h"

namespace qv {

class AttachmentItem;
class MessagingContext;
class ZREndpointProtocol;

namespace platform {
class Progress;
}

// What a message's screen follows of it.
class MessageDelegate {
public:
    virtual ~MessageDelegate() = default;
    // The picture's upload moved on: `fraction` from 0 to 1. Main queue.
    virtual void attachmentUploadProgressDidUpdate(double /*fraction*/) {}
};

// A stored message: entity "Message" of the main store, one row per sent or received message,
// filed under its conversation's channel (the group id, else the other party; every service
// sender shares the system channel). The class operations work on the main context and give
// up quietly without one. Main queue only, like that context; a `Message` read on the
// background context (the conversation rows) uses only its values.
class Message : public platform::store::ManagedObject {
public:
    using ManagedObject::ManagedObject;
    enum Attribute : std::size_t {
        kGuid, kChannelGuid, kGroupGUID, kFromto, kText, kTimestamp, kType, kUnread, kRemoteName,
        kAttachmentRemoteURL, kMultipart, kSectioner,
    };
    static constexpr const char* kEntityName = "Message";
    static constexpr const char* kDidLoadAttachmentNotification = "message.didloadattachment.notification";
    static constexpr const char* kPicturePreviewPrefix = "[picture]";

    static const std::shared_ptr<const platform::store::EntityDescription>& entityDescription();

    std::string guid() const { return text(kGuid); }
    std::string channelGuid() const { return text(kChannelGuid); }
    std::optional<std::string> groupGUID() const { return optionalText(kGroupGUID); }
    std::string fromto() const { return text(kFromto); }
    std::string bodyText() const { return text(kText); }
    platform::Value::Date timestamp() const { return date(kTimestamp).value_or(platform::Value::Date{}); }
    MessageType type() const { return static_cast<MessageType>(integer(kType)); }
    bool unread() const { return boolean(kUnread); }
    std::optional<std::string> remoteName() const { return optionalText(kRemoteName); }
    std::optional<std::string> attachmentRemoteURL() const { return optionalText(kAttachmentRemoteURL); }
    uint64_t sectioner() const { return static_cast<uint64_t>(integer(kSectioner)); }
    void setType(MessageType type) { setValue(kType, platform::Value(static_cast<int64_t>(type))); }
    void setAttachmentRemoteURL(const std::optional<std::string>& url);

    // The 15-minute bucket of a time: seconds since 2001-01-01 00:00 UTC over 900, 0 before.
    static uint64_t sectionerFor(platform::Value::Date time);
    // The channel of a wire message: the system channel for a service message, else its group
    // id or its other party; none with neither.
    static std::optional<std::string> channelFor(const XmppMessage& message);

    // The upsert (on the main context): the stored copy of `message` takes its time and type; a
    // message not stored yet gets a new row. A message is the stored one only when the id, the
    // author (the user for the own messages, else the other party) and the conversation match:
    // another message under a stored id is kept under an id derived from its id and author (the
    // same every time it comes), and the stored one is left alone. None without a channel or a
    // store.
    static std::shared_ptr<Message> messageFor(MessagingContext& context, const XmppMessage& message);
    static std::shared_ptr<Message> messageForGUID(MessagingContext& context, std::optional<std::string_view> guid);
    // The user's own message the service names by `guid` (its echo, error or new id), under that
    // id or one derived for it; none for any other message.
    static std::shared_ptr<Message> ownMessageForGUID(MessagingContext& context, const std::string& guid);
    static std::optional<std::vector<std::shared_ptr<Message>>> messages(MessagingContext& context);
    // SENDERR (once), with the row rebuilt when rows are built.
    static void markAsSendErrorForGUID(MessagingContext& context, const std::string& guid);
    // The service's new id for a stored message (its local picture file follows); false when
    // there is no such message or the ids are missing or equal.
    static bool replaceGUIDString(MessagingContext& context, const std::string& oldGuid, const std::string& newGuid);
    // Clears the unread flags; the channel loses that many unread and the total is recounted.
    static void markAsRead(MessagingContext& context, const std::vector<std::shared_ptr<Message>>& messages);
    // Counts the unread messages outside the endpoint's channel on the background context;
    // `completion` runs on the main queue (0 on failure).
    static void unreadCountExcludingEndpoint(MessagingContext& context, const ZREndpointProtocol& endpoint,
                                             std::function<void(int64_t)> completion);
    static void deleteAll(MessagingContext& context);
    static void deleteForEndpoint(MessagingContext& context, const ZREndpointProtocol& endpoint);
    static void deleteForGUID(MessagingContext& context, const std::string& guid);
    // Reads the conversation's unread messages and tells the service (each service sender of
    // the system channel, else the endpoint).
    static void clearUnreadForEndpoint(MessagingContext& context, const ZREndpointProtocol& endpoint);
    // One conversation by quarter-hour sections, then time; none without a channel or a store.
    static std::unique_ptr<platform::store::FetchedResultsController> controllerForChannel(
        MessagingContext& context, const std::optional<std::string>& channel, bool ascending);

    // Clears `unread`, applying -1 to the channel's count; answers the previous state.
    bool markAsRead(MessagingContext& context);
    bool hasAttachment() const { return !attachmentRemoteURL().value_or("").empty(); }
    bool hasBodyText() const { return !bodyText().empty(); }
    // The group's endpoint for a group message, else the channel's.
    std::shared_ptr<ZREndpointProtocol> endpoint(MessagingContext& context) const;
    // A group event's text with its first "%@" replaced by the remote name.
    std::string tokenizedSystemMessageText() const;
    // The conversation row's preview: "[picture] " before the text of a picture message, line
    // breaks trimmed at both ends.
    std::string recentBodyText() const;

    // The picture: the cached item, the local file, or the placeholder while a download (started
    // here, once) is under way; none without a picture.
    std::shared_ptr<AttachmentItem> attachmentItem(MessagingContext& context);
    // Keeps the picture and, for a real one, writes its file and points `attachmentRemoteURL` at
    // it once the file is whole on disk (never before, so a kill or a full disk never leaves the
    // row naming a missing or partial file). `saved` runs on the main queue with whether the
    // file was written; not at all when there is nothing to write.
    void setAttachmentItem(MessagingContext& context, std::shared_ptr<AttachmentItem> item,
                           std::function<void(bool written)> saved = {});
    // Marks the row changed so that controllers redraw it.
    void touch();

    // The picture's upload under way, held weakly; none when there is none.
    std::shared_ptr<platform::Progress> attachmentUploadProgress() const { return uploadProgress_.lock(); }
    // Follows another upload: stops following the old one, tells the delegate (on the main
    // queue) each new fraction of the new one and, for a real one, touches the row.
    void setAttachmentUploadProgress(MessagingContext& context, const std::shared_ptr<platform::Progress>& progress);
    std::shared_ptr<MessageDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(const std::shared_ptr<MessageDelegate>& delegate) { delegate_ = delegate; }

    bool isNewlyCreated() const { return isNewlyCreated_; }
    bool isFetchingAttachment() const { return fetching_; }
    // `message` (filed under `channel`) is this message delivered again: the same conversation
    // and the same author.
    bool isSameMessage(const XmppMessage& message, const std::string& channel) const;

private:
    // The stored copy of `message`, or none, with the id a new copy takes in `freeId`.
    static std::shared_ptr<Message> storedCopyOf(MessagingContext& context, const XmppMessage& message,
                                                 const std::string& channel, std::string& freeId);

    bool isNewlyCreated_ = false;
    bool fetching_ = false;
    std::shared_ptr<AttachmentItem> attachmentItem_;
    std::weak_ptr<platform::Progress> uploadProgress_;
    platform::PropertyObservationToken uploadProgressObservation_;
    std::weak_ptr<MessageDelegate> delegate_;
};

}  // namespace qv
