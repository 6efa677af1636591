#pragma once

#include <functional>
#include <memory>
#include <string>

#include "apps/quenvora/HeadlessApp.h"
#include "platform/UserNotificationCenter.h"
#include "platform/ui/Application.h"

namespace qv {

namespace platform {
class LocationManager;
}
class FlowManager;
class LocalNotificationManager;
class LocationHelper;
class PermissionHelper;
class PermissionRequests;
class VCPresentationManager;
class XmppVCardInfo;

// The permissions the app asks for and reports: the start-up permission requests (notifications,
// contacts, the microphone, tracking, location and the service's consent dialog), one at a time
// on the flow manager's permission queue; the location helper over the location manager
// stand-in; and the permission queries the support form reports. The location manager is made
// with the coordinator, before the flow manager; the requests and the location helper once the
// flow manager exists. Main queue only.
class PermissionsCoordinator {
public:
    struct Parts {
        HeadlessApp::Parts& appParts;
        HeadlessApp& app;
        platform::ui::Application& application;
        // The notification centre the app owns.
        platform::UserNotificationCenter& center;
        std::shared_ptr<VCPresentationManager> presentation;
        // The app's life: expired once the app is going.
        std::weak_ptr<bool> alive;
        // The local notifications, once made: they take the user's answer to the notification prompt.
        std::function<std::shared_ptr<LocalNotificationManager>()> notifications{};
        // The signed-in profile as it is when asked.
        std::function<std::shared_ptr<const XmppVCardInfo>()> profile{};
        // Whether the passcode screen is up, and what runs once it is dismissed.
        std::function<bool()> isPasscodeActive{};
        std::function<void(std::function<void()> then)> onPasscodeDismissed{};
        // Whether the user allows advertising tracking now, and the start-up question for it.
        std::function<bool()> trackingAuthorized{};
        std::function<void(std::function<void(bool)>)> askTracking{};
    };

    explicit PermissionsCoordinator(Parts parts);
    ~PermissionsCoordinator();
    PermissionsCoordinator(const PermissionsCoordinator&) = delete;
    PermissionsCoordinator& operator=(const PermissionsCoordinator&) = delete;

    // The start-up permission requests, on `flow`'s permission queue.
    void buildRequests(const std::shared_ptr<FlowManager>& flow);
    // The location helper and the permission queries, once the requests exist.
    void buildLocation();

    // The start-up requests; nothing is asked before they are made.
    void requestStartupPermissions();
    void requestLocationPermissionWithCompletion(std::function<void()> completion);
    void setGdprScreenRequested(bool requested);
    void requestGdprConsent();

    // The location manager stand-in (tests and the headless program play the device with it).
    platform::LocationManager& locationManager() { return *locationManager_; }
    const std::shared_ptr<LocationHelper>& location() const { return location_; }
    // The permission queries; none before the location helper is made.
    PermissionHelper* permissionHelper() const { return permissionHelper_.get(); }

private:
    std::function<void(std::function<void(bool)>)> locationAsk();

    Parts parts_;
    std::unique_ptr<PermissionRequests> permissions_;
    std::shared_ptr<platform::LocationManager> locationManager_;
    std::shared_ptr<LocationHelper> location_;
    std::unique_ptr<PermissionHelper> permissionHelper_;
};

}  // namespace qv
