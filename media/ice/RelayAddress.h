#pragma once

#include "media/ice/SocketAddress.h"

namespace qv {

// The service's media relay: its address, credentials and cookie, and how its allocation is
// kept. A plain copyable value.
class RelayAddress : public StunAddress {
public:
    RelayAddress() = default;
    explicit RelayAddress(LocalAddress address) : StunAddress(std::move(address)) {}

    // Refresh at the LifeTime the relay's Allocate Response gives.
    bool honorLifetime() const { return honorLifetime_; }
    void setHonorLifetime(bool honor) { honorLifetime_ = honor; }
    // Release the allocation when the port closes.
    bool unsubscribe() const { return unsubscribe_; }
    void setUnsubscribe(bool unsubscribe) { unsubscribe_ = unsubscribe; }
    // Send the Password attribute; cleared by the first successful Allocate Response.
    bool passwordRequired() const { return passwordRequired_; }
    void setPasswordRequired(bool required) { passwordRequired_ = required; }
    float prefModifier() const { return prefModifier_; }
    void setPrefModifier(float modifier) { prefModifier_ = modifier; }

private:
    bool honorLifetime_ = false;
    bool unsubscribe_ = false;
    bool passwordRequired_ = false;
    float prefModifier_ = 0;
};

}  // namespace qv
