#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ads/native/NativeAdBasePartnerAdapter.h"
#include "ads/native/NativeAdCoordinatorConfiguration.h"
#include "ads/native/NativeAdViewController.h"
#include "foundation/NotificationObserver.h"
#include "platform/Clock.h"

namespace qv {

class AdContext;

// Runs the native ad slot of the main screen: builds one adapter per usable entry of the native
// configuration and, once a second while it runs, rotates the slot to the best ready ad of all
// adapters (highest normalised eCPM, ties to the earlier adapter) when the current one has been up
// for its impression time. It runs only while the host shows its view and native ads are allowed
// (the profile's "hn", the app active, no full-screen ad page open): the host's pause and the
// allowance are kept apart, so the app becoming active never restarts a slot the host removed.
// The host places and removes the view; the coordinator never does. Main queue only; its timer
// and observers hold it weakly.
class NativeAdCoordinator : public NativeAdViewControllerDelegate,
                            public std::enable_shared_from_this<NativeAdCoordinator> {
public:
    // Builds the adapter of a network entry (the house adapter is built here); none for a
    // partner without one or an entry without a usable unit.
    using NetworkAdapterFactory = std::function<std::shared_ptr<NativeAdBasePartnerAdapter>(
        AdContext&, AdPartnerTables&, std::weak_ptr<NativeAdCoordinator>, const NativeAdAdapterConfiguration&)>;

    static constexpr double kUpdateInterval = 1.0;
    static constexpr double kFadeInDuration = 0.3;
    static constexpr const char* kDidEnterBackgroundNotification = "UIApplicationDidEnterBackgroundNotification";
    static constexpr const char* kDidBecomeActiveNotification = "UIApplicationDidBecomeActiveNotification";
    static constexpr int64_t kConfigurationModule = 6;

    // None when the text gives no configuration or the configuration no adapter.
    static std::shared_ptr<NativeAdCoordinator> make(AdContext& context, AdPartnerTables& partners,
                                                     std::string_view configJSON,
                                                     std::function<void()> viewUpdateHandler = {},
                                                     NetworkAdapterFactory networkAdapters = {});
    ~NativeAdCoordinator() override;

    // The slot's view controller, made and loaded on first use, its view hidden until the
    // first ad is shown.
    const std::shared_ptr<NativeAdViewController>& viewController();

    // The host's wish: true after it removed the view, false after it placed it; follow each
    // change with `updateRunningState`. The coordinator starts paused, before its view is placed.
    bool paused() const { return hostPaused_ || !allowed_; }
    void setHostPaused(bool paused) { hostPaused_ = paused; }
    void updateRunningState();
    // Recomputes the allowance from the profile, the app state and full-screen pages.
    void recomputePaused();

    // NativeAdViewControllerDelegate.
    void setPaused(bool paused) override;
    void nativeAdViewDidUpdate() override;

    void start();
    void stop();
    void tick();
    void show(const std::shared_ptr<NativeAdProtocol>& ad);
    void updateInfoLabel();
    // The info line text for the current ad: "<vendor> 0.25 3:7 12/30"; none without one.
    std::optional<std::string> infoLine() const;

    bool running() const { return running_; }
    bool showingFullscreenAd() const { return showingFullscreenAd_; }
    const std::string& mediatorPrefix() const { return mediatorPrefix_; }
    const std::shared_ptr<NativeAdProtocol>& currentAd() const { return currentAd_; }
    int shownAdsCount() const { return shownAdsCount_; }
    double curImpressionTime() const { return curImpressionTime_; }
    const std::vector<std::shared_ptr<NativeAdBasePartnerAdapter>>& adapters() const { return adapters_; }
    const NativeAdCoordinatorConfiguration& config() const { return config_; }

    struct ConstructionKey {
        explicit ConstructionKey() = default;
    };
    NativeAdCoordinator(ConstructionKey, AdContext& context, AdPartnerTables& partners,
                        NativeAdCoordinatorConfiguration config, std::function<void()> viewUpdateHandler);

private:
    bool runningAllowed() const;
    std::vector<std::shared_ptr<NativeAdProtocol>> collectReadyAds();
    void makeAdapters(const NetworkAdapterFactory& networkAdapters);
    void observe();

    AdContext& context_;
    AdPartnerTables& partners_;
    bool hostPaused_ = true;
    bool allowed_ = true;
    bool showingFullscreenAd_ = false;
    std::string mediatorPrefix_;
    std::shared_ptr<NativeAdProtocol> currentAd_;
    std::shared_ptr<NativeAdViewController> viewController_;
    std::function<void()> viewUpdateHandler_;
    bool running_ = false;
    std::vector<std::shared_ptr<NativeAdBasePartnerAdapter>> adapters_;
    int shownAdsCount_ = 0;
    double curImpressionTime_ = 0;
    platform::Clock::TimerHandle updateTimer_;
    NotificationObserver observer_;
    NativeAdCoordinatorConfiguration config_;
    // The developer setting "adLabels" is "ON", as read once per launch.
    bool showsInfoLine_ = false;
};

}  // namespace qv
