#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "session/ZRUUID.h"

namespace qv {

// One call-log entry as the call-log handler passes it on (a plain value).
struct ForwardedSipEvent {
    // The account the entry was received for; none when the stream had none.
    std::optional<ZRUUID> accountZRUUID;
    // The other party: a phone number or a service user id.
    std::optional<std::string> phone;
    // The service's call id, the key of a stored call.
    std::optional<std::string> uid;
    std::optional<std::string> remoteName;
    std::optional<std::string> callerLocation;
    bool isMissed = false;
    bool isUnread = false;
    bool isEstablished = false;
    bool isOutgoing = false;
    // Milliseconds since 1970; 0: not known (the store dates it when it stores it).
    int64_t timestamp = 0;
    // Seconds.
    double duration = 0;
    bool fromInitialLog = false;
    bool notify = false;
    // -1 when the service gave none.
    int64_t version = 0;
};

}  // namespace qv
