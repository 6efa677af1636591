#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "calls/activity/CallAttributes.h"
#include "calls/activity/LiveActivityCenter.h"
#include "platform/KeyValueObserving.h"
#include "platform/NotificationCenter.h"
#include "platform/Runtime.h"
#include "platform/Value.h"

namespace qv {

class RTPCall;

// Runs the live activity of the current call: requests one when a call is announced, updates it
// when the call's state or hold flag changes, and ends it when the call ends, when the app
// launches (activities a killed run left) and when the app terminates (waiting at most 4 s). The
// activity's buttons act on the current call through the call manager. Created once by the call
// manager's owner; inert for good when activities were disabled at creation. Main queue only;
// the activity's tasks run on the centre's queue and report back to the main queue.
class DynamicIslandHelper : public std::enable_shared_from_this<DynamicIslandHelper> {
public:
    static constexpr const char* kAvatarKey = "liveactivity.avatar.pngdata.key";
    static constexpr const char* kDidFinishLaunchingNotification = "UIApplicationDidFinishLaunchingNotification";
    static constexpr const char* kWillTerminateNotification = "UIApplicationWillTerminateNotification";
    static constexpr double kTerminationWaitSeconds = 4.0;

    struct Links {
        platform::Runtime& runtime;
        LiveActivityCenter& center;
        // The call manager's.
        std::function<void(const std::shared_ptr<RTPCall>&)> handleCallEnded{};
        std::function<void(const std::shared_ptr<RTPCall>&)> showInCallScreen{};
        // The notification privacy mode (2: no caller name may be shown).
        std::function<int64_t()> notificationContentMode{};
        // The caller's small rounded photo as PNG; none without one.
        std::function<std::optional<Bytes>(const RTPCall&)> avatarPng{};
        // The shared suite's avatar entry: written with the bytes, removed without.
        std::function<void(const std::optional<Bytes>&)> writeAvatar{};
        std::string anonymousCaller = "Anonymous";
    };

    static std::shared_ptr<DynamicIslandHelper> create(Links links);
    explicit DynamicIslandHelper(Links links);

    const std::shared_ptr<RTPCall>& call() const { return call_; }
    const std::optional<std::string>& activity() const { return activity_; }

    // The attributes and content of `call` as the activity is given them.
    CallAttributes attributesFor(const RTPCall& call) const;
    static CallAttributes::ContentState contentFor(const RTPCall& call);

private:
    void observe();
    void setCall(std::shared_ptr<RTPCall> call);
    void start();
    void update();
    void cleanUpLeftActivities();
    void terminate();

    Links links_;
    std::shared_ptr<RTPCall> call_;
    std::optional<std::string> activity_;
    bool requesting_ = false;
    std::vector<platform::ObserverToken> observers_;
    std::vector<platform::PropertyObservationToken> propObserver_;
};

}  // namespace qv
