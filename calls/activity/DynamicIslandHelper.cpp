/*
 * Keeps one live activity in step with the current call. Notifications, delivered on the main
 * queue, set or clear the call through setCall, which starts an activity and watches the call's
 * properties, or ends the activity. A request answers later, so the call may change in between;
 * requesting_ marks that gap, and the answer brings the new activity up to date or ends it.
 * Callbacks hold the helper weakly and do nothing once it is gone. Termination alone blocks, since
 * the process may not live to see a later answer.
 */
#include "calls/activity/DynamicIslandHelper.h"

#include <chrono>
#include <condition_variable>
#include <mutex>

#include "calls/RTPCall.h"
#include "calls/RTPCallStanzaHandler.h"
#include "calls/activity/CallActivityIntents.h"
#include "session/ZREndpointProtocol.h"

namespace qv {

std::shared_ptr<DynamicIslandHelper> DynamicIslandHelper::create(Links links) {
    auto helper = std::make_shared<DynamicIslandHelper>(std::move(links));
    // Disabled at creation: inert for the life of the process.
    if (helper->links_.center.areActivitiesEnabled()) helper->observe();
    return helper;
}

DynamicIslandHelper::DynamicIslandHelper(Links links) : links_(std::move(links)) {}

void DynamicIslandHelper::observe() {
    auto& center = links_.runtime.notificationCenter;
    auto& main = links_.runtime.mainQueue;
    std::weak_ptr<DynamicIslandHelper> weak = weak_from_this();
    auto on = [&](const char* name, std::function<void(DynamicIslandHelper&, const platform::Notification&)> act) {
        // The name is observed for any sender, and the token is kept so that the observation lasts
        // as long as the helper.
        observers_.push_back(center.addObserver(name, nullptr, &main, [weak, act](const platform::Notification& note) {
            if (auto self = weak.lock()) act(*self, note);
        }));
    };
    auto announced = [](DynamicIslandHelper& self, const platform::Notification& note) {
        // An announcement whose object is not a call is ignored and leaves the current call in
        // place.
        if (auto call = note.objectAs<RTPCall>()) self.setCall(std::move(call));
    };
    on(RTPCallStanzaHandler::kCallIncoming, announced);
    on(RTPCallStanzaHandler::kCallOutgoing, announced);
    // Whichever call ended, the current one is let go.
    on(RTPCallStanzaHandler::kCallTerminated, [](DynamicIslandHelper& self, const platform::Notification&) { self.setCall(nullptr); });
    on(kWillTerminateNotification, [](DynamicIslandHelper& self, const platform::Notification&) { self.terminate(); });
    on(kDidFinishLaunchingNotification, [](DynamicIslandHelper& self, const platform::Notification&) { self.cleanUpLeftActivities(); });
    on(DropCallIntent::kNotification, [](DynamicIslandHelper& self, const platform::Notification&) {
        // The call is not let go here; that waits for the terminated notification.
        if (self.call_ && self.links_.handleCallEnded) self.links_.handleCallEnded(self.call_);
    });
    on(ToggleCallOnHoldStateIntent::kNotification, [](DynamicIslandHelper& self, const platform::Notification&) {
        // The change reaches the activity through the observation of "onHold".
        if (self.call_) self.call_->setOnHold(!self.call_->onHold());
    });
    on(AcceptCallIntent::kNotification, [](DynamicIslandHelper& self, const platform::Notification&) {
        if (self.call_ && self.links_.showInCallScreen) self.links_.showInCallScreen(self.call_);
    });
}

CallAttributes DynamicIslandHelper::attributesFor(const RTPCall& call) const {
    CallAttributes attributes;
    // Without an endpoint the caller and label stay empty, though the anonymous mode below still
    // fills in its own caller text.
    if (const auto& endpoint = call.endpoint()) {
        attributes.caller = endpoint->contactDisplayName();
        attributes.label = endpoint->label();
        attributes.isVormelianuser = endpoint->isVormelian();
    }
    // No caller name may reach the lock screen in the anonymous mode, as the call screen is told.
    if (links_.notificationContentMode && links_.notificationContentMode() == 2) attributes.caller = links_.anonymousCaller;
    attributes.isIncoming = !call.outbound();
    return attributes;
}

CallAttributes::ContentState DynamicIslandHelper::contentFor(const RTPCall& call) {
    CallAttributes::ContentState content;
    content.isOnHold = call.onHold();
    // At most one of established and offered is true. In any other state, such as an outgoing call
    // not yet answered, both are false.
    content.isEstablished = call.state() == RTPCallState::established;
    content.tmStart = call.callStartTime();
    content.isOffered = call.state() == RTPCallState::incoming;
    return content;
}

void DynamicIslandHelper::setCall(std::shared_ptr<RTPCall> call) {
    auto previous = std::exchange(call_, std::move(call));
    // Only a repeated announcement of the same call stops here. Null after null must go on,
    // because the request's answer calls setCall(nullptr) with call_ already empty to end an
    // activity that arrived too late.
    if (previous && previous == call_) return;
    if (!call_) {
        propObserver_.clear();
        if (!activity_) return;
        std::weak_ptr<DynamicIslandHelper> weak = weak_from_this();
        // The id is kept until the centre reports the end, and the answer comes back on the main
        // queue, where activity_ is used.
        links_.center.end(*activity_, &links_.runtime.mainQueue, [weak] {
            if (auto self = weak.lock()) self->activity_.reset();
        });
        return;
    }
    start();
    // State and hold changes arrive on whichever thread made them; the update runs on the main queue.
    propObserver_.clear();
    std::weak_ptr<DynamicIslandHelper> weak = weak_from_this();
    auto& main = links_.runtime.mainQueue;
    // The content is read when the queued update runs, not when the property changed, so several
    // quick changes all send the newest values.
    auto changed = [weak, &main](const platform::PropertyChange&) {
        main.async([weak] {
            if (auto self = weak.lock()) self->update();
        });
    };
    propObserver_.push_back(call_->addPropertyObserver("state", false, changed));
    propObserver_.push_back(call_->addPropertyObserver("onHold", false, changed));
}

void DynamicIslandHelper::start() {
    // One activity at a time: none is requested while one is held or being requested.
    if (!call_ || activity_ || requesting_) return;
    const auto attributes = attributesFor(*call_);
    if (links_.writeAvatar) {
        const bool anonymous = links_.notificationContentMode && links_.notificationContentMode() == 2;
        // None is passed on in the anonymous mode or without a photo source, which removes the
        // entry, so an earlier caller's photo is not left for this activity.
        links_.writeAvatar(!anonymous && links_.avatarPng ? links_.avatarPng(*call_) : std::nullopt);
    }
    requesting_ = true;
    std::weak_ptr<DynamicIslandHelper> weak = weak_from_this();
    links_.center.request(attributes, contentFor(*call_), links_.runtime.mainQueue, [weak](std::optional<std::string> id) {
        auto self = weak.lock();
        if (!self) return;
        // Cleared before the refusal check; otherwise one refused request would block the requests
        // for all later calls.
        self->requesting_ = false;
        if (!id) return;  // refused: no activity for this call
        // The id must be stored first, since setCall(nullptr) and update both do nothing without
        // it.
        self->activity_ = id;
        // The call may have moved on, or ended, while the request ran.
        if (!self->call_) return self->setCall(nullptr);
        self->update();
    });
}

void DynamicIslandHelper::update() {
    // Changes made before the id arrives are dropped here. The request's answer calls update
    // itself, which catches up with them.
    if (!activity_ || !call_) return;
    links_.center.update(*activity_, contentFor(*call_), links_.runtime.mainQueue);
}

void DynamicIslandHelper::cleanUpLeftActivities() {
    for (const auto& activity : links_.center.activities()) {
        // The activity this helper holds is its own and still running, so it is spared.
        if (activity_ && activity.id == *activity_) continue;
        links_.center.end(activity.id, nullptr);
    }
}

void DynamicIslandHelper::terminate() {
    if (!activity_) return;
    // The only wait on the main thread: bounded, whether or not the end completes.
    struct Done {
        std::mutex mutex;
        std::condition_variable changed;
        bool ended = false;
    };
    // Shared with the completion, which may still run after the wait has timed out and this
    // function has returned.
    auto done = std::make_shared<Done>();
    // No queue is passed because the main queue is blocked by the wait below: a completion sent
    // there could not run until the full 4 seconds had passed.
    links_.center.end(*activity_, nullptr, [done] {
        std::lock_guard lock(done->mutex);
        done->ended = true;
        done->changed.notify_all();
    });
    std::unique_lock lock(done->mutex);
    // The predicate covers an end that completed before the wait began, whose notify would
    // otherwise be missed, and also spurious wake-ups.
    done->changed.wait_for(lock, std::chrono::duration<double>(kTerminationWaitSeconds), [&done] { return done->ended; });
    // Forgotten even after a timeout, so later updates and ends find nothing to act on.
    activity_.reset();
}

}  // namespace qv
