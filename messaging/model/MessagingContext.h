#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>

#include "foundation/CoreDataHelper.h"
#include "foundation/LocalizedCalendar.h"
#include "foundation/NamedTimers.h"
#include "foundation/StringTable.h"
#include "platform/Runtime.h"
#include "platform/UserDefaults.h"

namespace qv {

class AttachmentHelper;
class Message;
class ServerSettings;
class XmppBlockSipMessaging;
class XmppMessage;
class XmppVCardInfo;
class ZREndpointProtocol;

// What the message store, the conversation rows, the unread counters and the send path share:
// the store, the timers, what the session hub lends (through functions), the service configuration and what the app shell lends (sounds, the notification
// manager, alerts, the event tracker). The app has one; a test makes its own. Main queue only,
// except `store`, whose background context runs on its own queue.
class MessagingContext : public std::enable_shared_from_this<MessagingContext> {
public:
    static constexpr const char* kSystemChannelGuid = "10000000-0000-0000-0000-000000000001";
    static constexpr const char* kSystemMessagesFixedKey = "msg.system.fixed";

    struct Parts {
        platform::Runtime& runtime;
        CoreDataHelper& store;
        NamedTimers& timers;
        // What the session hub lends: the main world's messaging handler (none without a main
        // world), the endpoint of an address or group id (found or made), the signed-in profile.
        std::function<std::shared_ptr<XmppBlockSipMessaging>()> messagingHandler{};
        std::function<std::shared_ptr<ZREndpointProtocol>(const std::string& address, bool isGroup)> endpointFor{};
        std::function<std::shared_ptr<const XmppVCardInfo>()> profile{};
        // The service configuration; none: the built-in values.
        ServerSettings* settings = nullptr;
        // The app's preferences ("msg.system.fixed"); none: kept in memory.
        platform::UserDefaults* defaults = nullptr;
        const StringTable* strings = nullptr;  // none: the main table
        // The phone's calendar, which the chat's dates and times of day read; none: the
        // current locale's.
        std::shared_ptr<const LocalizedCalendar> calendar{};
        // The shell's side: a message tone (file name, vibrate), a received message to announce,
        // an alert with no title (its completion runs once dismissed), an app event of category
        // action (sub-category, action).
        std::function<void(const std::string& sound, bool vibrate)> playSound{};
        std::function<void(const std::shared_ptr<Message>&)> handleIncomingMessage{};
        // A received message new to the store that came in the catch-up of a login: stored and
        // counted as unread, but neither toned nor handed to the notification manager.
        std::function<void(const std::shared_ptr<Message>&)> caughtUpMessage{};
        std::function<void(const std::string& message, std::function<void()> dismissed)> showAlert{};
        std::function<void(const std::string& subCategory, const std::string& action)> trackAction{};
        // The preferences the send path reads.
        std::string outgoingTextSound = "sent.caf";
        std::string incomingTextSound = "received.caf";
        bool incomingMessageVibrateInFg = true;
    };

    static constexpr double kLaunchRecountSeconds = 2.0;
    // Made shared: work handed to the background context holds it weakly. The total unread count
    // is recounted once, 2 s after, so that badges are right after launch.
    static std::shared_ptr<MessagingContext> create(Parts parts);
    explicit MessagingContext(Parts parts);
    MessagingContext(const MessagingContext&) = delete;
    MessagingContext& operator=(const MessagingContext&) = delete;

    // The context behind `weak` while both it and its store exist; none once either is gone.
    // Work that runs later (timers, the main queue, completions) reaches the context through
    // this: the store belongs to the app, and a screen may keep the context after it.
    static std::shared_ptr<MessagingContext> alive(const std::weak_ptr<MessagingContext>& weak);

    platform::Runtime& runtime() const { return parts_.runtime; }
    CoreDataHelper& store() const { return parts_.store; }
    NamedTimers& timers() const { return parts_.timers; }
    const Parts& parts() const { return parts_; }
    const ServerSettings* settings() const { return parts_.settings; }
    // The calendar the chat's dates and times of day read: the phone's, or the current locale's.
    std::shared_ptr<const LocalizedCalendar> calendar() const;
    std::string localized(std::string_view text) const;
    platform::Value::Date now() const { return parts_.runtime.clock.wallNow(); }

    // The main world's messaging handler; none without a main world.
    std::shared_ptr<XmppBlockSipMessaging> messagingHandler() const;
    // The endpoint look-ups; none while the session lends none.
    std::shared_ptr<ZREndpointProtocol> endpointFor(const std::string& address) const;
    std::shared_ptr<ZREndpointProtocol> groupEndpointFor(const std::string& groupGuid) const;
    // The signed-in profile's own service id and number; empty when unknown.
    std::string ownGuid() const;
    std::string ownPhoneNumber() const;

    // The picture transfer; set by the app (none: messages keep their links).
    void setAttachments(std::shared_ptr<AttachmentHelper> attachments) { attachments_ = std::move(attachments); }
    const std::shared_ptr<AttachmentHelper>& attachments() const { return attachments_; }

    bool isSystemMessagesFixed() const;
    void setIsSystemMessagesFixed(bool fixed);

    // Ids of messages written to the stream whose echo has not come yet.
    std::set<std::string> awaitingEcho;
    // Channels whose rows wait for the rebuild at the end of this turn of the main queue: a burst
    // of messages rebuilds each touched row once. `markRowPending` is true for the first channel of
    // a turn (the caller schedules the rebuild); `takePendingRows` hands them over. Main queue only.
    bool markRowPending(const std::string& channel);
    std::set<std::string> takePendingRows();
    // Conversation rows: built once per process (main queue only).
    bool rowsBuilt = false;
    bool rowsBuilding = false;

private:
    Parts parts_;
    std::weak_ptr<const void> storeLifetime_;
    std::shared_ptr<AttachmentHelper> attachments_;
    bool systemMessagesFixed_ = false;
    platform::TimerHandle launchRecount_;
    std::set<std::string> pendingRows_;
};

}  // namespace qv
