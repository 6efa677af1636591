#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "ads/banner/BannerAdPartnerConfiguration.h"
#include "platform/Clock.h"
#include "session/ZRUUID.h"

namespace qv {

class AdContext;

// Walks one partner's banner waterfall for one placement at a time: picks the next entry that
// fits the placement and the account's region, skips ("sdk_ignore") an entry that cannot beat
// the price floor, asks the adapter to request the others, bounds each request by a time-out
// (the larger of its cycle time and 6 s), paces failures by the entry's cooldown and reports
// every step. It never touches a network itself; the adapter's request closure does.
// Main queue only; its timers hold it weakly.
class BannerAdConfigurationStateMachine : public std::enable_shared_from_this<BannerAdConfigurationStateMachine> {
public:
    static constexpr double kMinimumRequestTimeout = 6.0;
    static constexpr double kDefaultCooldown = 0.1;

    // Sorted into waterfall order: bid-priced entries first, then by normalised eCPM, highest
    // first, equal ones in their order. A list in which no entry has a cooldown is emptied.
    static std::shared_ptr<BannerAdConfigurationStateMachine> make(AdContext& context,
                                                                   std::vector<BannerAdPartnerConfiguration> waterfalls);

    // Begins a run for `placement`; nothing while one runs.
    void start(BannerAdPlacement placement, std::function<void()> requestClosure);
    // The request for `currentConfig` failed (also what the time-out does).
    void requestFailed();
    // Ends the run silently.
    void reset();

    bool running() const { return running_; }
    const std::optional<BannerAdPartnerConfiguration>& currentConfig() const { return currentConfig_; }
    const ZRUUID& uuid() const { return uuid_; }
    BannerAdPlacement placement() const { return placement_; }
    const std::vector<BannerAdPartnerConfiguration>& waterfalls() const { return waterfalls_; }
    BannerAdPlacement availablePlacements() const { return availablePlacements_; }
    bool isRequesting() const { return requestTimeout_.isActive(); }
    bool isCoolingDown() const { return cooldownTimer_.isActive(); }

    struct ConstructionKey {
        explicit ConstructionKey() = default;
    };
    BannerAdConfigurationStateMachine(ConstructionKey, AdContext& context,
                                      std::vector<BannerAdPartnerConfiguration> waterfalls);

private:
    bool requestNext();
    void request(const BannerAdPartnerConfiguration& entry);
    void ignore(const BannerAdPartnerConfiguration& entry);
    void startCooldown();
    void cooldownFired();
    void report(std::string_view action, const BannerAdPartnerConfiguration& entry) const;
    platform::TimerHandle scheduleOnce(double seconds, void (BannerAdConfigurationStateMachine::*step)());

    AdContext& context_;
    bool running_ = false;
    std::optional<BannerAdPartnerConfiguration> currentConfig_;
    ZRUUID uuid_ = ZRUUID::init();
    BannerAdPlacement placement_ = BannerAdPlacement::bottom;
    std::optional<std::size_t> nextConfigIndex_;
    std::function<void()> requestClosure_ = [] {};
    platform::TimerHandle cooldownTimer_;
    platform::TimerHandle requestTimeout_;
    double cooldown_ = 0;
    std::vector<BannerAdPartnerConfiguration> waterfalls_;
    BannerAdPlacement availablePlacements_;
};

}  // namespace qv
