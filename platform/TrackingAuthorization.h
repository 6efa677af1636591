#pragma once

#include <functional>

#include "platform/Queue.h"

namespace qv::platform {

enum class TrackingAuthorizationStatus { notDetermined = 0, restricted = 1, denied = 2, authorized = 3 };

// The stand-in for the platform's advertising-tracking permission. The app reads the status and
// asks once; the user's side (`userAnswer`, `userChanges`) is played by tests and the headless
// app. Like the platform's, it starts not determined, shows its prompt only then, and answers on
// the queue it was made with (the main queue). Main queue only.
class TrackingAuthorizationCenter {
public:
    explicit TrackingAuthorizationCenter(Queue& queue,
                                         TrackingAuthorizationStatus status = TrackingAuthorizationStatus::notDetermined)
        : queue_(queue), status_(status) {}

    TrackingAuthorizationStatus trackingAuthorizationStatus() const { return status_; }
    bool isAuthorized() const { return status_ == TrackingAuthorizationStatus::authorized; }
    // Asks the user while the status is not determined (the prompt takes `userAnswer`);
    // otherwise answers the current status. The completion comes later on the queue.
    void requestTrackingAuthorization(std::function<void(TrackingAuthorizationStatus)> completion);

    // The user's side: what the prompt is answered with, and a change in the system settings.
    TrackingAuthorizationStatus userAnswer = TrackingAuthorizationStatus::denied;
    void userChanges(TrackingAuthorizationStatus status) { status_ = status; }
    int promptsShown() const { return prompts_; }

private:
    Queue& queue_;
    TrackingAuthorizationStatus status_;
    int prompts_ = 0;
};

}  // namespace qv::platform
