/*
 * Runs two mostly separate flows on one location manager: collecting a fix for a group of
 * receivers, and getting the permission that a fix depends on. They meet in the authorization
 * callback, which first makes the status usable, then answers waiting permission handlers, then
 * starts a fix. Timers and observers hold weak references, so a pending one does nothing once the
 * helper is gone.
 */
#include "shell/LocationHelper.h"

namespace qv {

using platform::Location;
using platform::LocationAuthorization;

// Wiring happens here and not in the constructor because weak references need an object already
// owned by a shared pointer. The methods that call weak_from_this rely on this too.
std::shared_ptr<LocationHelper> LocationHelper::make(Parts parts) {
    auto helper = std::make_shared<LocationHelper>(std::move(parts));
    std::weak_ptr<LocationHelper> weak = helper;
    if (helper->parts_.locationManager) helper->parts_.locationManager->setDelegate(weak);
    helper->activeObserver_ = helper->parts_.runtime.notificationCenter.addObserver(
        kDidBecomeActiveNotification, nullptr, [weak](const platform::Notification&) {
            if (auto self = weak.lock()) self->askForLocationPermissionIfNeeded();
        });
    return helper;
}

// The clock is read through parts_, since the argument has been moved from by then. This works
// because parts_ is declared before creationDate_.
LocationHelper::LocationHelper(Parts parts) : parts_(std::move(parts)), creationDate_(parts_.runtime.clock.now()) {}

bool LocationHelper::isLocationEnabled() const {
    // Until the first authorization callback the status counts as unknown, so the answer is false
    // even if access was granted in an earlier run.
    if (!authStatusAvailable_ || !parts_.locationManager) return false;
    const auto status = parts_.locationManager->authorizationStatus();
    return status == LocationAuthorization::authorizedAlways || status == LocationAuthorization::authorizedWhenInUse;
}

void LocationHelper::currentLocationWithCompletion(Receiver receiver) {
    if (!isLocationEnabled()) {
        if (receiver) receiver(std::nullopt, std::string(kNotEnabledError));
        return;
    }
    if (receiver) receivers_.push_back(std::move(receiver));
    if (attemptRunning_) return;  // joined: the receiver gets this attempt's result
    // Set before updates start, because a fix delivered while the flag is still false is dropped.
    attemptRunning_ = true;
    attemptBest_.reset();
    std::weak_ptr<LocationHelper> weak = weak_from_this();
    stopTimer_ = parts_.runtime.clock.schedule(platform::seconds(kFixTimeout), [weak] {
        if (auto self = weak.lock()) self->stopLocationFix();
    });
    parts_.locationManager->startUpdatingLocation();
}

void LocationHelper::locationManagerDidUpdateLocations(platform::LocationManager&, const std::vector<Location>& locations) {
    if (!attemptRunning_) return;
    for (const auto& fix : locations) {
        // A negative accuracy marks a fix the device could not make.
        if (fix.horizontalAccuracy < 0) continue;
        // The comparison is strict, so of two equally accurate fixes the earlier stays. Accuracies
        // of 50, 30 and then 40 leave 30.
        if (!attemptBest_ || attemptBest_->horizontalAccuracy > fix.horizontalAccuracy) attemptBest_ = fix;
    }
    if (attemptBest_ && attemptBest_->horizontalAccuracy <= kGoodAccuracy) stopLocationFix();
}

void LocationHelper::stopLocationFix() {
    stopTimer_.cancel();
    attemptRunning_ = false;
    if (parts_.locationManager) parts_.locationManager->stopUpdatingLocation();
    // This attempt's best fix is the answer; an earlier attempt's only when this one brought none.
    if (attemptBest_) location_ = attemptBest_;
    // Receivers are moved out after the attempt is marked as over. One that asks again from its
    // callback therefore starts a new attempt and joins a new list, without disturbing this loop.
    auto receivers = std::move(receivers_);
    receivers_.clear();
    for (auto& receiver : receivers) {
        if (location_) {
            receiver(location_, std::nullopt);
        } else {
            receiver(std::nullopt, std::string(kNoFixError));
        }
    }
}

void LocationHelper::askForLocationPermissionIfNeeded() {
    if (promptScheduled_ || permissionRequested_) return;
    if (!parts_.hasProfile || !parts_.hasProfile()) return;
    if (parts_.runtime.clock.now() - creationDate_ < platform::seconds(kPromptAfterLaunch)) return;
    promptScheduled_ = true;
    std::weak_ptr<LocationHelper> weak = weak_from_this();
    promptTimer_ = parts_.runtime.clock.schedule(platform::seconds(kPromptDelay), [weak] {
        auto self = weak.lock();
        if (!self) return;
        // Cleared before the checks, so a prompt given up because the app is in the background can
        // be scheduled again at the next activation.
        self->promptScheduled_ = false;
        if (self->parts_.isApplicationActive && !self->parts_.isApplicationActive()) return;
        if (self->parts_.isPasscodeActive && self->parts_.isPasscodeActive() && self->parts_.onPasscodeDismissed) {
            return self->parts_.onPasscodeDismissed([weak] {
                if (auto helper = weak.lock()) helper->requestPermission();
            });
        }
        self->requestPermission();
    });
}

void LocationHelper::requestPermission() {
    if (permissionRequested_) return;
    // Returning before the flag is set keeps the one request of this run available for a later
    // activation, after the call.
    if (parts_.callState && parts_.callState() != 0) return;
    permissionRequested_ = true;
    if (parts_.requestLocationPermission) parts_.requestLocationPermission();
}

void LocationHelper::askFoLocationPermissionWithHandler(std::function<void(bool granted)> handler) {
    const auto status = parts_.locationManager ? parts_.locationManager->authorizationStatus() : LocationAuthorization::denied;
    if (!parts_.locationManager || (authStatusAvailable_ && status != LocationAuthorization::notDetermined)) {
        if (handler) handler(isLocationEnabled());
        return;
    }
    // Every asker waits for the one answer: a dropped handler would stall the permission queue.
    if (handler) permissionHandlers_.push_back(std::move(handler));
    parts_.locationManager->requestWhenInUseAuthorization();
}

// The flag must come first, since both following steps go through isLocationEnabled. The empty
// receiver starts a fix nobody waits for, so that location() has a value early; without permission
// it does nothing.
void LocationHelper::locationManagerDidChangeAuthorization(platform::LocationManager&) {
    authStatusAvailable_ = true;
    processPermissionRequest();
    currentLocationWithCompletion(nullptr);
}

void LocationHelper::processPermissionRequest() {
    // An undecided status keeps the handlers waiting. Testing for an empty list first also
    // protects the pointer: handlers are queued only when a location manager exists.
    if (permissionHandlers_.empty() || parts_.locationManager->authorizationStatus() == LocationAuthorization::notDetermined) return;
    const bool granted = isLocationEnabled();
    auto handlers = std::move(permissionHandlers_);
    permissionHandlers_.clear();
    for (auto& handler : handlers) handler(granted);
}

}  // namespace qv
