#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "foundation/PushContentType.h"
#include "platform/Value.h"
#include "platform/calls/PushKit.h"

namespace qv {

class CallManager;

// The kind of a push ("t"); none for a missing, foreign or unknown code.
std::optional<PushContentType> pushContentType(const platform::Value& payload);

// Registers the app for VoIP pushes, keeps the push token in the preferences (the session sends
// it to the service at login) and handles every VoIP push: a call announcement rings in CallKit
// at once through the call manager and points the connection at the service host the push
// names, where the call's signalling then arrives; any other push is shown to CallKit as a call
// ended at once and logged as corrupted. Main queue.
class VoipPushHelper : public platform::PKPushRegistryDelegate, public std::enable_shared_from_this<VoipPushHelper> {
public:
    struct Links {
        platform::PushKitSystem& pushKit;
        std::weak_ptr<CallManager> callManager{};
        std::function<void(std::optional<std::string>)> setPushToken{};
        std::function<bool()> useCallKit{};
        // The host a push's host code names (none for none), and the connection's move there.
        std::function<std::optional<std::string>(const std::string& code)> proxyHost{};
        std::function<void(const std::string& host)> connectToHost{};
        std::function<void(const std::string& event)> logEvent{};
    };

    // The helper once the user has answered the notification permission (status not 0);
    // none while it is undetermined.
    static std::shared_ptr<VoipPushHelper> startIfNotificationsDetermined(int64_t authorizationStatus, Links links);

    explicit VoipPushHelper(Links links);
    ~VoipPushHelper() override;

    void didUpdatePushCredentials(const Bytes& token, platform::PKPushType type) override;
    void didInvalidatePushToken(platform::PKPushType type) override;
    void didReceiveIncomingPush(const platform::Value& payload, platform::PKPushType type) override;
    void handleIncomingPush(const platform::Value& payload);

    const platform::PKPushRegistry& pushRegistry() const { return pushRegistry_; }

private:
    std::optional<std::string> hostOf(const platform::Value& payload) const;

    Links links_;
    platform::PKPushRegistry pushRegistry_;
};

}  // namespace qv
