#include "platform/TrackingAuthorization.h"

namespace qv::platform {

TrackingAuthorizationCenter::TrackingAuthorizationCenter(Queue& queue, TrackingAuthorizationStatus status, UserDefaults* kept)
    : queue_(queue), kept_(kept), status_(status) {
    if (!kept_) return;
    // Only a status the platform knows; anything else leaves the starting one.
    const auto stored = kept_->objectForKey(kKeptStatusKey);
    const int64_t* value = stored ? stored->asInteger() : nullptr;
    if (value && *value >= 0 && *value <= static_cast<int64_t>(TrackingAuthorizationStatus::authorized)) {
        status_ = static_cast<TrackingAuthorizationStatus>(*value);
    }
}

void TrackingAuthorizationCenter::setStatus(TrackingAuthorizationStatus status) {
    status_ = status;
    if (kept_) kept_->setInteger(static_cast<int64_t>(status), kKeptStatusKey);
}

void TrackingAuthorizationCenter::requestTrackingAuthorization(std::function<void(TrackingAuthorizationStatus)> completion) {
    const bool prompted = status_ == TrackingAuthorizationStatus::notDetermined;
    if (prompted) {
        ++prompts_;
        setStatus(userAnswer);
    }
    auto answer = [completion = std::move(completion), status = status_] {
        if (completion) completion(status);
    };
    // The user takes a while to answer the prompt; a status already known comes back at once.
    if (prompted && answerClock && answerTime > Clock::Duration::zero()) {
        answerClock->runAfter(answerTime, std::move(answer));
        return;
    }
    queue_.async(std::move(answer));
}

}  // namespace qv::platform
