/*
 * Loads one MobileFuse interstitial at a time and tracks the one on screen. A load goes from
 * curAd_ to the ad handed to the coordinator, and show() then keeps that ad's object in shownAd_.
 * A close, an interruption and the destructor all end in finishShow(), where showOutstanding_ lets
 * just the first of them complete the show.
 */
#include "ads/interstitial/InterstitialAdMobilefuseAdapter.h"

#include "ads/interstitial/InterstitialAdCoordinator.h"
#include "ads/interstitial/InterstitialAdLabel.h"

namespace qv {

using platform::adsdk::InterstitialSdkAd;

void InterstitialAdMobilefuseAdapter::load(const ITSUnitConfig& unit) {
    if (!passesLoadGate()) return;
    // A second unit arriving during a load is passed over, so the load in flight keeps its unit
    // and its number.
    if (loadInFlight()) {
        advanceWaterfall();
        return;
    }
    setCurUnit(unit);
    const auto number = beginLoad();
    std::weak_ptr<InterstitialAdMobilefuseAdapter> self =
        std::static_pointer_cast<InterstitialAdMobilefuseAdapter>(shared_from_this());
    InterstitialSdkAd::Callbacks callbacks;
    callbacks.loaded = [self, number](InterstitialSdkAd& object) {
        auto adapter = self.lock();
        if (!adapter || !adapter->takeAnswer(number)) return;
        // Takes its own reference before curAd_ is cleared, as that may be the last one holding
        // the object.
        auto loaded = object.shared_from_this();
        adapter->curAd_.reset();
        if (!adapter->curUnit()) return;
        auto ad = std::make_shared<IntersitialAdMobilefuse>();
        ad->unit = *adapter->curUnit();
        ad->adapter = self;
        ad->ad = std::move(loaded);
        if (auto owner = adapter->coordinator()) owner->adDidLoad(ad);
    };
    callbacks.failed = [self, number](InterstitialSdkAd&) {
        auto adapter = self.lock();
        if (!adapter || !adapter->takeAnswer(number)) return;
        adapter->curAd_.reset();
        if (adapter->curUnit()) adapter->advanceWaterfall();
    };
    callbacks.expired = [self](InterstitialSdkAd&) {
        // Takes the expired ad off the coordinator's list by the adapter's current unit.
        auto adapter = self.lock();
        auto owner = adapter ? adapter->coordinator() : nullptr;
        if (owner && adapter->curUnit()) owner->removeAd(*adapter->curUnit());
    };
    callbacks.appeared = [self](InterstitialSdkAd& object) {
        auto adapter = self.lock();
        if (!adapter) return;
        // MobileFuse's ad is a view of its own: the label goes inside it and leaves with it.
        if (adapter->curUnit()) {
            InterstitialAdLabel::show(adapter->context(), "MobileFuse Interstitial", *adapter->curUnit(), object.view());
        }
        adapter->adDidAppear();
    };
    callbacks.closed = [self](InterstitialSdkAd&) {
        auto adapter = self.lock();
        if (!adapter) return;
        adapter->shownAd_.reset();
        adapter->finishShow();
    };
    auto made = parts_.sdk.createAd({"load", {{"placement", unit.unitID}}}, std::move(callbacks));
    if (!made) {
        forgetLoad();
        advanceWaterfall();
        return;
    }
    // Unless the network answered within (and maybe a next load started since).
    if (awaitsAnswer(number)) curAd_ = std::move(made);
}

bool InterstitialAdMobilefuseAdapter::show(const InterstitialAd& ad) {
    const auto* mobilefuse = dynamic_cast<const IntersitialAdMobilefuse*>(&ad);
    if (!mobilefuse || !mobilefuse->ad || !mobilefuse->ad->isReady()) return false;
    if (!parts_.hasRootViewController || !parts_.hasRootViewController()) return false;
    // Both are set before present(), so a close reported inside that call finds a show to finish.
    shownAd_ = mobilefuse->ad;
    showOutstanding_ = true;
    mobilefuse->ad->present();
    return true;
}

void InterstitialAdMobilefuseAdapter::handleInterruption() {
    // Moved out first, so shownAd_ is already empty while the ad is destroyed. With no ad on
    // screen nothing happens, and a load in flight goes on.
    auto shown = std::move(shownAd_);
    shownAd_.reset();
    if (!shown) return;
    shown->destroy();  // a destroyed ad never reports its close
    finishShow();
}

void InterstitialAdMobilefuseAdapter::finishShow() {
    if (!showOutstanding_) return;
    // Cleared before completing: if the handler starts another show, the flag that show sets is
    // not wiped afterwards.
    showOutstanding_ = false;
    completeShow();
}

}  // namespace qv
