#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "ads/banner/AdPartnerID.h"
#include "ads/banner/BannerAdHousePartnerAdapter.h"
#include "ads/banner/BannerAdPartnerConfiguration.h"
#include "ads/banner/BannerAdProtocol.h"
#include "ads/interstitial/InterstitialAdCoordinator.h"
#include "foundation/NotificationObserver.h"

namespace qv {

class AdContext;
class BannerAdViewManager;

// The hub of banner mediation: builds one adapter per partner from the configuration set (within
// the partners the service supports and the user has not switched off) and rebuilds them when
// the ad configuration changes; runs the update timer, which counts the screen time of the
// banner on show and, once it is used up or the banner expired, asks every adapter for its best
// ready banner for the holder's place, shows the one with the highest normalised eCPM and
// publishes the second highest as the price floor; follows the app's foreground state, the
// account's ad-free flag and the in-app browser; asks for middle banners when a call is
// established; writes the default US privacy string. Main queue only; holds itself weakly in
// its timer and observers.
class BannerAdCoordinator : public std::enable_shared_from_this<BannerAdCoordinator> {
public:
    // Builds the adapter of a network partner (the house adapter is built here); none for a
    // partner without one.
    using NetworkAdapterFactory = std::function<std::shared_ptr<BannerAdPartnerAdapterProtocol>(
        AdPartnerID, std::vector<BannerAdPartnerConfiguration>)>;

    struct Settings {
        // The IAB US privacy string for a user the CCPA does not apply to, and its defaults key.
        std::string usPrivacyDefaultString = "1---";
        std::string usPrivacyKey = "IABUSPrivacy_String";
    };

    static constexpr const char* kDidEnterBackgroundNotification = "UIApplicationDidEnterBackgroundNotification";
    static constexpr const char* kDidBecomeActiveNotification = "UIApplicationDidBecomeActiveNotification";
    static constexpr const char* kCallEstablishedNotification = "rtp.call.established";
    static constexpr const char* kReloadThrottleName = "ads.banner.srv.update";
    static constexpr double kReloadThrottle = 0.3;

    static std::shared_ptr<BannerAdCoordinator> make(AdContext& context, AdPartnerTables& partners,
                                                     std::shared_ptr<BannerAdViewManager> viewManager,
                                                     NetworkAdapterFactory networkAdapters, HouseAdRouting routing,
                                                     Settings settings);

    void start();
    void stop();
    void resume();
    void pause();
    void reloadAdapters();
    void showNextAd();
    void scheduleUpdateTimer(double interval);
    void timerTick();

    // The interstitial coordinator, made on first use and kept for good; it is configured each
    // time the banner adapters are (re)built and cleared when banners stop.
    std::shared_ptr<InterstitialAdCoordinator> interstitialCoordinator();
    // How the interstitial coordinator makes its network adapters (none: no network has any).
    // An interstitial coordinator made before (banners started as soon as this was made) takes
    // it too and, while banners run, rebuilds its adapters with it.
    void setInterstitialAdapters(InterstitialAdCoordinator::AdapterFactory factory);
    // Called at the end of every start; the app sets the post-call content feed up with it the
    // first time banners start in the process (the one who gives it keeps it to once).
    void setStarted(std::function<void()> started) { started_ = std::move(started); }

    bool running() const { return running_; }
    int servedAdCount() const { return servedAdCount_; }
    // The interval of the update timer, none while it is stopped.
    std::optional<double> updateInterval() const;
    // When the update timer next wakes, none while it is stopped. While a banner is on show the
    // timer keeps its period but sleeps through the ticks that could only add to the banner's
    // screen time: it wakes at the first tick at which the banner's time is up or it expired.
    std::optional<platform::Clock::TimePoint> nextUpdateTick() const;
    const std::map<AdPartnerID, std::shared_ptr<BannerAdPartnerAdapterProtocol>>& adapters() const { return adapters_; }
    const BannerAdConfigurations& configurations() const { return configurations_; }

    struct ConstructionKey {
        explicit ConstructionKey() = default;
    };
    BannerAdCoordinator(ConstructionKey, AdContext& context, AdPartnerTables& partners,
                        std::shared_ptr<BannerAdViewManager> viewManager, NetworkAdapterFactory networkAdapters,
                        HouseAdRouting routing, Settings settings);

private:
    void observe();
    void holderChanged();
    void accountChanged(bool hasRegularAds);
    void enterBackground();
    void callEstablished();
    platform::Clock::Duration updatePeriod() const;
    void cancelUpdateTimer();
    void armUpdateTimer(int64_t period);
    void updateTimerFired(uint64_t generation);
    void sleepUntilBannerIsDone(const BannerAdProtocol& banner);

    AdContext& context_;
    AdPartnerTables& partners_;
    std::weak_ptr<BannerAdViewManager> viewManager_;
    NetworkAdapterFactory networkAdapters_;
    HouseAdRouting routing_;
    Settings settings_;
    std::function<void()> started_;
    std::map<AdPartnerID, std::shared_ptr<BannerAdPartnerAdapterProtocol>> adapters_;
    BannerAdConfigurations configurations_;
    // The update timer: a repeating timer of `adUpdateInterval_` counted from
    // `adUpdateTimerOrigin_`, of which one period at a time is scheduled (`adUpdateTimer_`, the
    // `adUpdateTimerPeriod_`th), so that the ticks a banner's screen time does not need are
    // skipped without moving the period.
    platform::TimerHandle adUpdateTimer_;
    bool adUpdateTimerValid_ = false;
    double adUpdateInterval_ = 0;
    platform::Clock::TimePoint adUpdateTimerOrigin_;
    int64_t adUpdateTimerPeriod_ = 0;
    uint64_t adUpdateTimerGeneration_ = 0;
    // Set while a tick runs from the timer: the period to wake at next.
    std::optional<int64_t> nextUpdatePeriod_;
    platform::Clock::TimePoint lastTimerTick_;
    int servedAdCount_ = 0;
    bool running_ = false;
    InterstitialAdCoordinator::AdapterFactory interstitialAdapters_;
    std::shared_ptr<InterstitialAdCoordinator> interstitialCoordinator_;
    NotificationObserver observer_;
};

}  // namespace qv
