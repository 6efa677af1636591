#pragma once

#include <memory>

#include "ads/banner/AdPartnerID.h"
#include "ads/interstitial/InterstitialAdConfig.h"

namespace qv {

class InterstitialAdAdapter;
class InterstitialAdCoordinator;

// A loaded interstitial of one unit, ready to show. Holds its adapter weakly: an ad whose
// adapter went can no longer be shown.
struct InterstitialAd {
    ITSUnitConfig unit;
    std::weak_ptr<InterstitialAdAdapter> adapter;
};

// What the coordinator needs of one network's interstitials. `load` either hands a loaded ad
// back through `InterstitialAdCoordinator::adDidLoad`, or, when the load cannot start or fails,
// moves the waterfall on by one unit (`advanceWaterfall`). `show` says whether the ad is being
// shown; once it closes, the adapter completes the coordinator's show handler. Main queue only;
// holds the coordinator weakly.
class InterstitialAdAdapter : public std::enable_shared_from_this<InterstitialAdAdapter> {
public:
    explicit InterstitialAdAdapter(std::weak_ptr<InterstitialAdCoordinator> coordinator)
        : coordinator_(std::move(coordinator)) {}
    virtual ~InterstitialAdAdapter() = default;
    InterstitialAdAdapter(const InterstitialAdAdapter&) = delete;
    InterstitialAdAdapter& operator=(const InterstitialAdAdapter&) = delete;

    virtual AdPartnerID partner() const = 0;
    virtual void load(const ITSUnitConfig& unit) = 0;
    virtual bool show(const InterstitialAd& ad) = 0;

protected:
    std::shared_ptr<InterstitialAdCoordinator> coordinator() const { return coordinator_.lock(); }
    // The load of the current unit did not start or failed: try the next unit.
    void advanceWaterfall();

private:
    std::weak_ptr<InterstitialAdCoordinator> coordinator_;
};

}  // namespace qv
