#pragma once

#include "platform/NotificationCenter.h"

namespace qv {

// The live activity's buttons run these inside the app's process, off the main queue; each only
// posts its notification (no object) and returns at once, and `DynamicIslandHelper` acts on it.
struct DropCallIntent {
    static constexpr const char* kTitle = "Drop Call";
    static constexpr const char* kNotification = "activity.call.drop";
    static void perform(platform::NotificationCenter& center) { center.post(kNotification); }
};

struct AcceptCallIntent {
    static constexpr const char* kTitle = "Accept Call";
    static constexpr const char* kNotification = "activity.call.accept";
    static void perform(platform::NotificationCenter& center) { center.post(kNotification); }
};

struct ToggleCallOnHoldStateIntent {
    static constexpr const char* kTitle = "Toggle Call Hold";
    static constexpr const char* kNotification = "activity.call.holdtoggle";
    static void perform(platform::NotificationCenter& center) { center.post(kNotification); }
};

}  // namespace qv
