#pragma once

#include <functional>
#include <memory>
#include <optional>

#include "platform/Bytes.h"

namespace qv::platform {

// The platform's device attestation: whether the device can attest, and one opaque token per
// attempt. The stand-in answers with fresh random bytes from the crypto library (the service
// side of the tests accepts any token), on the thread it is called on; tests script support
// and failures. Any thread.
class DeviceCheck {
public:
    using Completion = std::function<void(std::optional<Bytes> token)>;

    virtual ~DeviceCheck() = default;
    virtual bool isSupported() const { return supported_; }
    virtual void generateToken(Completion completion);

    void setSupported(bool supported) { supported_ = supported; }
    // The next tokens fail (none) while set.
    void setFailing(bool failing) { failing_ = failing; }

    static DeviceCheck& shared();

private:
    bool supported_ = true;
    bool failing_ = false;
};

}  // namespace qv::platform
