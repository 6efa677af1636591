#include "ads/interstitial/InterstitialAdTappxAdapter.h"

#include "ads/interstitial/InterstitialAdCoordinator.h"
#include "ads/interstitial/InterstitialAdLabel.h"

namespace qv {

using platform::adsdk::InterstitialSdkAd;

void InterstitialAdTappxAdapter::load(const ITSUnitConfig& unit) {
    if (!passesLoadGate()) return;
    std::weak_ptr<InterstitialAdTappxAdapter> self =
        std::static_pointer_cast<InterstitialAdTappxAdapter>(shared_from_this());
    InterstitialSdkAd::Callbacks callbacks;
    // The network may answer within `createAd`, before it hands the controller back: until then
    // the controller being made counts as `vc`.
    const auto number = ++loadNumber_;
    making_ = true;
    callbacks.loaded = [self](InterstitialSdkAd& object) {
        auto adapter = self.lock();
        if (!adapter || !adapter->curUnit()) return;
        auto ad = std::make_shared<IntersitialAdTappx>();
        ad->unit = *adapter->curUnit();
        ad->adapter = self;
        ad->vc = object.shared_from_this();
        if (auto owner = adapter->coordinator()) owner->adDidLoad(ad);
    };
    callbacks.failed = [self, number](InterstitialSdkAd& object) {
        auto adapter = self.lock();
        if (!adapter) return;
        const bool current = adapter->vc_ ? adapter->vc_.get() == &object
                                          : adapter->making_ && adapter->loadNumber_ == number;
        if (!current) return;
        adapter->making_ = false;
        adapter->advanceWaterfall();
        adapter->vc_.reset();
    };
    callbacks.appeared = [self](InterstitialSdkAd&) {
        auto adapter = self.lock();
        if (!adapter) return;
        if (adapter->curUnit() && adapter->parts_.mainWindow) {
            InterstitialAdLabel::show(adapter->context(), "Tappx Interstitial", *adapter->curUnit(),
                                      adapter->parts_.mainWindow());
        }
        adapter->adDidAppear();
    };
    callbacks.closed = [self](InterstitialSdkAd&) {
        if (auto adapter = self.lock()) adapter->completeShow();
    };
    setCurUnit(unit);
    auto made = parts_.sdk.createAd({"load", {}}, std::move(callbacks));
    const bool current = making_ && loadNumber_ == number;  // not failed within, no load started since
    if (loadNumber_ == number) making_ = false;
    if (!made) {
        advanceWaterfall();
        return;
    }
    if (current) vc_ = std::move(made);
}

bool InterstitialAdTappxAdapter::show(const InterstitialAd& ad) {
    const auto* tappx = dynamic_cast<const IntersitialAdTappx*>(&ad);
    if (!tappx || !tappx->vc || !tappx->vc->isReady()) return false;
    tappx->vc->present();
    return true;
}

}  // namespace qv
