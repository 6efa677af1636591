#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "foundation/Observers.h"
#include "foundation/QBTrackerEvent.h"
#include "platform/HttpSession.h"
#include "platform/Runtime.h"

namespace qv {

class CUtilDeviceProfile;

// The fixed app events of `QBTracker::trackAppEvent`.
enum class QBAppEventType {
    launch = 0,
    foreground = 1,
    background = 2,
    activate = 3,
    deactivate = 4,
    outgoingPstnCall = 5,
    incomingPstnCall = 6,
    livePstnCall = 7,
    autoDeclinedCall = 8,
    pushStatus = 9,
    emergencyTermsAccepted = 10,
};

// What the tracker reads, each time it needs it, from the service configuration ("event.tracking.enabled",
// "event.batch.size", "url.tracking.secure") and from the install's state (its identifier and
// regular push token). Read on the main queue.
class QBTrackerSettings {
public:
    virtual ~QBTrackerSettings() = default;
    virtual bool eventTrackingEnabled() const = 0;
    virtual int64_t eventTrackingBatchSize() const = 0;
    // Empty when the configuration names no tracker.
    virtual std::string appEventTrackingURL() const = 0;
    virtual std::string vormelianId() const = 0;
    virtual std::optional<std::string> regularPushToken() const = 0;
};

// The service's app-event tracker: collects page and action events in memory and sends them in
// batches as one gzip-compressed XML tracking document, POSTed to the tracker address of the
// configuration; a full batch and the app entering the background send. Lives on the main
// queue: calls from other threads are moved there first, in order. Owns its queue of events,
// its background registration and the POST request, which is built on the first send and keeps
// its address for the rest of the run. Answers of the tracker are ignored; nothing is retried.
class QBTracker : public std::enable_shared_from_this<QBTracker> {
public:
    // The platform's notification of the app entering the background.
    static constexpr const char* kDidEnterBackgroundNotification = "UIApplicationDidEnterBackgroundNotification";
    // A session identifier is kept while sends follow each other within this many seconds.
    static constexpr double kSessionRenewalInterval = 1800;

    struct Parts {
        platform::Runtime& runtime;
        platform::HttpSession& httpSession;
        CUtilDeviceProfile& deviceProfile;
        std::shared_ptr<const QBTrackerSettings> settings;
        // Whether the internet route is reachable now.
        std::function<bool()> isNetworkReachable;
    };

    static std::shared_ptr<QBTracker> make(Parts parts);

    // The process's tracker, created on first use from the app's runtime, the shared HTTP
    // session, device profile and internet reachability, and the settings given to
    // `setSharedSettings` (the configuration's built-in values until then).
    static std::shared_ptr<QBTracker> sharedTracker();
    // Call before the shared tracker is first used.
    static void setSharedSettings(std::shared_ptr<const QBTrackerSettings> settings);

    // Queues the fixed event of `type` (nothing for an unknown value) on `tracker`.
    static void trackAppEvent(QBAppEventType type, const std::shared_ptr<QBTracker>& tracker = sharedTracker());

    void trackActionWithSubCategory(std::string subCategory, std::string action,
                                    std::optional<QBTrackerEvent::Parameters> parameters);
    // An action of the sub-category "Referral".
    void trackReferral(std::string action, std::optional<QBTrackerEvent::Parameters> parameters);
    // Queues `event` unless it is none or tracking is off, and sends once the queue holds a
    // batch (a batch size of 0 or 1 sends every event).
    void addEvent(std::shared_ptr<QBTrackerEvent> event);
    // When the network is reachable, sends everything queued (an empty batch too); otherwise
    // leaves the queue as it is.
    void flush();

    // Main queue only.
    const std::vector<std::shared_ptr<QBTrackerEvent>>& eventQueue() const { return eventQueue_; }
    const std::optional<std::string>& sessionID() const { return sessionID_; }
    // Seconds since 2001-01-01 UTC of the last send that found the network reachable; 0 before.
    double lastIDAccessedTime() const { return lastIDAccessedTime_; }

private:
    // Only the class's own factories can name this, so they alone construct it.
    struct ConstructionKey {
        explicit ConstructionKey() = default;
    };

public:
    QBTracker(ConstructionKey, Parts parts);

private:
    // Runs `task` on the main queue: at once when already there, else posted while the tracker lives.
    void onMainQueue(std::function<void(QBTracker&)> task);
    void addEventOnMainQueue(std::shared_ptr<QBTrackerEvent> event);
    void flushOnMainQueue();
    // The document for `events`, before conversion to ASCII.
    std::string trackingDocument(const std::vector<std::shared_ptr<QBTrackerEvent>>& events);
    platform::Clock::WallTime now() const;

    Parts parts_;
    std::vector<std::shared_ptr<QBTrackerEvent>> eventQueue_;
    double lastIDAccessedTime_ = 0;
    std::optional<std::string> sessionID_;
    std::optional<platform::HttpRequest> request_;
    // Last member: its registrations end first.
    std::unique_ptr<ObserverOwner> observers_;
};

}  // namespace qv
