#pragma once

#include <cstdint>

#include "platform/Runtime.h"
#include "platform/calls/RemoteCommandCenter.h"

namespace qv {

// Turns the system's media remote commands into "RemoteCommandNotification" with the command's
// number (0 play/pause, 1 next track, 2 previous track), posted on the main queue; the in-call
// screen follows it. The handlers stay for the life of the command centre.
class RemoteEventsHelper {
public:
    static constexpr const char* kRemoteCommandNotification = "RemoteCommandNotification";

    RemoteEventsHelper(platform::Runtime& runtime, platform::RemoteCommandCenter& center);
    void postRemoteCommand(int64_t command);

private:
    platform::Runtime& runtime_;
};

}  // namespace qv
