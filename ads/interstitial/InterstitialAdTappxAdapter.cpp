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
    callbacks.loaded = [self](InterstitialSdkAd&) {
        auto adapter = self.lock();
        if (!adapter || !adapter->curUnit()) return;
        auto ad = std::make_shared<IntersitialAdTappx>();
        ad->unit = *adapter->curUnit();
        ad->adapter = self;
        ad->vc = adapter->vc_;
        if (auto owner = adapter->coordinator()) owner->adDidLoad(ad);
    };
    callbacks.failed = [self](InterstitialSdkAd&) {
        auto adapter = self.lock();
        if (!adapter || !adapter->vc_) return;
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
    vc_ = parts_.sdk.createAd({"load", {}}, std::move(callbacks));
    if (!vc_) advanceWaterfall();
}

bool InterstitialAdTappxAdapter::show(const InterstitialAd& ad) {
    const auto* tappx = dynamic_cast<const IntersitialAdTappx*>(&ad);
    if (!tappx || !tappx->vc || !tappx->vc->isReady()) return false;
    tappx->vc->present();
    return true;
}

}  // namespace qv
