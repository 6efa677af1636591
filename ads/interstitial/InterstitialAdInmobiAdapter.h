#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>

#include "ads/interstitial/InterstitialAd.h"
#include "ads/interstitial/InterstitialAdNetworkParts.h"

namespace qv {

// A loaded InMobi interstitial.
struct InterstitialAdInmobi : InterstitialAd {
    std::shared_ptr<platform::adsdk::InterstitialSdkAd> ad;
};

// InMobi's interstitials: the unit id is the network's numeric placement (a unit whose id is not
// a decimal 64-bit integer is skipped); a call or a tapped notice forgets the load in flight.
// Main queue only.
class InterstitialAdInmobiAdapter : public InterstitialAdAdapter {
public:
    InterstitialAdInmobiAdapter(AdContext& context, AdPartnerTables& partners,
                                std::weak_ptr<InterstitialAdCoordinator> coordinator, InterstitialAdNetworkParts parts)
        : InterstitialAdAdapter(context, partners, std::move(coordinator)), parts_(std::move(parts)) {}

    AdPartnerID partner() const override { return AdPartnerID::inmobi; }
    bool observesInterruptions() const override { return true; }
    void load(const ITSUnitConfig& unit) override;
    bool show(const InterstitialAd& ad) override;
    void handleInterruption() override;

    // An optional sign and decimal digits only, within 64 bits.
    static std::optional<int64_t> placementID(std::string_view unitID);

private:
    InterstitialAdNetworkParts parts_;
    // The latest load's object, kept until the next load replaces it.
    std::shared_ptr<platform::adsdk::InterstitialSdkAd> curAd_;
};

}  // namespace qv
