/*
 * Answers token requests before returning, with 32 random bytes, or none when failing or without
 * randomness.
 */
#include "platform/DeviceCheck.h"

#include "platform/Crypto.h"

namespace qv::platform {

void DeviceCheck::generateToken(Completion completion) {
    if (failing_) return completion(std::nullopt);
    completion(Crypto::randomBytes(32));
}

DeviceCheck& DeviceCheck::shared() {
    static DeviceCheck check;
    return check;
}

}  // namespace qv::platform
