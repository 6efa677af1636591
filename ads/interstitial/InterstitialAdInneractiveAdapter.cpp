/*
 * Loads and presents interstitials through ad spots that are created first and fetched later.
 * load() stores the unit and the spot, then queues the fetch; the answer comes back through
 * callbacks that hold the adapter weakly. A fill is matched to the current load by comparing the
 * answering object with adSpot_, not by a load number.
 */
#include "ads/interstitial/InterstitialAdInneractiveAdapter.h"

#include "ads/AdContext.h"
#include "ads/interstitial/InterstitialAdCoordinator.h"
#include "ads/interstitial/InterstitialAdLabel.h"

namespace qv {

using platform::adsdk::InterstitialSdkAd;

void InterstitialAdInneractiveAdapter::load(const ITSUnitConfig& unit) {
    if (!passesLoadGate()) return;
    if (!fullscreenUnitController_) {
        // Noted on the first load that passes the gate; later loads of this adapter skip it.
        parts_.sdk.script.note({"controller", {{"content", "mraid,video"}}});
        fullscreenUnitController_ = true;
    }
    std::weak_ptr<InterstitialAdInneractiveAdapter> self =
        std::static_pointer_cast<InterstitialAdInneractiveAdapter>(shared_from_this());
    InterstitialSdkAd::Callbacks callbacks;
    callbacks.loaded = [self](InterstitialSdkAd& object) {
        auto adapter = self.lock();
        if (!adapter) return;
        // A spot replaced by a newer load, or one without a current unit, is not offered as an ad;
        // the waterfall moves on instead.
        if (adapter->adSpot_.get() != &object || !adapter->curUnit()) {
            adapter->advanceWaterfall();
            return;
        }
        auto ad = std::make_shared<InterstitialAdInneractive>();
        ad->unit = *adapter->curUnit();
        ad->adapter = self;
        ad->spot = adapter->adSpot_;
        if (auto owner = adapter->coordinator()) owner->adDidLoad(ad);
    };
    callbacks.failed = [self](InterstitialSdkAd&) {
        if (auto adapter = self.lock()) adapter->advanceWaterfall();
    };
    callbacks.appeared = [self](InterstitialSdkAd&) {
        auto adapter = self.lock();
        if (!adapter) return;
        if (adapter->curUnit() && adapter->parts_.mainWindow) {
            InterstitialAdLabel::show(adapter->context(), "Fyber/Inneractive Interstitial", *adapter->curUnit(),
                                      adapter->parts_.mainWindow());
        }
        adapter->adDidAppear();
    };
    callbacks.closed = [self](InterstitialSdkAd&) {
        if (auto adapter = self.lock()) adapter->completeShow();
    };
    auto spot = parts_.sdk.makeAd({"load", {{"spot", unit.unitID}, {"timeout", kRequestTimeout}}}, std::move(callbacks));
    if (!spot) {
        advanceWaterfall();
        return;
    }
    // Stored only once a spot exists, so a refused request leaves the previous unit and spot in
    // place.
    setCurUnit(unit);
    adSpot_ = spot;
    // The fetch runs on a later turn of the main queue, so its answer always finds the spot kept
    // (the task holds the spot until then; a spot replaced meanwhile is answered as no longer
    // current).
    context().runtime().mainQueue.async([self, spot] {
        // Fetches only if the adapter is still there, since nobody would take the answer
        // otherwise.
        if (self.lock()) spot->fetch();
    });
}

bool InterstitialAdInneractiveAdapter::show(const InterstitialAd& ad) {
    const auto* inneractive = dynamic_cast<const InterstitialAdInneractive*>(&ad);
    if (!inneractive || !inneractive->spot || !inneractive->spot->isReady()) return false;
    inneractive->spot->present();
    return true;
}

}  // namespace qv
