/*
 * Keeps the authorisation and update state and tells a weakly held delegate about changes. Setting
 * a delegate queues a first report, while answers and fixes reach it within the call itself.
 */
#include "platform/LocationManager.h"

namespace qv::platform {

LocationManager::LocationManager(Queue& queue, LocationAuthorization authorization) : queue_(queue), authorization_(authorization) {}

void LocationManager::setDelegate(std::weak_ptr<LocationManagerDelegate> delegate) {
    delegate_ = std::move(delegate);
    // The platform reports the current authorisation to a new delegate, later on its queue.
    std::weak_ptr<LocationManager> weak = weak_from_this();
    // Captures a weak reference, so a manager released before the queue runs is neither kept alive
    // nor touched.
    queue_.async([weak] {
        if (auto self = weak.lock()) self->reportAuthorization();
    });
}

void LocationManager::requestWhenInUseAuthorization() {
    ++authorizationRequests_;
    if (authorization_ == LocationAuthorization::notDetermined) promptShown_ = true;
}

void LocationManager::userAnswers(LocationAuthorization authorization) {
    promptShown_ = false;
    // Stored before the report, because the delegate is passed only the manager and reads the new
    // status from it.
    authorization_ = authorization;
    reportAuthorization();
}

bool LocationManager::deliver(const std::vector<Location>& locations) {
    if (!updating_) return false;
    if (auto delegate = delegate_.lock()) delegate->locationManagerDidUpdateLocations(*this, locations);
    return true;
}

void LocationManager::reportAuthorization() {
    if (auto delegate = delegate_.lock()) delegate->locationManagerDidChangeAuthorization(*this);
}

}  // namespace qv::platform
