/*
 * Adapts the platform's consent form kit and tracking permission to the interfaces the tracking
 * manager asks, and owns both together with that manager. A question goes from the manager through
 * an adapter to the platform object, and the answer comes back translated into the manager's own
 * enumerations. Callbacks carry a weak pointer to one shared life token, so a late answer finds
 * the token expired and stops there. The manager can only be had once the app's preferences exist;
 * until then callers get a refusal or nothing happens.
 */
#include "apps/quenvora/TrackingCoordinator.h"

#include "ads/consent/AppTrackingManager.h"
#include "platform/ui/ConsentSdk.h"

namespace qv {

namespace ui = platform::ui;

namespace {

// A loaded form of the consent platform; its dismissal is only passed on while the app's
// tracking objects live.
class SdkConsentForm : public ConsentPlatform::Form {
public:
    SdkConsentForm(std::shared_ptr<ui::ConsentSdk::Form> form, std::weak_ptr<bool> alive)
        : form_(std::move(form)), alive_(std::move(alive)) {}

    void present(const std::shared_ptr<ui::ViewController>& from, std::function<void()> dismissed) override {
        // The lambda copies the life token instead of capturing this, so the dismissal can still
        // be handled when this wrapper is already gone.
        form_->present(from, [alive = alive_, dismissed = std::move(dismissed)] {
            if (!alive.expired() && dismissed) dismissed();
        });
    }

private:
    std::shared_ptr<ui::ConsentSdk::Form> form_;
    std::weak_ptr<bool> alive_;
};

// The consent platform stand-in as the tracking manager asks it. Answers that come after the
// app's tracking objects went are dropped (the manager went with them).
class SdkConsentPlatform : public ConsentPlatform {
public:
    SdkConsentPlatform(std::shared_ptr<ui::ConsentSdk> sdk, std::weak_ptr<bool> alive)
        : sdk_(std::move(sdk)), alive_(std::move(alive)) {}

    void requestInfoUpdate(const RequestParameters& parameters, std::function<void(std::optional<std::string>)> completion) override {
        // The braces fill the kit's parameters by position, so the order here has to follow the
        // kit's own: under-age tag, debug geography, test devices.
        sdk_->requestInfoUpdate({parameters.tagForUnderAgeOfConsent, parameters.debugGeographyEEA, parameters.testDeviceIdentifiers},
                                [alive = alive_, completion = std::move(completion)](std::optional<std::string> error) {
                                    if (!alive.expired() && completion) completion(std::move(error));
                                });
    }
    ConsentStatus consentStatus() const override {
        using S = ui::ConsentSdk::ConsentStatus;
        // There is no default case: unknown leaves the switch and reaches the return below, as
        // would a value outside the named ones. The two switches after this one work the same way.
        switch (sdk_->consentStatus()) {
            case S::notRequired: return ConsentStatus::notRequired;
            case S::required: return ConsentStatus::required;
            case S::obtained: return ConsentStatus::obtained;
            case S::unknown: break;
        }
        return ConsentStatus::unknown;
    }
    FormStatus formStatus() const override {
        using S = ui::ConsentSdk::FormStatus;
        switch (sdk_->formStatus()) {
            case S::available: return FormStatus::available;
            case S::unavailable: return FormStatus::unavailable;
            case S::unknown: break;
        }
        return FormStatus::unknown;
    }
    PrivacyOptionsRequirement privacyOptionsRequirement() const override {
        using S = ui::ConsentSdk::PrivacyOptionsRequirement;
        switch (sdk_->privacyOptionsRequirement()) {
            case S::required: return PrivacyOptionsRequirement::required;
            case S::notRequired: return PrivacyOptionsRequirement::notRequired;
            case S::undetermined: break;
        }
        return PrivacyOptionsRequirement::undetermined;
    }
    void reset() override { sdk_->reset(); }
    void loadForm(std::function<void(std::shared_ptr<Form>, std::optional<std::string>)> completion) override {
        sdk_->loadForm([alive = alive_, completion = std::move(completion)](std::shared_ptr<ui::ConsentSdk::Form> form,
                                                                           std::optional<std::string> error) {
            if (alive.expired() || !completion) return;
            // A failed load still reaches the completion, with a null form beside the error, so
            // the receiver has to test the form before presenting it.
            completion(form ? std::make_shared<SdkConsentForm>(std::move(form), alive) : nullptr, std::move(error));
        });
    }
    void presentPrivacyOptionsForm(const std::shared_ptr<ui::ViewController>& from) override { sdk_->presentPrivacyOptionsForm(from); }

private:
    std::shared_ptr<ui::ConsentSdk> sdk_;
    std::weak_ptr<bool> alive_;
};

// Used for both the current status and the answer to a request, so the two translate alike. What
// isn't matched counts as not determined, meaning the user has not been asked.
TrackingAuthorization::Status systemStatusOf(platform::TrackingAuthorizationStatus status) {
    using S = platform::TrackingAuthorizationStatus;
    switch (status) {
        case S::restricted: return TrackingAuthorization::Status::restricted;
        case S::denied: return TrackingAuthorization::Status::denied;
        case S::authorized: return TrackingAuthorization::Status::authorized;
        case S::notDetermined: break;
    }
    return TrackingAuthorization::Status::notDetermined;
}

// The system's tracking permission stand-in as the tracking manager asks it.
class CenterTrackingAuthorization : public TrackingAuthorization {
public:
    CenterTrackingAuthorization(platform::TrackingAuthorizationCenter& center, std::weak_ptr<bool> alive)
        : center_(center), alive_(std::move(alive)) {}

    Status status() const override { return systemStatusOf(center_.trackingAuthorizationStatus()); }
    void request(std::function<void(Status)> completion) override {
        center_.requestTrackingAuthorization([alive = alive_, completion = std::move(completion)](platform::TrackingAuthorizationStatus status) {
            if (!alive.expired() && completion) completion(systemStatusOf(status));
        });
    }

private:
    // Held by reference, so the center has to outlive this adapter; in Tracking it is declared
    // earlier and therefore destroyed later.
    platform::TrackingAuthorizationCenter& center_;
    std::weak_ptr<bool> alive_;
};

}  // namespace

struct TrackingCoordinator::Tracking {
    // Members are initialized in the order they are declared, whatever the order of this list. The
    // life token and the kept defaults come first because the adapters take the token, and the
    // center and the kit take the address of the defaults.
    explicit Tracking(const Parts& parts)
        : kept(HeadlessApp::privateFolderFor(parts.appOptions), kSystemSuite),
          center(parts.runtime.mainQueue, parts.trackingStatus, &kept),
          sdk(ui::ConsentSdk::make(parts.runtime.mainQueue, &center, &kept)),
          consent(sdk, alive),
          system(center, alive) {
        sdk->inRegulatedRegion = parts.consentRegion;
        // Only the clock's address is kept, so the runtime has to outlive this object.
        center.answerClock = &parts.runtime.clock;
        center.answerTime = parts.trackingAnswerTime;
    }

    // What the system keeps for the app across launches: the tracking answer and the consent
    // choice, in a suite of their own in the app's folder.
    static constexpr const char* kSystemSuite = "system.privacy";

    // Only the lifetime of this object matters; its value is not read here. The adapters and the
    // functions handed out below hold it weakly.
    std::shared_ptr<bool> alive = std::make_shared<bool>(true);
    platform::UserDefaults kept;
    platform::TrackingAuthorizationCenter center;
    std::shared_ptr<ui::ConsentSdk> sdk;
    SdkConsentPlatform consent;
    CenterTrackingAuthorization system;
    // Made on first use; goes first, before what it asks.
    std::shared_ptr<AppTrackingManager> manager;
};

// Tracking is built from the member, not from the parameter, which has been moved from by then.
// This relies on parts_ being declared before tracking_.
TrackingCoordinator::TrackingCoordinator(Parts parts) : parts_(std::move(parts)), tracking_(std::make_shared<Tracking>(parts_)) {}

TrackingCoordinator::~TrackingCoordinator() = default;

platform::TrackingAuthorizationCenter& TrackingCoordinator::trackingAuthorization() { return tracking_->center; }

ui::ConsentSdk& TrackingCoordinator::consentSdk() { return *tracking_->sdk; }

std::shared_ptr<AppTrackingManager> TrackingCoordinator::trackingManager() {
    // Asked on each call, even when the manager is already made: if the preferences are gone, the
    // caller gets null and not the kept manager. The state function itself may be empty too.
    auto* state = parts_.state ? parts_.state() : nullptr;
    if (!state) return nullptr;
    if (!tracking_->manager) {
        tracking_->manager =
            AppTrackingManager::make({parts_.runtime, *state, tracking_->consent, tracking_->system, parts_.rootViewController});
    }
    return tracking_->manager;
}

bool TrackingCoordinator::trackingAuthorized() {
    auto manager = trackingManager();
    // Without a manager this says false, so a caller that asks before the preferences exist is
    // told that tracking is not allowed.
    return manager && manager->status() == TrackingPersmissionStatus::authorized;
}

// What these hand out may be asked after the coordinator went (it goes before the app's objects
// it reads): then there is no manager.
std::function<void(std::function<void(bool)>)> TrackingCoordinator::trackingAsk() {
    // The raw this is only touched after the token is found unexpired, so the order of the test in
    // the next line matters. Check and use are not locked together, which holds because this class
    // is used on the main queue only.
    return [this, life = std::weak_ptr<bool>(tracking_->alive)](std::function<void(bool)> answer) {
        auto manager = life.expired() ? nullptr : trackingManager();
        // The answer comes at once, inside the call, when there is no manager; otherwise the
        // manager gets the callback. It is called here without a test, so it must not be empty.
        if (!manager) return answer(false);
        manager->requestPermission(std::move(answer));
    };
}

std::function<bool()> TrackingCoordinator::privacyEnabledCheck() {
    return [this, life = std::weak_ptr<bool>(tracking_->alive)] {
        auto manager = life.expired() ? nullptr : trackingManager();
        // False stands both for a manager that says no and for no manager at all; the caller can't
        // tell them apart.
        return manager && manager->isPrivacyEnabled();
    };
}

std::function<void(const std::shared_ptr<ui::ViewController>&)> TrackingCoordinator::privacyOptionsShower() {
    return [this, life = std::weak_ptr<bool>(tracking_->alive)](const std::shared_ptr<ui::ViewController>& from) {
        auto manager = life.expired() ? nullptr : trackingManager();
        // Without a manager nothing is shown and the caller isn't told.
        if (manager) manager->showManageConsentOptionsFormFrom(from);
    };
}

}  // namespace qv
