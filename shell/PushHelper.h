#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/PushContentType.h"
#include "platform/Runtime.h"
#include "platform/UserNotificationCenter.h"
#include "platform/Value.h"

namespace qv {

class Navigation;
class ZREndpointProtocol;

// The kind of a push or of the app's own local notification, from its short code ("t" of a
// push, the target content identifier of a local notification). Codes match exactly.
PushContentType pushContentTypeFromCode(std::string_view code);
// The kind named by the payload's "t"; `none` for a missing key, a value that is no text or an
// unknown code.
PushContentType pushContentTypeFromPayload(const platform::Value& payload);
std::string_view codeOf(PushContentType type);

// The buttons of the app's notifications; the identifier registered for each is its name.
// `defaultAction` is a tap on the notification itself; `unknown` an identifier of no case.
enum class NotificationAction { acceptCall, declineCall, callBack, sendMessage, replyMessage, defaultAction, unknown };

std::string_view rawValue(NotificationAction action);
// The action of that identifier; none for any other text.
std::optional<NotificationAction> notificationActionWithRawValue(std::string_view identifier);

namespace NotificationCategory {
// The four categories ("incomingCall", "incomingMessage", "incomingVoicemail", "missedCall") with
// their buttons, in registration order. Titles come from the string table; icons are given only
// when the system shows action icons.
std::vector<platform::NotificationCategoryDescription> makeAll(bool supportsActionIcons);
}  // namespace NotificationCategory

// Finds or creates the endpoint of an address (a number or a service id) or of a group id.
struct EndpointLookup {
    std::function<std::shared_ptr<ZREndpointProtocol>(const std::string&)> endpoint;
    std::function<std::shared_ptr<ZREndpointProtocol>(const std::string&)> groupEndpoint;
};

// Reads what the app takes of a remote push payload. Payloads are outside input: a missing key
// or a value of another type reads as none. Any thread, no state.
class PushHelper {
public:
    explicit PushHelper(EndpointLookup lookup) : lookup_(std::move(lookup)) {}
    virtual ~PushHelper() = default;

    // "aps" → "alert" → "loc-args" when every level has its shape and every argument is text.
    static std::optional<std::vector<std::string>> alertLocArgs(const platform::Value& payload);
    // "f", else the first of "loc-args"; none when neither is a non-empty text.
    static std::optional<std::string> senderAddressFromPayload(const platform::Value& payload);
    // The host the push's event waits on: "h" expanded with the service's domain. A code whose
    // host lies outside `serviceDomain` (a full name ending in ".") is refused: a push must not
    // choose whom the app connects to.
    static std::optional<std::string> proxyHostFromPayload(const platform::Value& payload, std::string_view serviceDomain);

    std::shared_ptr<ZREndpointProtocol> senderEndpointFromPayload(const platform::Value& payload) const;
    // The group of "g_id" when it is a non-empty text, else the sender.
    std::shared_ptr<ZREndpointProtocol> conversationEndpointFromPayload(const platform::Value& payload) const;

protected:
    EndpointLookup lookup_;
};

// What a tap on a remote notification, or one of its buttons, does: navigation a second after
// the screen was cleared of transient call screens; for an incoming call, the accept or decline
// notification at once and a connection to the host that holds the call. Main queue only.
class RegularPushHelper : public PushHelper, public std::enable_shared_from_this<RegularPushHelper> {
public:
    static constexpr const char* kPushAcceptCallNotification = "pushAcceptCallNotification";
    static constexpr const char* kPushDeclineCallNotification = "pushDeclineCallNotification";
    static constexpr double kDeferredDelay = 1.0;

    struct Parts {
        platform::Runtime& runtime;
        EndpointLookup lookup;
        std::weak_ptr<Navigation> navigation;
        // Clears the top of the screen (a post-call screen, a picker), then runs the task.
        std::function<void(std::function<void()>)> clearScreen;
        // Asks the connection to use this host next.
        std::function<void(const std::string&)> connectToHost;
        std::string serviceDomain;
        // Analytics: the event name and its details.
        std::function<void(std::string_view, platform::Value::Map)> trackEvent;
    };

    explicit RegularPushHelper(Parts parts);

    void handleResponse(PushContentType type, const platform::Value& payload, NotificationAction action);

    // After `delay`, on the main queue: clears the screen, then runs `action`.
    void performDeferred(double delay, std::function<void()> action);

private:
    void handleMessageAction(const platform::Value& payload, NotificationAction action);
    void handleVoicemailAction(const platform::Value& payload, NotificationAction action);
    void handleMissedCallAction(const platform::Value& payload, NotificationAction action);
    void handleIncomingCallAction(const platform::Value& payload, NotificationAction action);
    void openChat(const std::shared_ptr<ZREndpointProtocol>& endpoint);

    platform::Runtime& runtime_;
    std::weak_ptr<Navigation> navigation_;
    std::function<void(std::function<void()>)> clearScreen_;
    std::function<void(const std::string&)> connectToHost_;
    std::string serviceDomain_;
    std::function<void(std::string_view, platform::Value::Map)> trackEvent_;
};

}  // namespace qv
