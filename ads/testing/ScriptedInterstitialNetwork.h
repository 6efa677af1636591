#pragma once

#include <memory>
#include <vector>

#include "ads/AdContext.h"
#include "ads/interstitial/InterstitialAdCoordinator.h"
#include "platform/adsdk/AdSdkScript.h"

namespace qv::testing {

// A stand-in network behind an interstitial adapter, on the shared script engine: each load
// plays the script's next step (fill hands the ad over, no fill or error moves the waterfall on,
// an expiry removes the ad). `startsLoads` false makes it refuse loads at once, as an adapter
// whose network is not set up does. `show` answers `acceptsShow`; `close` ends the shown ad.
class ScriptedInterstitialNetwork : public InterstitialAdAdapter {
public:
    ScriptedInterstitialNetwork(AdContext& context, AdPartnerTables& partners, AdPartnerID partner,
                                std::weak_ptr<InterstitialAdCoordinator> coordinator)
        : InterstitialAdAdapter(context, partners, std::move(coordinator)), partner_(partner), script(context.clock()) {}

    AdPartnerID partner() const override { return partner_; }

    void load(const ITSUnitConfig& unit) override {
        if (!startsLoads) {
            script.note({"refused", {{"unit", unit.unitID}}});
            advanceWaterfall();
            return;
        }
        std::weak_ptr<InterstitialAdAdapter> weak = weak_from_this();
        requests_.push_back(script.request(
            {"load", {{"unit", unit.unitID}}},
            {[weak, unit](const platform::adsdk::AdSdkStep& step) {
                 auto self = std::static_pointer_cast<ScriptedInterstitialNetwork>(weak.lock());
                 if (!self) return;
                 if (step.outcome != platform::adsdk::AdSdkOutcome::fill) {
                     self->advanceWaterfall();
                 } else if (auto owner = self->coordinator()) {
                     auto ad = std::make_shared<InterstitialAd>();
                     ad->unit = unit;
                     ad->adapter = weak;
                     owner->adDidLoad(ad);
                 }
             },
             [weak, unit] {
                 auto self = std::static_pointer_cast<ScriptedInterstitialNetwork>(weak.lock());
                 if (auto owner = self ? self->coordinator() : nullptr) owner->removeAd(unit);
             }}));
    }

    bool show(const InterstitialAd& ad) override {
        script.note({"show", {{"unit", ad.unit.unitID}}});
        return acceptsShow;
    }

    // The shown ad closed: the show handler learns it was shown.
    void close() {
        if (auto owner = coordinator()) owner->completeAdShowHandler(true);
    }

    bool startsLoads = true;
    bool acceptsShow = true;

private:
    AdPartnerID partner_;
    std::vector<std::shared_ptr<platform::adsdk::AdSdkScript::Request>> requests_;

public:
    platform::adsdk::AdSdkScript script;
};

}  // namespace qv::testing
