#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "foundation/MainQueueBaseOperation.h"
#include "platform/OperationQueue.h"
#include "platform/Runtime.h"
#include "platform/UserDefaults.h"
#include "platform/Value.h"

namespace qv {

// The last answer of one permission, kept in the standard defaults under
// `trackKey` + "_permission_key", and its events "<trackKey>_permission_granted"/"_rejected".
struct PermissionTracked {
    std::string trackKey;
    platform::UserDefaults& defaults;
    // Logs to the analytics SDK.
    std::function<void(const std::string& event, const platform::Value::Map& info)> trackEvent;
    // Expires when what `defaults` and `trackEvent` reach goes; none: they outlive the request.
    std::optional<std::weak_ptr<const void>> lifetime = std::nullopt;

    bool ownerGone() const { return lifetime && lifetime->expired(); }

    std::optional<bool> storedGrant() const;
    void track(bool granted) const;
    // Tracks and stores only an answer that differs from the stored one.
    void record(bool granted) const;
};

// One permission request on the one-at-a-time queue: it asks, waits for the answer as long as
// it takes, records it, does what follows the answer and finishes. Answers may come on any
// thread; everything after them runs on the main queue. An answer that comes after the request
// was cancelled, or after its owner went (`PermissionTracked::lifetime`), records nothing.
class PermissionTrackedOperation : public MainQueueBaseOperation {
public:
    using Answer = std::function<void(bool granted)>;
    using Ask = std::function<void(Answer)>;

    PermissionTrackedOperation(platform::Queue& mainQueue, PermissionTracked tracked, Ask ask,
                               std::function<void(bool granted)> after = {}, std::function<void()> before = {})
        : MainQueueBaseOperation(mainQueue), tracked_(std::move(tracked)), ask_(std::move(ask)),
          after_(std::move(after)), before_(std::move(before)) {}

    void execute() override;
    const PermissionTracked& tracked() const { return tracked_; }

private:
    void answered(bool granted);
    // Ends without recording anything or running what follows.
    void abandon();

    PermissionTracked tracked_;
    Ask ask_;
    std::function<void(bool)> after_;
    std::function<void()> before_;
};

// The requests, each a tracked operation with its key and what follows the answer.
struct PermissionOperations {
    struct Parts {
        platform::Runtime& runtime;
        platform::UserDefaults& standardDefaults;
        std::function<void(const std::string& event, const platform::Value::Map& info)> trackEvent;
        // The platform's prompts (or the app classes that ask for them).
        PermissionTrackedOperation::Ask askNotifications;
        PermissionTrackedOperation::Ask askContacts;
        PermissionTrackedOperation::Ask askMicrophone;
        PermissionTrackedOperation::Ask askTracking;
        PermissionTrackedOperation::Ask askLocation;
        std::function<void()> reloadContacts{};
        // The consent dialog: its completion gets success and the failure's reason.
        std::function<void(std::function<void(bool, std::optional<std::string>)>)> showConsentDialog{};
        // Expires when what these parts reach goes: an answer that comes later touches none of
        // it. None: they outlive every request made with them. `PermissionRequests` sets its own.
        std::optional<std::weak_ptr<const void>> lifetime{};
    };

    static std::shared_ptr<MainQueueBaseOperation> pushNotifications(const Parts& parts);
    static std::shared_ptr<MainQueueBaseOperation> contacts(const Parts& parts);
    static std::shared_ptr<MainQueueBaseOperation> microphone(const Parts& parts);
    static std::shared_ptr<MainQueueBaseOperation> tracking(const Parts& parts);
    static std::shared_ptr<MainQueueBaseOperation> location(const Parts& parts);
    static std::shared_ptr<MainQueueBaseOperation> consent(const Parts& parts);
};

// Which permission requests a signed-in app makes, on its one-at-a-time queue. The start-up
// requests run once per process: the consent request first when the service asked for consent
// before the normal mode (the pending mark), then notifications, contacts, microphone and
// advertising tracking. The service's consent request in the normal mode and the location on
// demand join the same queue, so prompts never overlap. Whoever calls `requestStartupPermissions`
// holds it back while the requests are postponed. The requests it made touch its parts only while
// it lives: answers that come after it has gone record nothing. Main queue only.
class PermissionRequests {
public:
    PermissionRequests(PermissionOperations::Parts parts, std::shared_ptr<platform::OperationQueue> queue)
        : parts_(std::move(parts)), queue_(std::move(queue)) {
        parts_.lifetime = std::weak_ptr<const void>(alive_);
    }

    // Adds the start-up requests the first time; nothing afterwards.
    void requestStartupPermissions();
    bool startupPermissionsRequested() const { return startupRequested_; }

    // A consent request of the service waits for the start-up requests while this is set.
    bool gdprScreenRequested() const { return gdprScreenRequested_; }
    void setGdprScreenRequested(bool requested) { gdprScreenRequested_ = requested; }
    // The consent request at once (the pending mark is cleared).
    void requestGdprConsent();

    // The location request; `completion` runs on the main queue once it has been answered.
    void requestLocationPermissionWithCompletion(std::function<void()> completion);

private:
    std::shared_ptr<const bool> alive_ = std::make_shared<const bool>(true);
    PermissionOperations::Parts parts_;
    std::shared_ptr<platform::OperationQueue> queue_;
    bool startupRequested_ = false;
    bool gdprScreenRequested_ = false;
};

}  // namespace qv
