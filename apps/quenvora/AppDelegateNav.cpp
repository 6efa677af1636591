// The app's navigation extras: the flow manager's call coordinator, connection restart, page
// addresses and review request; the location helper with the location manager stand-in; the
// permission queries the support form reports; the assistant's requests.
#include "account/PermissionOperations.h"
#include "apps/quenvora/AppDelegate.h"
#include "apps/quenvora/HeadlessCalls.h"
#include "calls/CallManager.h"
#include "contacts/ContactsHelper.h"
#include "contacts/DIDRegistry.h"
#include "contacts/DIDStatus.h"
#include "foundation/CUtilAppInfo.h"
#include "platform/LocationManager.h"
#include "platform/audio/AudioSession.h"
#include "session/ChatUniverse.h"
#include "session/CommKitMultiplexor.h"
#include "session/ServerSettings.h"
#include "session/VormelianState.h"
#include "session/XmppVCardInfo.h"
#include "session/ZREndpointProtocol.h"
#include "shell/FlowManager.h"
#include "shell/IntentsHelper.h"
#include "shell/LocationHelper.h"
#include "shell/PermissionHelper.h"
#include "shell/VCPresentationManager.h"
#include "platform/AppStore.h"
#include "settings/PinCodeHelper.h"
#include "apps/quenvora/TrackingCoordinator.h"

namespace qv {

namespace ui = platform::ui;

// Fills the flow manager's callbacks and makes the location manager. The callbacks that touch
// members capture this together with a weak copy of alive_, and they check it before anything
// else, since the flow manager may call them after the delegate is gone. buildLocation() passes on
// the location manager made in the last step, so this must run first.
void AppDelegate::wireNavigation(FlowManager::Parts& flow) {
    std::weak_ptr<bool> alive = alive_;
    std::weak_ptr<ChatUniverse> hub = headless_->hub();
    flow.setCallState = [this, alive](int state) {
        // The state crosses as a plain number, so the caller must pass the value of a
        // CallManager::State; callState in buildLocation() makes the opposite cast.
        if (!alive.expired()) headless_->calls().manager().setState(static_cast<CallManager::State>(state));
    };
    // Holds the universe only weakly, so the callback does not keep the session alive; with the
    // universe gone or no multiplexor it does nothing.
    flow.restartConnection = [hub] {
        auto universe = hub.lock();
        if (universe && universe->multiplexor()) universe->multiplexor()->restart();
    };
    flow.serverSettings = [settings = &headless_->serverSettings()]() -> const ServerSettings* { return settings; };
    // The store's review prompt is the platform's, asked for in the active scene.
    flow.requestReview = [this, alive] {
        // The expiry test has to come first, because store_ and parts_ belong to the delegate.
        // False tells the caller that no prompt was asked for.
        if (alive.expired() || !store_ || parts_.application.applicationState() != ui::Application::State::Active) return false;
        store_->requestReview();
        return true;
    };
    // Gathers the facts afresh at each call. Whatever can't be found out keeps the default of
    // SupportForm::Request, and after the delegate's end the whole request is the default one.
    flow.supportFormFacts = [this, alive, hub] {
        SupportForm::Request request;
        if (alive.expired()) return request;
        // The first call gives the lookup function and the second runs it, so the profile is the
        // one of this moment; without one, request.profile is left alone.
        if (auto vcard = profileLookup()()) {
            SupportForm::Profile profile{vcard->email(), vcard->firstName(), vcard->lastName(), std::nullopt};
            if (vcard->geoInfo()) profile.location = vcard->geoInfo()->description();
            request.profile = profile;
        }
        auto& device = parts_.app.device;
        // Only an identifier already cached is reported; otherwise the field is the empty string.
        request.deviceId = device.cachedIdentifierForVendor().value_or("");
        request.appVersion = CUtilAppInfo::appVersion();
        request.osVersion = device.osVersion();
        request.deviceModel = device.machineName();
        // The helper is made in buildLocation(); until then the five permission fields keep their
        // defaults.
        if (permissionHelper_) {
            request.contactsPermission = permissionHelper_->isContactsPermissionGranted();
            request.locationPermission = permissionHelper_->isLocatioPermisionGranted();
            request.pushPermission = permissionHelper_->isPushPermissionGranted();
            request.micPermission = permissionHelper_->isMicPermissionGranted();
            request.idfaPermission = permissionHelper_->isIdfaPermissionGranted();
        }
        auto universe = hub.lock();
        request.connected = universe && universe->multiplexor() && universe->multiplexor()->connected();
        return request;
    };
    locationManager_ = std::make_shared<platform::LocationManager>(parts_.app.runtime.mainQueue, platform::LocationAuthorization::notDetermined);
}

// Builds the location helper first and the permission helper second, since the second answers its
// location query through the first. Both get callbacks rather than values, so each query sees the
// current state.
void AppDelegate::buildLocation() {
    std::weak_ptr<bool> alive = alive_;
    LocationHelper::Parts parts{parts_.app.runtime, locationManager_};
    parts.hasProfile = [profile = profileLookup()] { return profile() != nullptr; };
    parts.isApplicationActive = [&application = parts_.application] {
        return application.applicationState() == ui::Application::State::Active;
    };
    // Gives the call state as a number, or 0 once the delegate is gone.
    parts.callState = [this, alive] {
        return alive.expired() ? 0 : static_cast<int>(headless_->calls().manager().state());
    };
    // The prompt waits behind the passcode screen and follows the unlock.
    parts.isPasscodeActive = [this, alive] { return !alive.expired() && passcode_ && pinCodeHelper().isActive(); };
    // Hands the continuation to the passcode helper to run on dismissal. With no passcode part, or
    // with the delegate gone, nothing would ever call it later, so it runs at once.
    parts.onPasscodeDismissed = [this, alive](std::function<void()> then) {
        if (alive.expired() || !passcode_) return then();
        pinCodeHelper().setOnPasscodeDidDismissHandler(std::move(then));
    };
    parts.requestLocationPermission = [this, alive] {
        if (!alive.expired() && permissions_) permissions_->requestLocationPermissionWithCompletion(nullptr);
    };
    // Must be set before the queries below are filled: a weak pointer taken from an empty
    // location_ would stay expired, and locationEnabled would answer false for good.
    location_ = LocationHelper::make(std::move(parts));

    PermissionHelper::Parts queries{parts_.app.runtime.mainQueue};
    queries.contactsAuthorized = [contacts = std::weak_ptr<ContactsHelper>(headless_->contacts())] {
        auto helper = contacts.lock();
        return helper && helper->isAuthorized();
    };
    queries.locationEnabled = [location = std::weak_ptr<LocationHelper>(location_)] {
        auto helper = location.lock();
        return helper && helper->isLocationEnabled();
    };
    queries.micGranted = [this, alive] { return !alive.expired() && headless_->calls().audioSession().recordPermissionGranted(); };
    // A missing token and an empty one both count as not having one.
    queries.hasRegularPushToken = [state = &headless_->state()] {
        const auto& token = state->regularPushToken();
        return token && !token->empty();
    };
    queries.trackingAuthorized = [this, alive] { return !alive.expired() && tracking_ && tracking_->trackingAuthorized(); };
    // Shares the photo library without owning it: the aliasing constructor with an empty owner
    // yields a usable pointer whose release deletes nothing. The library must therefore outlive
    // the permission helper.
    queries.photoLibrary = std::shared_ptr<platform::PhotoLibrary>(std::shared_ptr<void>(), &headless_->photoLibrary());
    permissionHelper_ = std::make_unique<PermissionHelper>(std::move(queries));
}

// Returns a function that may be kept longer than the delegate. It answers false at once when the
// delegate is gone or the location helper isn't built yet, so the caller still gets a reply.
std::function<void(std::function<void(bool)>)> AppDelegate::locationAsk() {
    return [this, alive = std::weak_ptr<bool>(alive_)](std::function<void(bool)> answer) {
        if (alive.expired() || !location_) return answer(false);
        location_->askFoLocationPermissionWithHandler(std::move(answer));
    };
}

// Wires the links that an assistant's request may need and leaves the decision to IntentsHelper,
// whose answer is returned. The links hold the app's objects weakly, apart from analytics, so work
// put off until later doesn't prolong their lives.
bool AppDelegate::continueUserActivity(const platform::UserActivity& activity) {
    std::weak_ptr<FlowManager> flow = flow_;
    std::weak_ptr<ChatUniverse> hub = headless_->hub();
    IntentsHelper::Links links;
    // Three answers are possible: no value when the registry is gone, the number takes no part or
    // no status is held for it; otherwise the cached true or false.
    links.serviceUserStatus = [registry = std::weak_ptr<DIDRegistry>(headless_->didRegistry())](const std::string& number) -> std::optional<bool> {
        auto shared = registry.lock();
        if (!shared || !DIDRegistry::takesPart(number) || !shared->statusForPhone(number)) return std::nullopt;
        return shared->checkCachedDIDType(number);
    };
    // The work is not dropped when the presentation manager is gone; it then runs directly, as
    // there is nothing to dismiss first.
    links.performDeferred = [presentation = std::weak_ptr<VCPresentationManager>(presentation_)](std::function<void()> work) {
        auto manager = presentation.lock();
        if (!manager) return work();
        manager->dismissUnknownOrPostCallTopViewControllerIfPresented(std::move(work));
    };
    links.findOrCreateEndpoint = [hub](const std::string& number) -> std::shared_ptr<ZREndpointProtocol> {
        auto universe = hub.lock();
        return universe ? universe->findOrCreateEndpointForString(number) : nullptr;
    };
    links.showCallScreenForEndpoint = [flow](const std::shared_ptr<ZREndpointProtocol>& endpoint) {
        if (auto manager = flow.lock()) manager->showCallScreenForEndpoint(endpoint);
    };
    links.changeDetailToChatForEndpoint = [flow](const std::shared_ptr<ZREndpointProtocol>& endpoint, const std::optional<std::string>& body,
                                                 bool replace, bool image, bool send) {
        if (auto manager = flow.lock()) manager->changeDetailToChatForEndpoint(endpoint, body, replace, image, send);
    };
    links.trackEvent = [&analytics = parts_.app.analytics](std::string_view name, platform::Value::Map info) {
        analytics.logEvent(std::string(name), std::move(info));
    };
    return IntentsHelper::validateWithActivity(parts_.app.runtime, links, activity);
}

}  // namespace qv
