#pragma once

#include <functional>

#include "platform/Clock.h"
#include "platform/Queue.h"
#include "platform/UserDefaults.h"

namespace qv::platform {

enum class TrackingAuthorizationStatus { notDetermined = 0, restricted = 1, denied = 2, authorized = 3 };

// The stand-in for the platform's advertising-tracking permission. The app reads the status and
// asks once; the user's side (`userAnswer`, `userChanges`) is played by tests and the headless
// app. Like the platform's, it starts not determined, shows its prompt only then, and answers on
// the queue it was made with (the main queue). Given the system's defaults (`kept`), it keeps
// the user's answer there, as the platform does across launches: a kept status replaces the
// starting one. Main queue only.
class TrackingAuthorizationCenter {
public:
    static constexpr const char* kKeptStatusKey = "tracking.authorization.status";

    explicit TrackingAuthorizationCenter(Queue& queue,
                                         TrackingAuthorizationStatus status = TrackingAuthorizationStatus::notDetermined,
                                         UserDefaults* kept = nullptr);

    TrackingAuthorizationStatus trackingAuthorizationStatus() const { return status_; }
    bool isAuthorized() const { return status_ == TrackingAuthorizationStatus::authorized; }
    // Asks the user while the status is not determined (the prompt takes `userAnswer`);
    // otherwise answers the current status. The completion comes later: on the queue, or a
    // prompt's once the user has taken `answerTime`.
    void requestTrackingAuthorization(std::function<void(TrackingAuthorizationStatus)> completion);

    // The user's side: what the prompt is answered with, how long the user takes to answer it
    // (on `answerClock`; at once when there is none), and a change in the system settings. An
    // answer on its way is the platform's: it comes even when the center is gone by then.
    TrackingAuthorizationStatus userAnswer = TrackingAuthorizationStatus::denied;
    Clock* answerClock = nullptr;
    Clock::Duration answerTime{};
    void userChanges(TrackingAuthorizationStatus status) { setStatus(status); }
    int promptsShown() const { return prompts_; }

private:
    void setStatus(TrackingAuthorizationStatus status);

    Queue& queue_;
    UserDefaults* kept_;
    TrackingAuthorizationStatus status_;
    int prompts_ = 0;
};

}  // namespace qv::platform
