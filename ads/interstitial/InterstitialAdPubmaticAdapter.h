#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "ads/interstitial/InterstitialAd.h"
#include "ads/interstitial/InterstitialAdNetworkParts.h"

namespace qv {

// A loaded PubMatic OpenWrap interstitial.
struct InterstitialAdPubmatic : InterstitialAd {
    std::shared_ptr<platform::adsdk::InterstitialSdkAd> ad;
};

// PubMatic OpenWrap's interstitials. The app's publisher and profile ids at the network are
// deployment settings handed in, never built into the code; without them every unit is
// skipped. An expiry drops the ready ads of the current unit. Main queue only.
class InterstitialAdPubmaticAdapter : public InterstitialAdAdapter {
public:
    struct Account {
        std::string publisherID;
        std::optional<int64_t> profileID;
    };

    InterstitialAdPubmaticAdapter(AdContext& context, AdPartnerTables& partners,
                                  std::weak_ptr<InterstitialAdCoordinator> coordinator,
                                  InterstitialAdNetworkParts parts, Account account)
        : InterstitialAdAdapter(context, partners, std::move(coordinator)),
          parts_(std::move(parts)),
          account_(std::move(account)) {}

    AdPartnerID partner() const override { return AdPartnerID::pubmatic; }
    void load(const ITSUnitConfig& unit) override;
    bool show(const InterstitialAd& ad) override;

private:
    InterstitialAdNetworkParts parts_;
    Account account_;
    // The latest load's object, kept until the next load replaces it.
    std::shared_ptr<platform::adsdk::InterstitialSdkAd> curAd_;
};

}  // namespace qv
