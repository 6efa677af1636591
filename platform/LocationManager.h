#pragma once

#include <memory>
#include <vector>

#include "platform/Queue.h"
#include "platform/Value.h"

namespace qv::platform {

// One position fix: where, how sure (metres; a negative horizontal accuracy marks an invalid
// fix) and when.
struct Location {
    double latitude = 0;
    double longitude = 0;
    double altitude = 0;
    double horizontalAccuracy = -1;
    double verticalAccuracy = -1;
    double course = -1;
    double speed = -1;
    Value::Date timestamp{};
};

enum class LocationAuthorization { notDetermined = 0, restricted = 1, denied = 2, authorizedAlways = 3, authorizedWhenInUse = 4 };

class LocationManager;

class LocationManagerDelegate {
public:
    virtual ~LocationManagerDelegate() = default;
    virtual void locationManagerDidUpdateLocations(LocationManager&, const std::vector<Location>&) {}
    virtual void locationManagerDidChangeAuthorization(LocationManager&) {}
};

// The stand-in for the platform's location manager. The app side asks for authorisation and
// starts and stops updates; the user's and the device's side (`userAnswers`, `deliver`) is played
// by tests and the headless app. Like the platform's, it reports the authorisation once soon
// after its delegate is set, and whenever it changes. Callbacks come on the queue it was made
// with (the main queue); fixes reach the delegate only while updates are on. Main queue only.
class LocationManager : public std::enable_shared_from_this<LocationManager> {
public:
    LocationManager(Queue& queue, LocationAuthorization authorization);

    void setDelegate(std::weak_ptr<LocationManagerDelegate> delegate);
    LocationAuthorization authorizationStatus() const { return authorization_; }
    // Shows the system's prompt while the authorisation is not determined; nothing otherwise.
    void requestWhenInUseAuthorization();
    void startUpdatingLocation() { updating_ = true; }
    void stopUpdatingLocation() { updating_ = false; }

    // The device's side.
    bool isUpdating() const { return updating_; }
    bool promptShown() const { return promptShown_; }
    int authorizationRequests() const { return authorizationRequests_; }
    // The user answers the prompt (or changes the setting): the delegate hears of it.
    void userAnswers(LocationAuthorization authorization);
    // The hardware delivers fixes; dropped while updates are off. Returns whether delivered.
    bool deliver(const std::vector<Location>& locations);

private:
    void reportAuthorization();

    Queue& queue_;
    LocationAuthorization authorization_;
    std::weak_ptr<LocationManagerDelegate> delegate_;
    bool updating_ = false;
    bool promptShown_ = false;
    int authorizationRequests_ = 0;
};

}  // namespace qv::platform
