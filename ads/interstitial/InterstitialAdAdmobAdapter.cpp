/*
 * Loads AdMob interstitials for the coordinator and presents them when asked. load() numbers its
 * request, and the loaded and failed callbacks act only if takeAnswer() accepts that number. A
 * loaded ad goes to the coordinator's adDidLoad, while a failure moves the waterfall on. show()
 * only starts the presentation; its end comes back later through the closed or presentationFailed
 * callback. The callbacks hold the adapter weakly, so they do nothing once it is gone.
 */
#include "ads/interstitial/InterstitialAdAdmobAdapter.h"

#include "ads/interstitial/InterstitialAdCoordinator.h"
#include "ads/interstitial/InterstitialAdLabel.h"

namespace qv {

using platform::adsdk::InterstitialSdkAd;

void InterstitialAdAdmobAdapter::load(const ITSUnitConfig& unit) {
    if (!passesLoadGate()) return;
    if (loadInFlight()) {
        advanceWaterfall();
        return;
    }
    setCurUnit(unit);
    const auto number = beginLoad();
    std::weak_ptr<InterstitialAdAdmobAdapter> self =
        std::static_pointer_cast<InterstitialAdAdmobAdapter>(shared_from_this());
    InterstitialSdkAd::Callbacks callbacks;
    // The unit is captured by value, so the ad carries the unit it was requested for even if the
    // adapter's current unit has changed by the time the answer comes.
    callbacks.loaded = [self, unit, number](InterstitialSdkAd& object) {
        auto adapter = self.lock();
        if (!adapter || !adapter->takeAnswer(number)) return;
        adapter->req_.reset();
        auto loaded = object.shared_from_this();
        adapter->loadedAd_ = loaded;
        auto ad = std::make_shared<IntersitialAdAdmob>();
        ad->unit = unit;
        ad->adapter = self;
        ad->ad = loaded;
        if (auto owner = adapter->coordinator()) owner->adDidLoad(ad);
    };
    callbacks.failed = [self, number](InterstitialSdkAd&) {
        auto adapter = self.lock();
        if (!adapter || !adapter->takeAnswer(number)) return;
        adapter->req_.reset();
        adapter->advanceWaterfall();
    };
    callbacks.appeared = [self](InterstitialSdkAd&) {
        auto adapter = self.lock();
        if (!adapter) return;
        if (adapter->curUnit() && adapter->parts_.mainWindow) {
            InterstitialAdLabel::show(adapter->context(), "AdMob Interstitial", *adapter->curUnit(), adapter->parts_.mainWindow());
        }
        adapter->adDidAppear();
    };
    callbacks.closed = [self](InterstitialSdkAd&) {
        auto adapter = self.lock();
        if (!adapter) return;
        adapter->loadedAd_.reset();
        adapter->completeShow();
    };
    // A presentation that failed showed nothing: the show handler learns that.
    callbacks.presentationFailed = [self](InterstitialSdkAd&) {
        auto adapter = self.lock();
        if (!adapter) return;
        adapter->loadedAd_.reset();
        if (auto owner = adapter->coordinator()) owner->completeAdShowHandler(false);
    };
    auto request = parts_.sdk.createAd({"load", {{"unit", unit.unitID}}}, std::move(callbacks));
    // With no request object there is no answer to wait for, so the load is forgotten here and the
    // waterfall moves on, as the failed callback would do.
    if (!request) {
        forgetLoad();
        advanceWaterfall();
        return;
    }
    // Unless the network answered within (and maybe a next load started since).
    if (awaitsAnswer(number)) req_ = std::move(request);
}

bool InterstitialAdAdmobAdapter::show(const InterstitialAd& ad) {
    const auto* admob = dynamic_cast<const IntersitialAdAdmob*>(&ad);
    // Returning false before present() lets showNextAd complete the show handler with false at
    // once. Returning true means only that the presentation was asked for.
    if (!admob || !admob->ad || !parts_.hasRootViewController || !parts_.hasRootViewController()) return false;
    if (!admob->ad->isReady()) return false;
    admob->ad->present();
    return true;
}

}  // namespace qv
