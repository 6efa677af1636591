#pragma once

#include <memory>

#include "ads/interstitial/InterstitialAd.h"
#include "ads/interstitial/InterstitialAdNetworkParts.h"

namespace qv {

// A loaded AdMob interstitial.
struct IntersitialAdAdmob : InterstitialAd {
    std::shared_ptr<platform::adsdk::InterstitialSdkAd> ad;
};

// AdMob's interstitials: one request at a time (a second load while one is in flight skips its
// unit); the ad handed over carries the unit of its own request. A presentation the network
// refuses ends the show as not shown. Main queue only.
class InterstitialAdAdmobAdapter : public InterstitialAdAdapter {
public:
    InterstitialAdAdmobAdapter(AdContext& context, AdPartnerTables& partners,
                               std::weak_ptr<InterstitialAdCoordinator> coordinator, InterstitialAdNetworkParts parts)
        : InterstitialAdAdapter(context, partners, std::move(coordinator)), parts_(std::move(parts)) {}

    AdPartnerID partner() const override { return AdPartnerID::admob; }
    void load(const ITSUnitConfig& unit) override;
    bool show(const InterstitialAd& ad) override;

private:
    InterstitialAdNetworkParts parts_;
    // The request in flight, once the network handed it back.
    std::shared_ptr<platform::adsdk::InterstitialSdkAd> req_;
    std::shared_ptr<platform::adsdk::InterstitialSdkAd> loadedAd_;
};

}  // namespace qv
