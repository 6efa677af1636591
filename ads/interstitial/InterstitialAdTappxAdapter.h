#pragma once

#include <memory>

#include "ads/interstitial/InterstitialAd.h"
#include "ads/interstitial/InterstitialAdNetworkParts.h"

namespace qv {

// A loaded Tappx interstitial: the network's interstitial controller.
struct IntersitialAdTappx : InterstitialAd {
    std::shared_ptr<platform::adsdk::InterstitialSdkAd> vc;
};

// Tappx's interstitials: the network uses the app key its banner side was set up with, so a
// load passes nothing of the unit; only the latest load's failure moves on. Main queue only.
class InterstitialAdTappxAdapter : public InterstitialAdAdapter {
public:
    InterstitialAdTappxAdapter(AdContext& context, AdPartnerTables& partners,
                               std::weak_ptr<InterstitialAdCoordinator> coordinator, InterstitialAdNetworkParts parts)
        : InterstitialAdAdapter(context, partners, std::move(coordinator)), parts_(std::move(parts)) {}

    AdPartnerID partner() const override { return AdPartnerID::tappx; }
    void load(const ITSUnitConfig& unit) override;
    bool show(const InterstitialAd& ad) override;

private:
    InterstitialAdNetworkParts parts_;
    // The latest controller that loads or loaded; a failed one is let go.
    std::shared_ptr<platform::adsdk::InterstitialSdkAd> vc_;
};

}  // namespace qv
