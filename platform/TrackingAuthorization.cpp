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
    if (status_ == TrackingAuthorizationStatus::notDetermined) {
        ++prompts_;
        setStatus(userAnswer);
    }
    queue_.async([completion = std::move(completion), status = status_] {
        if (completion) completion(status);
    });
}

}  // namespace qv::platform
