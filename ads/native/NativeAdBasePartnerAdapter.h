#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ads/native/NativeAdCoordinatorConfiguration.h"
#include "ads/native/NativeAdProtocol.h"
#include "ads/reporting/NativeAdEventTracker.h"
#include "platform/Clock.h"

namespace qv {

class AdContext;
class NativeAdCoordinator;

// Whether the device is a tablet, for choosing units.
bool isPadDevice(const AdContext& context);

// What every native partner adapter shares: the one unit it serves, its queue of ready ads
// (oldest first), one load at a time, a load watch that ends a load that never answers, the
// periodic expiry check, the served count and the report sender. A subclass starts one load
// with its network in `requestAd` and ends it with `adLoaded` or `loadFailed`, naming the load
// it was given. Main queue only; holds the coordinator weakly, its timers hold it weakly.
class NativeAdBasePartnerAdapter : public std::enable_shared_from_this<NativeAdBasePartnerAdapter> {
public:
    // A load that has not answered after the larger of the unit's cycle time and this many
    // seconds is ended as failed; its late answer is ignored.
    static constexpr double kMinimumLoadTimeout = 6.0;

    struct Setup {
        AdContext& context;
        AdPartnerTables& partners;
        std::weak_ptr<NativeAdCoordinator> coordinator;
        NativeAdAdapterConfiguration config;
        NativeAdUnitConfiguration unit;
    };

    // The adapter of type T for one configuration entry, or none when the entry has no unit
    // this device may use. T's public constructor takes the setup first.
    template <typename T, typename... Args>
    static std::shared_ptr<T> make(AdContext& context, AdPartnerTables& partners,
                                   std::weak_ptr<NativeAdCoordinator> coordinator,
                                   const NativeAdAdapterConfiguration& config, Args&&... args);

    virtual ~NativeAdBasePartnerAdapter();
    NativeAdBasePartnerAdapter(const NativeAdBasePartnerAdapter&) = delete;
    NativeAdBasePartnerAdapter& operator=(const NativeAdBasePartnerAdapter&) = delete;

    virtual AdPartnerID partnerID() const = 0;

    void start();
    void stop();
    // Asks for one more ad when the partner's network is ready, no load is under way and no ad
    // is ready.
    void requestIfNeeded();
    // The coordinator put `ad` on screen.
    void adShown(const NativeAdProtocol& ad);
    void removeExpiredAds();

    // Ends load `load` with its ad (none: no usable ad came of it). A load that was already
    // ended (failed, timed out) is ignored.
    void adLoaded(uint64_t load, std::shared_ptr<NativeAdProtocol> ad);
    // Ends load `load` as failed; nothing is reported.
    void loadFailed(uint64_t load);
    // Ends whatever load is under way (a network notice that concerns no load in particular).
    void endPendingLoad() { loadFailed(currentLoad_); }

    NativeAdEventTracker& tracker();
    // The coordinator's mediator prefix, the entry's log prefix and the unit's vendor tag.
    std::string vendorString() const;

    const NativeAdUnitConfiguration& currentAdUnit() const { return currentAdUnit_; }
    const NativeAdAdapterConfiguration& config() const { return config_; }
    const std::vector<std::shared_ptr<NativeAdProtocol>>& readyAds() const { return readyAds_; }
    bool running() const { return running_; }
    bool requestPending() const { return requestPending_; }
    int servedAdCount() const { return servedAdCount_; }
    std::shared_ptr<NativeAdCoordinator> coordinator() const { return coordinator_.lock(); }
    AdContext& context() const { return context_; }

protected:
    explicit NativeAdBasePartnerAdapter(Setup setup);

    // Starts one load with the network for `currentAdUnit()`, to be ended with `adLoaded` or
    // `loadFailed` under the number `load`; false when none could be started.
    virtual bool requestAd(uint64_t load) = 0;
    // The ad's expiry for one that waits `interval` seconds.
    platform::Clock::TimePoint expiryAfter(double interval) const;

private:
    void endLoad();

    AdContext& context_;
    AdPartnerTables& partners_;
    std::weak_ptr<NativeAdCoordinator> coordinator_;
    NativeAdAdapterConfiguration config_;
    NativeAdUnitConfiguration currentAdUnit_;
    std::vector<std::shared_ptr<NativeAdProtocol>> readyAds_;
    bool running_ = false;
    bool requestPending_ = false;
    uint64_t currentLoad_ = 0;
    int servedAdCount_ = 0;
    platform::Clock::TimerHandle expirationCheckTimer_;
    platform::Clock::TimerHandle loadWatch_;
    std::unique_ptr<NativeAdEventTracker> tracker_;
};

template <typename T, typename... Args>
std::shared_ptr<T> NativeAdBasePartnerAdapter::make(AdContext& context, AdPartnerTables& partners,
                                                    std::weak_ptr<NativeAdCoordinator> coordinator,
                                                    const NativeAdAdapterConfiguration& config, Args&&... args) {
    auto unit = config.selectUnit(isPadDevice(context));
    if (!unit) return nullptr;
    return std::make_shared<T>(Setup{context, partners, std::move(coordinator), config, std::move(*unit)},
                               std::forward<Args>(args)...);
}

}  // namespace qv
