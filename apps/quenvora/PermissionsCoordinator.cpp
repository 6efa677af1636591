/*
 * Connects the permission requests, the location helper and the permission queries to the app's
 * services through closures. buildRequests makes the queue-driven requests, and buildLocation then
 * makes the helper and the queries. The requests and the location helper refer to each other, so
 * each looks the other up through this object when called, not when built. Closures that hold a
 * bare pointer to the app test the shared life flag first, and the public request methods tolerate
 * being called before the requests exist.
 */
#include "apps/quenvora/PermissionsCoordinator.h"

#include "account/PermissionOperations.h"
#include "account/screens/PYXGDPRConsentRequestViewController.h"
#include "contacts/ContactsHelper.h"
#include "platform/LocationManager.h"
#include "platform/audio/AudioSession.h"
#include "shell/FlowManager.h"
#include "shell/LocalNotificationManager.h"
#include "shell/LocationHelper.h"
#include "shell/PermissionHelper.h"
#include "shell/VCPresentationManager.h"

namespace qv {

namespace ui = platform::ui;

PermissionsCoordinator::PermissionsCoordinator(Parts parts) : parts_(std::move(parts)) {
    locationManager_ =
        std::make_shared<platform::LocationManager>(parts_.appParts.runtime.mainQueue, platform::LocationAuthorization::notDetermined);
}

PermissionsCoordinator::~PermissionsCoordinator() = default;

// Needs a non-null flow, whose queue is dereferenced at the end. Each ask is given as a closure
// that takes an answer callback, and the fallback paths here still call it, so a request is not
// left waiting for a reply.
void PermissionsCoordinator::buildRequests(const std::shared_ptr<FlowManager>& flow) {
    // The start-up permission requests, one at a time on the flow manager's queue.
    auto& runtime = parts_.appParts.runtime;
    std::weak_ptr<bool> alive = parts_.alive;
    // A bare pointer that keeps nothing alive: closures holding it must find the life flag
    // unexpired before using it.
    HeadlessApp* app = &parts_.app;
    PermissionOperations::Parts asks{runtime, app->container().standardUserDefaults(),
                                     [](const std::string&, const platform::Value::Map&) {},
                                     [center = &parts_.center, notifications = parts_.notifications,
                                      alive](PermissionTrackedOperation::Answer answer) {
                                         center->requestAuthorization([notifications, alive, answer](bool granted) {
                                             // The life flag is tested before the notifications
                                             // getter is called. With a manager, the answer is
                                             // handed to it along with the result; without one,
                                             // the user's choice is answered directly.
                                             auto manager = alive.expired() ? nullptr : notifications();
                                             if (!manager) return answer(granted);
                                             manager->handleAuthorizationResult(granted, answer);
                                         });
                                     },
                                     [book = app->addressBook()](PermissionTrackedOperation::Answer answer) {
                                         book->requestAccess(std::move(answer));
                                     },
                                     // The microphone is the audio session's to ask for.
                                     [app, alive](PermissionTrackedOperation::Answer answer) {
                                         if (alive.expired()) return answer(false);
                                         app->calls().audioSession().requestRecordPermission(answer);
                                     },
                                     {},
                                     {}};
    asks.showConsentDialog = [app, alive, presentation = parts_.presentation,
                              weakFlow = std::weak_ptr<FlowManager>(flow)](std::function<void(bool, std::optional<std::string>)> completion) {
        // Once the app is going, the request completes as not consented and with no text, and no
        // dialog is made.
        if (alive.expired()) return completion(false, std::nullopt);
        std::weak_ptr<ChatUniverse> hub = app->hub();
        // The handler is looked up each time the dialog asks, through a weak hub, and is null when
        // the hub or its world is gone.
        PYXGDPRConsentRequestViewController::Parts dialog{presentation, [hub]() -> std::shared_ptr<GDPRStanzaHandler> {
                                                              auto universe = hub.lock();
                                                              return universe && universe->world() ? universe->world()->gdprHandler() : nullptr;
                                                          }};
        dialog.showTermsOfUse = [flow = weakFlow] {
            if (auto manager = flow.lock()) manager->changeDetailToTermsOfUse();
        };
        // An empty setting is reported as no value, so the dialog can tell a missing address from
        // a real one.
        dialog.privacyPolicyURL = [settings = &app->serverSettings()]() -> std::optional<std::string> {
            if (settings->privacyPolicyURL().empty()) return std::nullopt;
            return settings->privacyPolicyURL();
        };
        dialog.showModalBrowser = [flow = weakFlow](const std::optional<std::string>& url) {
            if (auto manager = flow.lock()) manager->showModalBrowserFor(url, nullptr);
        };
        PYXGDPRConsentRequestViewController::show(std::move(dialog), std::move(completion));
    };
    asks.askLocation = locationAsk();
    asks.askTracking = parts_.askTracking;
    // The pointer aims at the queue but shares ownership of the flow manager, so the queue cannot
    // be destroyed while a copy is held. A plain shared pointer to the queue would try to delete
    // an object it does not own.
    permissions_ = std::make_unique<PermissionRequests>(
        std::move(asks), std::shared_ptr<platform::OperationQueue>(flow, &flow->permissionQueue()));
}

// Makes the helper first, because the location query below takes a weak handle to it; taken
// earlier, that handle would be empty and the query would answer false for good.
void PermissionsCoordinator::buildLocation() {
    std::weak_ptr<bool> alive = parts_.alive;
    HeadlessApp* app = &parts_.app;
    LocationHelper::Parts parts{parts_.appParts.runtime, locationManager_};
    parts.hasProfile = [profile = parts_.profile] { return profile() != nullptr; };
    parts.isApplicationActive = [&application = parts_.application] {
        return application.applicationState() == ui::Application::State::Active;
    };
    // The call state is passed on as its number, with 0 as the answer once the app is going.
    parts.callState = [app, alive] {
        return alive.expired() ? 0 : static_cast<int>(app->calls().manager().state());
    };
    // The prompt waits behind the passcode screen and follows the unlock.
    parts.isPasscodeActive = parts_.isPasscodeActive;
    parts.onPasscodeDismissed = parts_.onPasscodeDismissed;
    // The helper does not prompt by itself here: its wish goes to the requests, whose location ask
    // comes back to the helper through locationAsk. Without requests it is dropped.
    parts.requestLocationPermission = [this, alive] {
        if (!alive.expired() && permissions_) permissions_->requestLocationPermissionWithCompletion(nullptr);
    };
    location_ = LocationHelper::make(std::move(parts));

    PermissionHelper::Parts queries{parts_.appParts.runtime.mainQueue};
    // Held weakly, so the query does not prolong the helper's life and answers false after it.
    queries.contactsAuthorized = [contacts = std::weak_ptr<ContactsHelper>(app->contacts())] {
        auto helper = contacts.lock();
        return helper && helper->isAuthorized();
    };
    queries.locationEnabled = [location = std::weak_ptr<LocationHelper>(location_)] {
        auto helper = location.lock();
        return helper && helper->isLocationEnabled();
    };
    queries.micGranted = [app, alive] { return !alive.expired() && app->calls().audioSession().recordPermissionGranted(); };
    // A token that is present but empty counts as none.
    queries.hasRegularPushToken = [state = &app->state()] {
        const auto& token = state->regularPushToken();
        return token && !token->empty();
    };
    queries.trackingAuthorized = parts_.trackingAuthorized;
    // An aliasing pointer with an empty owner: it points at the app's photo library but never
    // deletes it, so the library has to outlive the permission helper.
    queries.photoLibrary = std::shared_ptr<platform::PhotoLibrary>(std::shared_ptr<void>(), &app->photoLibrary());
    permissionHelper_ = std::make_unique<PermissionHelper>(std::move(queries));
}

// Handed out while location_ is still null, since buildRequests runs first. The member is
// therefore read when the ask runs, and until the helper exists the answer is false.
std::function<void(std::function<void(bool)>)> PermissionsCoordinator::locationAsk() {
    return [this, alive = parts_.alive](std::function<void(bool)> answer) {
        if (alive.expired() || !location_) return answer(false);
        location_->askFoLocationPermissionWithHandler(std::move(answer));
    };
}

void PermissionsCoordinator::requestStartupPermissions() {
    if (permissions_) permissions_->requestStartupPermissions();
}

void PermissionsCoordinator::requestLocationPermissionWithCompletion(std::function<void()> completion) {
    // Without requests the completion still runs, so a caller can continue. It is tested first
    // because calling an empty std::function throws.
    if (!permissions_) return completion ? completion() : void();
    permissions_->requestLocationPermissionWithCompletion(std::move(completion));
}

// The flag is not remembered for later: set before buildRequests, it is lost.
void PermissionsCoordinator::setGdprScreenRequested(bool requested) {
    if (permissions_) permissions_->setGdprScreenRequested(requested);
}

// Before the requests exist this does nothing, and the caller gets no sign of it.
void PermissionsCoordinator::requestGdprConsent() {
    if (permissions_) permissions_->requestGdprConsent();
}

}  // namespace qv
