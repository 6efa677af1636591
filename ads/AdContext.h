#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "foundation/ApplicationState.h"
#include "foundation/NamedTimers.h"
#include "platform/Runtime.h"
#include "session/CUtilDeviceProfile.h"
#include "session/ServerSettings.h"
#include "session/VormelianState.h"
#include "session/XmppVCardInfo.h"
#include "session/ZRUUID.h"

namespace qv {

class BannerAdStanzaHandler;
class NativeAdStanzaHandler;
class BannerAdViewManager;

// What the ad subsystem is built from: the runtime, the service configuration, the preferences,
// the device, the app state and the account's profile, and the slots that tie its parts together
// (the ad world's report writers, the banner view manager). The app has one, made with the ad
// world; a test makes its own. Main queue only. Holds the writers and the manager weakly.
class AdContext {
public:
    struct Parts {
        platform::Runtime& runtime;
        ServerSettings& serverSettings;
        VormelianState& state;
        ApplicationState& applicationState;
        CUtilDeviceProfile& device;
        NamedTimers& timers;
        // The signed-in profile; none before the first one arrived.
        std::function<std::shared_ptr<const XmppVCardInfo>()> currentProfile{};
        // Whether the account's region lies within one of the listed regions (raw region texts).
        // Empty: every region passes.
        std::function<bool(const std::vector<std::string>&)> regionWithin{};
        // Whether the user allows tracking now (the tracking permission); asked at every use.
        // Empty: the device's advertising-tracking flag.
        std::function<bool()> trackingAllowed{};
        // Whether the network is reachable now. Empty: reachable.
        std::function<bool()> isReachable{};
        // The web view's user agent text, when known.
        std::function<std::optional<std::string>()> userAgent{};
        // The app's standard defaults, which the ad network libraries read (US privacy string).
        platform::UserDefaults* standardDefaults = nullptr;
    };

    explicit AdContext(Parts parts) : parts_(std::move(parts)) {}
    AdContext(const AdContext&) = delete;
    AdContext& operator=(const AdContext&) = delete;

    platform::Runtime& runtime() const { return parts_.runtime; }
    platform::Clock& clock() const { return parts_.runtime.clock; }
    ServerSettings& serverSettings() const { return parts_.serverSettings; }
    VormelianState& state() const { return parts_.state; }
    ApplicationState& applicationState() const { return parts_.applicationState; }
    CUtilDeviceProfile& device() const { return parts_.device; }
    NamedTimers& timers() const { return parts_.timers; }
    platform::UserDefaults* standardDefaults() const { return parts_.standardDefaults; }

    std::shared_ptr<const XmppVCardInfo> currentProfile() const {
        return parts_.currentProfile ? parts_.currentProfile() : nullptr;
    }
    // True unless a profile exists that says no banner and interstitial ads.
    bool regularAdsAllowed() const {
        const auto profile = currentProfile();
        return !profile || profile->hasRegularAds();
    }
    bool regionWithin(const std::vector<std::string>& regions) const {
        return !parts_.regionWithin || parts_.regionWithin(regions);
    }
    bool trackingAllowed() const {
        return parts_.trackingAllowed ? parts_.trackingAllowed() : parts_.device.isAdvertisingTrackingEnabled();
    }
    bool isReachable() const { return !parts_.isReachable || parts_.isReachable(); }
    std::optional<std::string> userAgent() const { return parts_.userAgent ? parts_.userAgent() : std::nullopt; }
    bool isActive() const { return parts_.applicationState.isActive(); }
    // A developer setting has the value "ON".
    bool secretSettingIsOn(std::string_view key) const {
        const auto& settings = parts_.state.secretSettings();
        const auto found = settings.find(key);
        return found != settings.end() && found->second == "ON";
    }
    // The developer ad labels ("adLabels" at "ON"): read on first use and kept for the launch, so
    // switching them on later shows nothing until the app starts again.
    bool adLabelsOn() const {
        if (!adLabelsOn_) adLabelsOn_ = secretSettingIsOn("adLabels");
        return *adLabelsOn_;
    }

    // The ad world's writers, once it is set up; none before.
    std::shared_ptr<BannerAdStanzaHandler> bannerHandler() const { return bannerHandler_.lock(); }
    std::shared_ptr<NativeAdStanzaHandler> nativeHandler() const { return nativeHandler_.lock(); }
    void setHandlers(std::weak_ptr<BannerAdStanzaHandler> banner, std::weak_ptr<NativeAdStanzaHandler> native) {
        bannerHandler_ = std::move(banner);
        nativeHandler_ = std::move(native);
    }
    std::shared_ptr<BannerAdViewManager> viewManager() const { return viewManager_.lock(); }
    // The view manager, and how it tells the placement of the screen holding the banner (the
    // views live above this library, so it answers for them; none: no holder).
    void setViewManager(std::weak_ptr<BannerAdViewManager> manager,
                        std::function<std::optional<int64_t>()> holderPlacement = {}) {
        viewManager_ = std::move(manager);
        holderPlacement_ = std::move(holderPlacement);
    }

    // The placement of the screen holding the banner now; 3 (bottom) without one.
    int64_t holderPlacement() const;

    // One banner report through the ad world's banner writer; dropped without one.
    void sendBannerReport(std::string_view action, const ZRUUID& requestID, std::string_view vendor,
                          int64_t placement, double cycleTime, float normalizedECPM, double expiration) const;

private:
    Parts parts_;
    std::weak_ptr<BannerAdStanzaHandler> bannerHandler_;
    std::weak_ptr<NativeAdStanzaHandler> nativeHandler_;
    std::weak_ptr<BannerAdViewManager> viewManager_;
    std::function<std::optional<int64_t>()> holderPlacement_;
    mutable std::optional<bool> adLabelsOn_;
};

}  // namespace qv
