#include "platform/TrackingAuthorization.h"

namespace qv::platform {

void TrackingAuthorizationCenter::requestTrackingAuthorization(std::function<void(TrackingAuthorizationStatus)> completion) {
    if (status_ == TrackingAuthorizationStatus::notDetermined) {
        ++prompts_;
        status_ = userAnswer;
    }
    queue_.async([completion = std::move(completion), status = status_] {
        if (completion) completion(status);
    });
}

}  // namespace qv::platform
