#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ads/interstitial/InterstitialAd.h"
#include "ads/interstitial/InterstitialAdConfig.h"
#include "foundation/NotificationObserver.h"

namespace qv {

class AdContext;

// The one place that knows the service's interstitial configuration: keeps one adapter per
// network, loads through the enabled units by price (a waterfall), keeps the loaded ads oldest
// first and shows them when chat exits reach the configured count or an on-demand caller (the
// free number burn) asks, reporting each step under the placement "chat_interstitial". Main queue
// only; holds itself weakly in its observers and the load watch.
class InterstitialAdCoordinator : public std::enable_shared_from_this<InterstitialAdCoordinator> {
public:
    using Completion = std::function<void(bool)>;
    // Builds the interstitial adapter of a network partner, or none.
    using AdapterFactory = std::function<std::shared_ptr<InterstitialAdAdapter>(
        AdPartnerID, std::weak_ptr<InterstitialAdCoordinator>)>;
    // Sends an analytics event (to the analytics SDK only).
    using Analytics = std::function<void(std::string_view event)>;

    struct EventConfig {
        TriggerEvent event;
        int64_t currentCounter = 0;
    };

    static constexpr const char* kEventFiredNotification = "its.event.did.fired";
    static constexpr const char* kChatExitCounterKey = "chat_exit_counter";
    static constexpr const char* kPlacement = "chat_interstitial";
    static constexpr const char* adLoadWatchdogTimerName = "its.adload.watchdog.timer";
    static constexpr double kAdLoadWatchdogInterval = 10.0;
    static constexpr int64_t kConfigurationModule = 4;

    // The app's event logger, to the analytics SDK only.
    static Analytics defaultAnalytics();
    // `analytics` empty: the app's event logger.
    static std::shared_ptr<InterstitialAdCoordinator> make(AdContext& context, AdPartnerTables& partners,
                                                           AdapterFactory adapters, Analytics analytics = {});

    // Posts "its.event.did.fired" with `name` as its object (the conversation screen fires
    // "chat_exit" when it is left).
    static void fireEventWithName(platform::NotificationCenter& center, std::string_view name);

    void reloadConfiguration();
    // The maker of the network adapters from the next configuration reload on.
    void setAdapterFactory(AdapterFactory adapters) { adapterFactory_ = std::move(adapters); }
    // Drops the configuration, the adapters and the ready ads (the banner side stopped); the
    // handlers stay.
    void clear();
    void onChatExit();
    void loadNextAdUnit();
    void adDidLoad(std::shared_ptr<InterstitialAd> ad);
    void removeAd(const ITSUnitConfig& unit);
    void showNextAd();
    void adLoadWatchdogFired();
    // Starts the load watch for an on-demand load (a running one is replaced).
    void beginAdLoadWatchdog();

    std::shared_ptr<InterstitialAdAdapter> makeAdapter(AdPartnerID partner);
    std::shared_ptr<InterstitialAdAdapter> adapter(const ITSUnitConfig& unit) const;

    const std::vector<std::shared_ptr<InterstitialAd>>& availableAds() const { return availableAds_; }
    const std::vector<std::shared_ptr<InterstitialAdAdapter>>& adapters() const { return adapters_; }
    const std::vector<EventConfig>& events() const { return events_; }
    const std::vector<ITSUnitConfig>& adUnits() const { return adUnits_; }
    std::size_t curAdUnitIndex() const { return curAdUnitIndex_; }
    void setCurAdUnitIndex(std::size_t index) { curAdUnitIndex_ = index; }

    // Set by an on-demand caller; completed at most once.
    bool hasAdLoadHandler() const { return static_cast<bool>(adLoadHandler_); }
    void setAdLoadHandler(Completion handler) { adLoadHandler_ = std::move(handler); }
    bool hasAdShowHandler() const { return static_cast<bool>(adShowHandler_); }
    void setAdShowHandler(Completion handler) { adShowHandler_ = std::move(handler); }
    // Completes the show handler, when one is set, with `shown` and clears it first.
    void completeAdShowHandler(bool shown);

    // The context, for the adapters: reports and the label toast read it.
    AdContext& context() const { return context_; }
    void sendReport(std::string_view action, const ITSUnitConfig& unit) const;
    void trackEvent(std::string_view event) const { analytics_(event); }

    struct ConstructionKey {
        explicit ConstructionKey() = default;
    };
    InterstitialAdCoordinator(ConstructionKey, AdContext& context, AdPartnerTables& partners, AdapterFactory adapters,
                              Analytics analytics);

private:
    void observe();
    void completeAdLoadHandler(bool loaded);

    AdContext& context_;
    AdPartnerTables& partners_;
    AdapterFactory adapterFactory_;
    Analytics analytics_;
    NotificationObserver observer_;
    std::vector<std::shared_ptr<InterstitialAd>> availableAds_;
    std::vector<std::shared_ptr<InterstitialAdAdapter>> adapters_;
    std::vector<EventConfig> events_;
    std::vector<ITSUnitConfig> adUnits_;
    std::size_t curAdUnitIndex_ = 0;
    Completion adLoadHandler_;
    Completion adShowHandler_;
};

}  // namespace qv
