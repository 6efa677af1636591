#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/Bytes.h"
#include "platform/Value.h"

namespace qv::platform {

class PushKitSystem;

// Our stand-in for the platform's VoIP pushes: a registry the app asks for VoIP pushes, which
// then hears of its push token and of every push through its delegate. The system side
// (`PushKitSystem`) is driven by tests, or fed by a loopback side channel
// (`VoipPushSideChannel`) from the local service. Main queue.
enum class PKPushType { voIP };

class PKPushRegistryDelegate {
public:
    virtual ~PKPushRegistryDelegate() = default;
    virtual void didUpdatePushCredentials(const Bytes& token, PKPushType type) = 0;
    virtual void didInvalidatePushToken(PKPushType type) = 0;
    // The push's payload dictionary.
    virtual void didReceiveIncomingPush(const Value& payload, PKPushType type) = 0;
};

class PKPushRegistry {
public:
    explicit PKPushRegistry(PushKitSystem& system);
    ~PKPushRegistry();
    PKPushRegistry(const PKPushRegistry&) = delete;
    PKPushRegistry& operator=(const PKPushRegistry&) = delete;

    void setDelegate(std::weak_ptr<PKPushRegistryDelegate> delegate) { delegate_ = std::move(delegate); }
    std::shared_ptr<PKPushRegistryDelegate> delegate() const { return delegate_.lock(); }
    // Asking for VoIP pushes makes the system hand out the token.
    void setDesiredPushTypes(std::set<PKPushType> types);
    const std::set<PKPushType>& desiredPushTypes() const { return desiredPushTypes_; }

private:
    PushKitSystem& system_;
    std::weak_ptr<PKPushRegistryDelegate> delegate_;
    std::set<PKPushType> desiredPushTypes_;
};

// The system's push service for the app. Main queue.
class PushKitSystem {
public:
    // The device's VoIP push token.
    explicit PushKitSystem(Bytes token = Bytes{0x51, 0x56, 0x50, 0x55, 0x53, 0x48}) : token_(std::move(token)) {}

    // A VoIP push for the app: to the registry that asked for VoIP pushes; false when none did.
    bool deliver(const Value& payload);
    // New credentials, or none (the token became invalid).
    void updateToken(std::optional<Bytes> token);
    const std::vector<PKPushRegistry*>& registries() const { return registries_; }

private:
    friend class PKPushRegistry;
    Bytes token_;
    std::vector<PKPushRegistry*> registries_;
};

}  // namespace qv::platform
