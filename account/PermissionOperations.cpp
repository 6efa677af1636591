/*
 * Runs permission prompts as queued operations that stay open until the user answers. An operation
 * asks, hops to the main queue with the answer, checks that it is still wanted, records the
 * outcome and only then finishes, which lets the next prompt appear. The factories bind a key, a
 * prompt and the follow-up steps; `PermissionRequests` decides what is queued and in which order.
 * The shared `lifetime` is tested before anything the owner provides is touched.
 */
#include "account/PermissionOperations.h"

namespace qv {

namespace {

// The consent request: tracked, shown, and its outcome tracked; it waits for the dialog.
class PermissionGDPROperation : public MainQueueBaseOperation {
public:
    // The base is built before `parts_`, so `parts` has not been moved from when its queue is
    // read.
    PermissionGDPROperation(PermissionOperations::Parts parts)
        : MainQueueBaseOperation(parts.runtime.mainQueue), parts_(std::move(parts)) {}

    void execute() override {
        if (ownerGone()) return abandon();
        auto track = parts_.trackEvent;
        if (track) track("gdpr_permission_requested", {});
        // Without a dialog the request event is still logged, but no outcome follows it.
        if (!parts_.showConsentDialog) return finish();
        // The callback holds this pointer, which keeps the operation alive until the dialog
        // replies; it needs an operation made by `make_shared`.
        auto self = std::static_pointer_cast<PermissionGDPROperation>(shared_from_this());
        parts_.showConsentDialog([self, track](bool success, std::optional<std::string> reason) {
            self->mainQueue().async([self, track, success, reason] {
                // A second reply, or one that comes after the operation ended, stops here.
                if (self->isFinished()) return;
                if (self->ownerGone()) return self->abandon();
                if (track) {
                    if (success) {
                        track("gdpr_permission_granted", {});
                    } else {
                        platform::Value::Map info;
                        info["status"] = platform::Value(reason.value_or("Missing status"));
                        track("gdpr_permission_failed", info);
                    }
                }
                self->finish();
            });
        });
    }

private:
    bool ownerGone() const { return parts_.lifetime && parts_.lifetime->expired(); }
    // Logs no outcome, yet still finishes, so an ownerless request does not hold up the queue.
    void abandon() {
        markCancelled();
        finish();
    }

    PermissionOperations::Parts parts_;
};

PermissionTracked tracked(const PermissionOperations::Parts& parts, std::string key) {
    return PermissionTracked{std::move(key), parts.standardDefaults, parts.trackEvent, parts.lifetime};
}

std::string keyOf(const std::string& trackKey) { return trackKey + "_permission_key"; }

}  // namespace

// A stored value that is not a boolean counts as no answer, so the next answer is recorded anew.
std::optional<bool> PermissionTracked::storedGrant() const {
    const auto stored = defaults.objectForKey(keyOf(trackKey));
    const bool* flag = stored ? stored->asBool() : nullptr;
    return flag ? std::optional<bool>(*flag) : std::nullopt;
}

void PermissionTracked::track(bool granted) const {
    if (trackEvent) trackEvent(trackKey + (granted ? "_permission_granted" : "_permission_rejected"), {});
    defaults.setObject(platform::Value(granted), keyOf(trackKey));
    defaults.synchronize();
}

// With nothing stored, true is tracked; a second true does nothing; a following false is tracked
// as rejected and replaces it.
void PermissionTracked::record(bool granted) const {
    const auto stored = storedGrant();
    if (!stored || *stored != granted) track(granted);
}

// `before_` runs when the operation's turn comes, not when it is queued. Without a prompt the
// request counts as refused, and that refusal is recorded like a real one.
void PermissionTrackedOperation::execute() {
    if (tracked_.ownerGone()) return abandon();
    if (before_) before_();
    if (!ask_) return answered(false);
    auto self = std::static_pointer_cast<PermissionTrackedOperation>(shared_from_this());
    // The answer may come on a background queue; what follows it runs on the main queue.
    ask_([self](bool granted) { self->mainQueue().async([self, granted] { self->answered(granted); }); });
}

void PermissionTrackedOperation::answered(bool granted) {
    if (isFinished()) return;
    // The owner went without cancelling: what the answer would touch may be gone with it.
    if (tracked_.ownerGone()) return abandon();
    // The answer is stored before `after_` runs, and finishing comes last, so the follow-up is
    // called before the next request can start.
    tracked_.record(granted);
    if (after_) after_(granted);
    finish();
}

void PermissionTrackedOperation::abandon() {
    markCancelled();
    finish();
}

std::shared_ptr<MainQueueBaseOperation> PermissionOperations::pushNotifications(const Parts& parts) {
    return std::make_shared<PermissionTrackedOperation>(parts.runtime.mainQueue, tracked(parts, "push"),
                                                        parts.askNotifications);
}

std::shared_ptr<MainQueueBaseOperation> PermissionOperations::contacts(const Parts& parts) {
    auto& center = parts.runtime.notificationCenter;
    return std::make_shared<PermissionTrackedOperation>(
        parts.runtime.mainQueue, tracked(parts, "contact"), parts.askContacts,
        [reload = parts.reloadContacts, &center](bool) {
            if (reload) reload();
            center.post("ContactsPermissionDidRequest");
        });
}

std::shared_ptr<MainQueueBaseOperation> PermissionOperations::microphone(const Parts& parts) {
    return std::make_shared<PermissionTrackedOperation>(parts.runtime.mainQueue, tracked(parts, "mic"),
                                                        parts.askMicrophone);
}

std::shared_ptr<MainQueueBaseOperation> PermissionOperations::tracking(const Parts& parts) {
    auto& center = parts.runtime.notificationCenter;
    return std::make_shared<PermissionTrackedOperation>(
        parts.runtime.mainQueue, tracked(parts, "idfa"), parts.askTracking, [&center](bool granted) {
            center.post("request.att.didfinish.notification", std::make_shared<bool>(granted));
        });
}

std::shared_ptr<MainQueueBaseOperation> PermissionOperations::location(const Parts& parts) {
    auto& center = parts.runtime.notificationCenter;
    // The end notice is the follow-up and the begin notice the step before, so their order here is
    // the reverse of when they are posted. An abandoned request posts no end.
    return std::make_shared<PermissionTrackedOperation>(
        parts.runtime.mainQueue, tracked(parts, "location"), parts.askLocation,
        [&center](bool) { center.post("location.permission.end"); },
        [&center] { center.post("location.permission.begin"); });
}

std::shared_ptr<MainQueueBaseOperation> PermissionOperations::consent(const Parts& parts) {
    return std::make_shared<PermissionGDPROperation>(parts);
}

// The flag is set before anything is queued, so a repeated call adds nothing. With the pending
// mark set five operations are queued, otherwise four.
void PermissionRequests::requestStartupPermissions() {
    if (startupRequested_) return;
    startupRequested_ = true;
    // Has to precede the others, because the queue runs them in the order they are added.
    if (gdprScreenRequested_) requestGdprConsent();
    queue_->addOperation(PermissionOperations::pushNotifications(parts_));
    queue_->addOperation(PermissionOperations::contacts(parts_));
    queue_->addOperation(PermissionOperations::microphone(parts_));
    queue_->addOperation(PermissionOperations::tracking(parts_));
}

// Unlike the start-up requests this has no once-only guard: each call queues another consent
// request.
void PermissionRequests::requestGdprConsent() {
    gdprScreenRequested_ = false;
    queue_->addOperation(PermissionOperations::consent(parts_));
}

void PermissionRequests::requestLocationPermissionWithCompletion(std::function<void()> completion) {
    auto operation = PermissionOperations::location(parts_);
    // Set before the operation is queued, so the handler is in place however soon it runs.
    operation->setCompletionHandler(std::move(completion));
    queue_->addOperation(operation);
}

}  // namespace qv
