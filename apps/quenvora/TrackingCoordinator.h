#pragma once

#include <functional>
#include <memory>

#include "apps/quenvora/HeadlessApp.h"
#include "platform/TrackingAuthorization.h"

namespace qv {

namespace platform::ui {
class ConsentSdk;
class ViewController;
}
class AppTrackingManager;
class VormelianState;

// The tracking consent of the app: the system's tracking permission and the consent platform
// (stand-ins the tests and the headless program play the user with), and the one tracking
// manager over them, made on first use. The start-up permission step, the permission helper,
// the ad side and the About screen's privacy options all go through that manager. Made before
// the app's objects (the ads ask it while they are made). Main queue only.
class TrackingCoordinator {
public:
    struct Parts {
        platform::Runtime& runtime;
        const HeadlessApp::Options& appOptions;
        // The device as the tracking consent finds it at its first launch: the system's
        // advertising-tracking permission, whether it lies where the consent platform asks for
        // consent, and how long the user takes to answer the tracking prompt.
        platform::TrackingAuthorizationStatus trackingStatus = platform::TrackingAuthorizationStatus::notDetermined;
        bool consentRegion = false;
        platform::Clock::Duration trackingAnswerTime{};
        // The app's preferences; none before the app's objects exist.
        std::function<VormelianState*()> state{};
        // The app's root screen, none before the window exists.
        std::function<std::shared_ptr<platform::ui::ViewController>()> rootViewController{};
    };

    explicit TrackingCoordinator(Parts parts);
    ~TrackingCoordinator();
    TrackingCoordinator(const TrackingCoordinator&) = delete;
    TrackingCoordinator& operator=(const TrackingCoordinator&) = delete;

    // The advertising-tracking permission and consent platform stand-ins.
    platform::TrackingAuthorizationCenter& trackingAuthorization();
    platform::ui::ConsentSdk& consentSdk();
    // The one tracking manager, made on first use (none before the app's objects exist).
    std::shared_ptr<AppTrackingManager> trackingManager();
    // Whether the user allows advertising tracking now, the start-up question for it, and the
    // About screen's privacy options.
    bool trackingAuthorized();
    std::function<void(std::function<void(bool)>)> trackingAsk();
    std::function<bool()> privacyEnabledCheck();
    std::function<void(const std::shared_ptr<platform::ui::ViewController>&)> privacyOptionsShower();

private:
    struct Tracking;

    Parts parts_;
    std::shared_ptr<Tracking> tracking_;
};

}  // namespace qv
