#pragma once

#include <memory>

#include "ads/interstitial/InterstitialAd.h"
#include "ads/interstitial/InterstitialAdNetworkParts.h"

namespace qv {

// A loaded DT Exchange interstitial: the ad spot that fetched it.
struct InterstitialAdInneractive : InterstitialAd {
    std::shared_ptr<platform::adsdk::InterstitialSdkAd> spot;
};

// DT Exchange's interstitials: each load builds a request for the unit's spot (5-second
// time-out) with the adapter's one full-screen unit controller and fetches it; an expiry is
// left alone. Main queue only.
class InterstitialAdInneractiveAdapter : public InterstitialAdAdapter {
public:
    static constexpr const char* kRequestTimeout = "5";

    InterstitialAdInneractiveAdapter(AdContext& context, AdPartnerTables& partners,
                                     std::weak_ptr<InterstitialAdCoordinator> coordinator,
                                     InterstitialAdNetworkParts parts)
        : InterstitialAdAdapter(context, partners, std::move(coordinator)), parts_(std::move(parts)) {}

    AdPartnerID partner() const override { return AdPartnerID::inneractive; }
    void load(const ITSUnitConfig& unit) override;
    bool show(const InterstitialAd& ad) override;

private:
    InterstitialAdNetworkParts parts_;
    // The full-screen unit controller and its two content controllers, built once.
    bool fullscreenUnitController_ = false;
    std::shared_ptr<platform::adsdk::InterstitialSdkAd> adSpot_;
};

}  // namespace qv
