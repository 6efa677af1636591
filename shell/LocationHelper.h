#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/Clock.h"
#include "platform/LocationManager.h"
#include "platform/NotificationCenter.h"
#include "platform/Runtime.h"

namespace qv {

// Owns the location manager: asks for the location permission (once per run, never in the first
// ten minutes, never while a call is being placed or is up, after the passcode is unlocked) and
// hands one fix at a time to whoever asks (the ad location reports). A fix attempt lasts at most
// 8 s, ends at once with a fix of 10 m or better, and is shared by everyone asking meanwhile.
// Main queue only.
class LocationHelper : public platform::LocationManagerDelegate, public std::enable_shared_from_this<LocationHelper> {
public:
    using Receiver = std::function<void(std::optional<platform::Location>, std::optional<std::string> error)>;
    static constexpr const char* kNotEnabledError = "Location services not enabled";
    static constexpr const char* kNoFixError = "Error getting location";
    static constexpr const char* kDidBecomeActiveNotification = "UIApplicationDidBecomeActiveNotification";
    static constexpr double kFixTimeout = 8;         // seconds
    static constexpr double kGoodAccuracy = 10;      // metres
    static constexpr double kPromptAfterLaunch = 600;  // seconds of the helper's life
    static constexpr double kPromptDelay = 3;        // seconds

    struct Parts {
        platform::Runtime& runtime;
        std::shared_ptr<platform::LocationManager> locationManager;
        // Whether a profile is signed in, the app is active, the passcode screen is up; the call
        // coordinator's state (0: no call being placed or up).
        std::function<bool()> hasProfile{};
        std::function<bool()> isApplicationActive{};
        std::function<bool()> isPasscodeActive{};
        // Runs `then` once the passcode screen is dismissed.
        std::function<void(std::function<void()> then)> onPasscodeDismissed{};
        std::function<int()> callState{};
        // Queues the location permission request (the flow manager's permission queue).
        std::function<void()> requestLocationPermission{};
    };

    static std::shared_ptr<LocationHelper> make(Parts parts);
    explicit LocationHelper(Parts parts);

    bool permissionRequested() const { return permissionRequested_; }
    bool authStatusAvailable() const { return authStatusAvailable_; }
    bool isLocationEnabled() const;
    // The best fix of the current or last attempt.
    const std::optional<platform::Location>& location() const { return location_; }
    bool fixRunning() const { return attemptRunning_; }

    // Starts or joins a fix attempt; `receiver` (may be empty) gets its result.
    void currentLocationWithCompletion(Receiver receiver);
    // The delayed, once-per-run prompt (on every return to the foreground).
    void askForLocationPermissionIfNeeded();
    // Answers at once when the authorisation is determined, else asks the system; every handler
    // waiting for the answer gets it.
    void askFoLocationPermissionWithHandler(std::function<void(bool granted)> handler);
    void requestPermission();

    void locationManagerDidUpdateLocations(platform::LocationManager&, const std::vector<platform::Location>& locations) override;
    void locationManagerDidChangeAuthorization(platform::LocationManager&) override;

private:
    void stopLocationFix();
    void processPermissionRequest();

    Parts parts_;
    platform::Clock::TimePoint creationDate_;
    bool permissionRequested_ = false;
    bool authStatusAvailable_ = false;
    bool promptScheduled_ = false;
    bool attemptRunning_ = false;
    std::optional<platform::Location> location_;
    std::optional<platform::Location> attemptBest_;
    std::vector<Receiver> receivers_;
    std::vector<std::function<void(bool)>> permissionHandlers_;
    platform::TimerHandle stopTimer_;
    platform::TimerHandle promptTimer_;
    platform::ObserverToken activeObserver_;
};

}  // namespace qv
