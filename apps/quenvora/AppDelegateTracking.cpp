// The tracking consent of the app: the system's tracking permission and the consent platform
// (stand-ins the tests and the headless program play the user with), and the one tracking
// manager over them, made on first use. The start-up permission step, the permission helper,
// the ad side and the About screen's privacy options all go through that manager.
#include "apps/quenvora/AppDelegate.h"

#include "ads/consent/AppTrackingManager.h"
#include "platform/ui/ConsentSdk.h"
#include "shell/App.h"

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
        sdk_->requestInfoUpdate({parameters.tagForUnderAgeOfConsent, parameters.debugGeographyEEA, parameters.testDeviceIdentifiers},
                                [alive = alive_, completion = std::move(completion)](std::optional<std::string> error) {
                                    if (!alive.expired() && completion) completion(std::move(error));
                                });
    }
    ConsentStatus consentStatus() const override {
        using S = ui::ConsentSdk::ConsentStatus;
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
            completion(form ? std::make_shared<SdkConsentForm>(std::move(form), alive) : nullptr, std::move(error));
        });
    }
    void presentPrivacyOptionsForm(const std::shared_ptr<ui::ViewController>& from) override { sdk_->presentPrivacyOptionsForm(from); }

private:
    std::shared_ptr<ui::ConsentSdk> sdk_;
    std::weak_ptr<bool> alive_;
};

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
    platform::TrackingAuthorizationCenter& center_;
    std::weak_ptr<bool> alive_;
};

}  // namespace

struct AppDelegate::Tracking {
    Tracking(platform::Runtime& runtime, const Options& options)
        : kept(HeadlessApp::privateFolderFor(options.app), kSystemSuite),
          center(runtime.mainQueue, options.trackingStatus, &kept),
          sdk(ui::ConsentSdk::make(runtime.mainQueue, &center, &kept)),
          consent(sdk, alive),
          system(center, alive) {
        sdk->inRegulatedRegion = options.consentRegion;
        center.answerClock = &runtime.clock;
        center.answerTime = options.trackingAnswerTime;
    }

    // What the system keeps for the app across launches: the tracking answer and the consent
    // choice, in a suite of their own in the app's folder.
    static constexpr const char* kSystemSuite = "system.privacy";

    std::shared_ptr<bool> alive = std::make_shared<bool>(true);
    platform::UserDefaults kept;
    platform::TrackingAuthorizationCenter center;
    std::shared_ptr<ui::ConsentSdk> sdk;
    SdkConsentPlatform consent;
    CenterTrackingAuthorization system;
    // Made on first use; goes first, before what it asks.
    std::shared_ptr<AppTrackingManager> manager;
};

void AppDelegate::prepareTracking() { tracking_ = std::make_shared<Tracking>(parts_.app.runtime, options_); }

platform::TrackingAuthorizationCenter& AppDelegate::trackingAuthorization() { return tracking_->center; }

ui::ConsentSdk& AppDelegate::consentSdk() { return *tracking_->sdk; }

std::shared_ptr<AppTrackingManager> AppDelegate::trackingManager() {
    if (!tracking_ || !headless_) return nullptr;
    if (!tracking_->manager) {
        std::weak_ptr<bool> alive = alive_;
        tracking_->manager = AppTrackingManager::make(
            {parts_.app.runtime, headless_->state(), tracking_->consent, tracking_->system,
             [this, alive]() -> std::shared_ptr<ui::ViewController> {
                 return !alive.expired() && app_ ? app_->rootViewController() : nullptr;
             }});
    }
    return tracking_->manager;
}

bool AppDelegate::trackingAuthorized() {
    auto manager = trackingManager();
    return manager && manager->status() == TrackingPersmissionStatus::authorized;
}

std::function<void(std::function<void(bool)>)> AppDelegate::trackingAsk() {
    return [this, alive = std::weak_ptr<bool>(alive_)](std::function<void(bool)> answer) {
        auto manager = alive.expired() ? nullptr : trackingManager();
        if (!manager) return answer(false);
        manager->requestPermission(std::move(answer));
    };
}

std::function<bool()> AppDelegate::privacyEnabledCheck() {
    return [this, alive = std::weak_ptr<bool>(alive_)] {
        auto manager = alive.expired() ? nullptr : trackingManager();
        return manager && manager->isPrivacyEnabled();
    };
}

std::function<void(const std::shared_ptr<ui::ViewController>&)> AppDelegate::privacyOptionsShower() {
    return [this, alive = std::weak_ptr<bool>(alive_)](const std::shared_ptr<ui::ViewController>& from) {
        auto manager = alive.expired() ? nullptr : trackingManager();
        if (manager) manager->showManageConsentOptionsFormFrom(from);
    };
}

}  // namespace qv
