/*
 * Loads and shows Tappx interstitials for the coordinator's waterfall. A numbered load creates an
 * SDK controller whose callbacks hand the ad to the coordinator or advance the waterfall, and
 * later report that it appeared and closed. The controller is kept in vc_ while it is of use.
 */
#include "ads/interstitial/InterstitialAdTappxAdapter.h"

#include "ads/interstitial/InterstitialAdCoordinator.h"
#include "ads/interstitial/InterstitialAdLabel.h"

namespace qv {

using platform::adsdk::InterstitialSdkAd;

void InterstitialAdTappxAdapter::load(const ITSUnitConfig& unit) {
    if (!passesLoadGate()) return;
    // Comes before createAd, whose callbacks may already answer within the call and need the unit
    // and the number.
    setCurUnit(unit);
    const auto number = beginLoad();
    std::weak_ptr<InterstitialAdTappxAdapter> self =
        std::static_pointer_cast<InterstitialAdTappxAdapter>(shared_from_this());
    InterstitialSdkAd::Callbacks callbacks;
    callbacks.loaded = [self, number](InterstitialSdkAd& object) {
        auto adapter = self.lock();
        if (!adapter || !adapter->takeAnswer(number) || !adapter->curUnit()) return;
        auto ad = std::make_shared<IntersitialAdTappx>();
        ad->unit = *adapter->curUnit();
        ad->adapter = self;
        ad->vc = object.shared_from_this();
        if (auto owner = adapter->coordinator()) owner->adDidLoad(ad);
    };
    callbacks.failed = [self, number](InterstitialSdkAd& object) {
        auto adapter = self.lock();
        // An answer whose number is not accepted ends here, so it cannot advance the waterfall a
        // second time.
        if (!adapter || !adapter->takeAnswer(number)) return;
        adapter->advanceWaterfall();
        // Moving on may have started the next load here already: only the failed controller goes.
        if (adapter->vc_.get() == &object) adapter->vc_.reset();
    };
    callbacks.appeared = [self](InterstitialSdkAd&) {
        auto adapter = self.lock();
        if (!adapter) return;
        // The label needs a unit and a window; adDidAppear runs either way.
        if (adapter->curUnit() && adapter->parts_.mainWindow) {
            InterstitialAdLabel::show(adapter->context(), "Tappx Interstitial", *adapter->curUnit(),
                                      adapter->parts_.mainWindow());
        }
        adapter->adDidAppear();
    };
    callbacks.closed = [self](InterstitialSdkAd&) {
        if (auto adapter = self.lock()) adapter->completeShow();
    };
    auto made = parts_.sdk.createAd({"load", {}}, std::move(callbacks));
    // No controller means no callback will come, so the load is ended here. It is forgotten before
    // advancing, which may begin a new load on this adapter.
    if (!made) {
        forgetLoad();
        advanceWaterfall();
        return;
    }
    // Kept while its load waits and once it loaded (within, too); not when it failed within, nor
    // when an answer within started a next load.
    if (awaitsAnswer(number) || (isLatestLoad(number) && made->isReady())) vc_ = std::move(made);
}

// Returns false without presenting for another network's ad, or for a controller that is missing
// or not ready.
bool InterstitialAdTappxAdapter::show(const InterstitialAd& ad) {
    const auto* tappx = dynamic_cast<const IntersitialAdTappx*>(&ad);
    if (!tappx || !tappx->vc || !tappx->vc->isReady()) return false;
    tappx->vc->present();
    return true;
}

}  // namespace qv
