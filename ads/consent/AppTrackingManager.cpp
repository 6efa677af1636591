/*
 * Runs the consent and tracking questions as a chain of callbacks and remembers the outcome.
 * requestPermission() keeps the completion and asks for a consent update; from there control
 * passes through form loading, presenting and dismissal, and may leave early for the system
 * prompt. Those paths meet in refreshStatusAndFinish(), which reads the system status again and
 * queues the completion. isPrivacyEnabled() runs its own update beside that chain, sharing the
 * cached request parameters and guarded by a flag.
 */
#include "ads/consent/AppTrackingManager.h"

#include <chrono>

namespace qv {

std::string_view description(TrackingPersmissionStatus status) {
    switch (status) {
        case TrackingPersmissionStatus::authorized: return "authorized";
        case TrackingPersmissionStatus::denied: return "denied";
        case TrackingPersmissionStatus::notDetermined: return "not determined";
    }
    // Reached only by a value outside the enum.
    return "not determined";
}

// The manager must live in a shared_ptr, because the methods below call shared_from_this(). The
// first status is read here, so status() is meaningful before any request.
std::shared_ptr<AppTrackingManager> AppTrackingManager::make(Parts parts) {
    auto manager = std::make_shared<AppTrackingManager>(ConstructionKey(), std::move(parts));
    manager->status_ = manager->systemStatus();
    return manager;
}

AppTrackingManager::AppTrackingManager(ConstructionKey, Parts parts) : parts_(std::move(parts)) {}

// Reads the live permission. Restricted counts as denied: the answer is no either way, and it
// needs no prompt.
TrackingPersmissionStatus AppTrackingManager::systemStatus() const {
    switch (parts_.tracking.status()) {
        case TrackingAuthorization::Status::authorized: return TrackingPersmissionStatus::authorized;
        case TrackingAuthorization::Status::denied:
        case TrackingAuthorization::Status::restricted: return TrackingPersmissionStatus::denied;
        case TrackingAuthorization::Status::notDetermined: return TrackingPersmissionStatus::notDetermined;
    }
    return TrackingPersmissionStatus::notDetermined;
}

// Built on first use and kept, so a later change of the setting does not reach this manager, and
// an OFF reset happens at most once. As a call argument it is evaluated before the update starts,
// so the reset comes first.
const ConsentPlatform::RequestParameters& AppTrackingManager::consentParameters() {
    if (consentParameters_) return *consentParameters_;
    ConsentPlatform::RequestParameters parameters;
    const auto& settings = parts_.state.secretSettings();
    const auto found = settings.find("forceEEA");
    const std::string forced = found == settings.end() ? std::string() : found->second;
    if (forced.starts_with("ON")) {
        parameters.debugGeographyEEA = true;
        // "ON&<device>": the last non-empty piece names the test device, when there are two or more.
        std::vector<std::string> pieces;
        std::size_t start = 0;
        // "ON&a&b" gives ON, a and b, and b is used. "ON&" ends with start equal to the size,
        // where substr is still valid and yields an empty piece that is skipped.
        while (start <= forced.size()) {
            const auto end = forced.find('&', start);
            const auto piece = forced.substr(start, end == std::string::npos ? std::string::npos : end - start);
            if (!piece.empty()) pieces.push_back(piece);
            if (end == std::string::npos) break;
            start = end + 1;
        }
        // The first piece is the ON part itself, so a single piece names no device.
        if (pieces.size() >= 2) parameters.testDeviceIdentifiers = {pieces.back()};
    } else if (forced.starts_with("OFF")) {
        parts_.consent.reset();
    }
    parameters.tagForUnderAgeOfConsent = false;
    consentParameters_ = std::move(parameters);
    return *consentParameters_;
}

void AppTrackingManager::requestPermission(std::function<void(bool)> completion) {
    completion_ = std::move(completion);
    if (status_ == TrackingPersmissionStatus::notDetermined &&
        systemStatus() == TrackingPersmissionStatus::notDetermined) {
        // The strong reference keeps the manager alive until the platform answers.
        auto self = shared_from_this();
        parts_.consent.requestInfoUpdate(consentParameters(), [self](std::optional<std::string>) {
            self->consentInfoDidUpdate();
        });
        return;
    }
    if (completion_) {
        parts_.runtime.mainQueue.async([completion = completion_, granted = status_ == TrackingPersmissionStatus::authorized] {
            completion(granted);
        });
    }
}

// The update's error is not passed on; the form status alone decides. Anything but available,
// unknown included, leads to the system prompt.
void AppTrackingManager::consentInfoDidUpdate() {
    if (parts_.consent.formStatus() != ConsentPlatform::FormStatus::available) {
        requestSystemPermission();
        return;
    }
    auto self = shared_from_this();
    parts_.consent.loadForm([self](std::shared_ptr<ConsentPlatform::Form> form, std::optional<std::string>) {
        self->consentFormDidLoad(form);
    });
}

// Presenting needs required consent, a loaded form and a root screen. If one is missing, the
// system prompt follows directly.
void AppTrackingManager::consentFormDidLoad(const std::shared_ptr<ConsentPlatform::Form>& form) {
    auto root = parts_.rootViewController ? parts_.rootViewController() : nullptr;
    if (parts_.consent.consentStatus() == ConsentPlatform::ConsentStatus::required && form && root) {
        auto self = shared_from_this();
        form->present(root, [self] { self->consentFormDidDismiss(); });
        return;
    }
    requestSystemPermission();
}

void AppTrackingManager::consentFormDidDismiss() {
    if (status_ != TrackingPersmissionStatus::notDetermined ||
        systemStatus() != TrackingPersmissionStatus::notDetermined) {
        refreshStatusAndFinish();
        return;
    }
    // The form may bring the system prompt up itself: watch for the user's answer.
    watched_ = 0;
    // Weak, because the manager owns the timer: a strong capture would make the two keep each
    // other alive.
    std::weak_ptr<AppTrackingManager> weak = weak_from_this();
    watch_ = parts_.runtime.clock.scheduleRepeating(std::chrono::seconds(2), [weak] {
        auto self = weak.lock();
        if (!self) return;
        // kWatchTick has to match the two-second interval above. After 150 ticks watched_ is 300,
        // which is not over the limit; tick 151 makes it 302 and ends the watch.
        self->watched_ += kWatchTick;
        if (self->watched_ > kWatchLimit || self->isTrackingDecided()) {
            self->watch_.cancel();
            self->refreshStatusAndFinish();
        }
    });
}

bool AppTrackingManager::isTrackingDecided() const {
    return status_ != TrackingPersmissionStatus::notDetermined ||
           systemStatus() != TrackingPersmissionStatus::notDetermined;
}

void AppTrackingManager::requestSystemPermission() {
    auto self = shared_from_this();
    parts_.tracking.request([self](TrackingAuthorization::Status) { self->refreshStatusAndFinish(); });
}

void AppTrackingManager::refreshStatusAndFinish() {
    status_ = systemStatus();
    if (!completion_) return;
    parts_.runtime.mainQueue.async([completion = completion_, granted = status_ == TrackingPersmissionStatus::authorized] {
        completion(granted);
    });
}

// While the requirement is undetermined the answer is false for now. A successful update posts the
// notification, which tells observers to ask again.
bool AppTrackingManager::isPrivacyEnabled() {
    switch (parts_.consent.privacyOptionsRequirement()) {
        case ConsentPlatform::PrivacyOptionsRequirement::required: return true;
        case ConsentPlatform::PrivacyOptionsRequirement::notRequired: return false;
        case ConsentPlatform::PrivacyOptionsRequirement::undetermined: break;
    }
    if (isUpdatingPrivacyOptions_) return false;
    isUpdatingPrivacyOptions_ = true;
    auto self = shared_from_this();
    parts_.consent.requestInfoUpdate(consentParameters(), [self](std::optional<std::string> error) {
        // Cleared before posting, so an observer that calls isPrivacyEnabled() can start another
        // update.
        self->isUpdatingPrivacyOptions_ = false;
        if (!error) self->parts_.runtime.notificationCenter.post(appTrackingPrivacyChangedNotification);
    });
    return false;
}

void AppTrackingManager::showManageConsentOptionsFormFrom(const std::shared_ptr<platform::ui::ViewController>& from) {
    if (isPrivacyEnabled()) parts_.consent.presentPrivacyOptionsForm(from);
}

}  // namespace qv
