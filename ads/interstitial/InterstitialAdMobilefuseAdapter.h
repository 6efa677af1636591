#pragma once

#include <memory>

#include "ads/interstitial/InterstitialAd.h"
#include "ads/interstitial/InterstitialAdNetworkParts.h"

namespace qv {

// A loaded MobileFuse interstitial.
struct IntersitialAdMobilefuse : InterstitialAd {
    std::shared_ptr<platform::adsdk::InterstitialSdkAd> ad;
};

// MobileFuse's interstitials: one load at a time; a call or a tapped notice destroys the ad on
// screen. The show handler is completed exactly once per shown ad: when it closes, when an
// interruption destroys it, or when the adapter goes, so a caller waiting on it never waits for
// good. Main queue only.
class InterstitialAdMobilefuseAdapter : public InterstitialAdAdapter {
public:
    InterstitialAdMobilefuseAdapter(AdContext& context, AdPartnerTables& partners,
                                    std::weak_ptr<InterstitialAdCoordinator> coordinator,
                                    InterstitialAdNetworkParts parts)
        : InterstitialAdAdapter(context, partners, std::move(coordinator)), parts_(std::move(parts)) {}
    ~InterstitialAdMobilefuseAdapter() override { finishShow(); }

    AdPartnerID partner() const override { return AdPartnerID::mobilefuse; }
    bool observesInterruptions() const override { return true; }
    void load(const ITSUnitConfig& unit) override;
    bool show(const InterstitialAd& ad) override;
    void handleInterruption() override;

private:
    void finishShow();

    InterstitialAdNetworkParts parts_;
    // The load in flight: its object once the network handed it back.
    std::shared_ptr<platform::adsdk::InterstitialSdkAd> curAd_;
    // The ad on screen, held as the screen holds its view until it closes or is destroyed.
    std::shared_ptr<platform::adsdk::InterstitialSdkAd> shownAd_;
    bool showOutstanding_ = false;
};

}  // namespace qv
