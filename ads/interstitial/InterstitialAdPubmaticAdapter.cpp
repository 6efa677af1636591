/*
 * Loads and shows PubMatic interstitials for the coordinator's waterfall. A load takes a number,
 * creates an SDK ad with callbacks that carry it, and ends by handing the ad to the coordinator or
 * advancing the waterfall. The same object later reports its appearance and closing, which
 * complete the show.
 */
#include "ads/interstitial/InterstitialAdPubmaticAdapter.h"

#include "ads/interstitial/InterstitialAdCoordinator.h"
#include "ads/interstitial/InterstitialAdLabel.h"

namespace qv {

using platform::adsdk::InterstitialSdkAd;

void InterstitialAdPubmaticAdapter::load(const ITSUnitConfig& unit) {
    if (!passesLoadGate()) return;
    // An empty publisher id or an unset profile id skips the unit; a profile id of 0 counts as
    // set.
    if (account_.publisherID.empty() || !account_.profileID) {
        advanceWaterfall();  // not deployed with an account at the network
        return;
    }
    // Unit and number are set before createAd, because its callbacks may run within that call and
    // rely on both.
    setCurUnit(unit);
    const auto number = beginLoad();
    // Weak, since the adapter keeps the ad object in curAd_ and a strong capture in its callbacks
    // would form a cycle.
    std::weak_ptr<InterstitialAdPubmaticAdapter> self =
        std::static_pointer_cast<InterstitialAdPubmaticAdapter>(shared_from_this());
    InterstitialSdkAd::Callbacks callbacks;
    callbacks.loaded = [self, number](InterstitialSdkAd& object) {
        auto adapter = self.lock();
        if (!adapter || !adapter->takeAnswer(number) || !adapter->curUnit()) return;
        auto ad = std::make_shared<InterstitialAdPubmatic>();
        ad->unit = *adapter->curUnit();
        ad->adapter = self;
        // Shares ownership, so a ready ad survives when a next load replaces curAd_.
        ad->ad = object.shared_from_this();
        if (auto owner = adapter->coordinator()) owner->adDidLoad(ad);
    };
    callbacks.failed = [self, number](InterstitialSdkAd&) {
        auto adapter = self.lock();
        if (!adapter || !adapter->takeAnswer(number) || !adapter->curUnit()) return;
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
        // Without a window there is no label, but the appearance is still passed on.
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
    // The load is forgotten first: advancing may start a next load on this adapter, which must not
    // be the one forgotten.
    if (!made) {
        forgetLoad();
        advanceWaterfall();
        return;
    }
    // Kept also once answered (the shown ad lives in it), unless an answer within started a
    // next load.
    if (isLatestLoad(number)) curAd_ = std::move(made);
}

// False means nothing was presented: an ad of another network, one no longer ready, or no root
// view controller. An unset hasRootViewController counts as none.
bool InterstitialAdPubmaticAdapter::show(const InterstitialAd& ad) {
    const auto* pubmatic = dynamic_cast<const InterstitialAdPubmatic*>(&ad);
    if (!pubmatic || !pubmatic->ad || !pubmatic->ad->isReady()) return false;
    if (!parts_.hasRootViewController || !parts_.hasRootViewController()) return false;
    pubmatic->ad->present();
    return true;
}

}  // namespace qv
