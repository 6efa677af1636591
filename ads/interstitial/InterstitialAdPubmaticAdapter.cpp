#include "ads/interstitial/InterstitialAdPubmaticAdapter.h"

#include "ads/interstitial/InterstitialAdCoordinator.h"
#include "ads/interstitial/InterstitialAdLabel.h"

namespace qv {

using platform::adsdk::InterstitialSdkAd;

void InterstitialAdPubmaticAdapter::load(const ITSUnitConfig& unit) {
    if (!passesLoadGate()) return;
    if (account_.publisherID.empty() || !account_.profileID) {
        advanceWaterfall();  // not deployed with an account at the network
        return;
    }
    setCurUnit(unit);
    // The network may answer within `createAd`, before it hands the object back: each callback
    // knows its load by number and answers only for the latest.
    const auto number = ++loadNumber_;
    std::weak_ptr<InterstitialAdPubmaticAdapter> self =
        std::static_pointer_cast<InterstitialAdPubmaticAdapter>(shared_from_this());
    InterstitialSdkAd::Callbacks callbacks;
    callbacks.loaded = [self, number](InterstitialSdkAd& object) {
        auto adapter = self.lock();
        if (!adapter || adapter->loadNumber_ != number || !adapter->curUnit()) return;
        auto ad = std::make_shared<InterstitialAdPubmatic>();
        ad->unit = *adapter->curUnit();
        ad->adapter = self;
        ad->ad = object.shared_from_this();
        if (auto owner = adapter->coordinator()) owner->adDidLoad(ad);
    };
    callbacks.failed = [self, number](InterstitialSdkAd&) {
        auto adapter = self.lock();
        if (!adapter || adapter->loadNumber_ != number || !adapter->curUnit()) return;
        adapter->advanceWaterfall();
    };
    callbacks.expired = [self](InterstitialSdkAd&) {
        auto adapter = self.lock();
        auto owner = adapter ? adapter->coordinator() : nullptr;
        if (owner && adapter->curUnit()) owner->removeAd(*adapter->curUnit());
    };
    callbacks.appeared = [self](InterstitialSdkAd&) {
        auto adapter = self.lock();
        if (!adapter) return;
        if (adapter->curUnit() && adapter->parts_.mainWindow) {
            InterstitialAdLabel::show(adapter->context(), "Pubmatic Interstitial", *adapter->curUnit(),
                                      adapter->parts_.mainWindow());
        }
        adapter->adDidAppear();
    };
    callbacks.closed = [self](InterstitialSdkAd&) {
        if (auto adapter = self.lock()) adapter->completeShow();
    };
    auto made = parts_.sdk.createAd({"load",
                                     {{"publisher", account_.publisherID},
                                      {"profile", std::to_string(*account_.profileID)},
                                      {"unit", unit.unitID},
                                      {"testMode", "false"}}},
                                    std::move(callbacks));
    if (!made) {
        advanceWaterfall();
        return;
    }
    if (number == loadNumber_) curAd_ = std::move(made);  // unless an answer within started another load
}

bool InterstitialAdPubmaticAdapter::show(const InterstitialAd& ad) {
    const auto* pubmatic = dynamic_cast<const InterstitialAdPubmatic*>(&ad);
    if (!pubmatic || !pubmatic->ad || !pubmatic->ad->isReady()) return false;
    if (!parts_.hasRootViewController || !parts_.hasRootViewController()) return false;
    pubmatic->ad->present();
    return true;
}

}  // namespace qv
