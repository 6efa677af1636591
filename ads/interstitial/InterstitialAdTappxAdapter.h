#pragma once

#include <cstdint>
#include <memory>

#include "ads/interstitial/InterstitialAd.h"
#include "ads/interstitial/InterstitialAdNetworkParts.h"

namespace qv {

// A loaded Tappx interstitial: the network's interstitial controller.
struct IntersitialAdTappx : InterstitialAd {
    std::shared_ptr<platform::adsdk::InterstitialSdkAd> vc;
};

// Tappx's interstitials: the network uses the app key its banner side was set up with, so a
// load passes nothing of the unit; a failure moves on only while a load is held. Main queue only.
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
    std::shared_ptr<platform::adsdk::InterstitialSdkAd> vc_;
    // Numbers each load; `making_` while the latest one's controller is being made.
    uint64_t loadNumber_ = 0;
    bool making_ = false;
};

}  // namespace qv
