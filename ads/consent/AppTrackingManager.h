#pragma once

#include <functional>
#include <memory>
#include <optional>

#include "ads/consent/ConsentPlatform.h"
#include "platform/Runtime.h"
#include "session/VormelianState.h"

namespace qv {

enum class TrackingPersmissionStatus { authorized = 0, denied = 1, notDetermined = 2 };
std::string_view description(TrackingPersmissionStatus status);

// Asks the user, once, for what advertising needs on the device, in a fixed order: the consent
// platform's information, its form when consent is required, then the system's tracking prompt.
// It keeps the resulting status for the rest of the app, tells whether a privacy-options entry
// must be offered, and shows that form on request. Main queue only; completions always come
// later on the main queue.
class AppTrackingManager : public std::enable_shared_from_this<AppTrackingManager> {
public:
    static constexpr const char* appTrackingPrivacyChangedNotification = "att.privacy.changed.notification";
    static constexpr const char* requestDidFinishNotification = "request.att.didfinish.notification";
    static constexpr double kWatchTick = 2.0;
    static constexpr double kWatchLimit = 300.0;

    struct Parts {
        platform::Runtime& runtime;
        VormelianState& state;  // the developer setting "forceEEA"
        ConsentPlatform& consent;
        TrackingAuthorization& tracking;
        // The app's root screen, none before the window exists.
        std::function<std::shared_ptr<platform::ui::ViewController>()> rootViewController{};
    };

    static std::shared_ptr<AppTrackingManager> make(Parts parts);

    TrackingPersmissionStatus status() const { return status_; }
    void setStatus(TrackingPersmissionStatus status) { status_ = status; }
    bool isPrivacyEnabled();
    void showManageConsentOptionsFormFrom(const std::shared_ptr<platform::ui::ViewController>& from);
    // The completion gets true when tracking ended up authorised.
    void requestPermission(std::function<void(bool)> completion);

    bool isWatching() const { return watch_.isActive(); }

    struct ConstructionKey {
        explicit ConstructionKey() = default;
    };
    AppTrackingManager(ConstructionKey, Parts parts);

private:
    const ConsentPlatform::RequestParameters& consentParameters();
    void consentInfoDidUpdate();
    void consentFormDidLoad(const std::shared_ptr<ConsentPlatform::Form>& form);
    void consentFormDidDismiss();
    void requestSystemPermission();
    void refreshStatusAndFinish();
    bool isTrackingDecided() const;
    TrackingPersmissionStatus systemStatus() const;

    Parts parts_;
    TrackingPersmissionStatus status_ = TrackingPersmissionStatus::notDetermined;
    bool isUpdatingPrivacyOptions_ = false;
    std::function<void(bool)> completion_;
    std::optional<ConsentPlatform::RequestParameters> consentParameters_;
    platform::TimerHandle watch_;
    double watched_ = 0;
};

}  // namespace qv
