/*
 * Loads and presents InMobi interstitials for the coordinator's waterfall. load() turns the unit
 * id into a placement, numbers the load and hands the SDK callbacks that carry this number; a fill
 * becomes an InterstitialAdInmobi given to the coordinator, and a failure moves the waterfall on.
 * The callbacks hold the adapter weakly, so an SDK object kept in curAd_ does not keep its own
 * adapter alive.
 */
#include "ads/interstitial/InterstitialAdInmobiAdapter.h"

#include <algorithm>
#include <charconv>
#include <string>

#include "ads/interstitial/InterstitialAdCoordinator.h"
#include "ads/interstitial/InterstitialAdLabel.h"

namespace qv {

using platform::adsdk::InterstitialSdkAd;

std::optional<int64_t> InterstitialAdInmobiAdapter::placementID(std::string_view unitID) {
    // std::from_chars takes a leading minus but no plus, so the plus is cut off first. "+12" gives
    // 12 and "-7" gives -7, while "+-7", "-" and an empty id fail the digit check, and
    // 9223372036854775808 fails as one above the 64-bit maximum.
    const bool plus = !unitID.empty() && unitID.front() == '+';
    if (plus) unitID.remove_prefix(1);
    const auto digits = !plus && !unitID.empty() && unitID.front() == '-' ? unitID.substr(1) : unitID;
    if (digits.empty() || !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return std::nullopt;
    int64_t value = 0;
    const auto [end, error] = std::from_chars(unitID.data(), unitID.data() + unitID.size(), value);
    if (error != std::errc() || end != unitID.data() + unitID.size()) return std::nullopt;
    return value;
}

void InterstitialAdInmobiAdapter::load(const ITSUnitConfig& unit) {
    if (!passesLoadGate()) return;
    const auto placement = placementID(unit.unitID);
    if (!placement) {
        advanceWaterfall();
        return;
    }
    setCurUnit(unit);
    // The unit and the number are set before createAd() because the SDK may answer inside that
    // call, and takeAnswer() has to know the number by then.
    const auto number = beginLoad();
    std::weak_ptr<InterstitialAdInmobiAdapter> self =
        std::static_pointer_cast<InterstitialAdInmobiAdapter>(shared_from_this());
    InterstitialSdkAd::Callbacks callbacks;
    callbacks.loaded = [self, number](InterstitialSdkAd& object) {
        auto adapter = self.lock();
        if (!adapter || !adapter->takeAnswer(number) || !adapter->curUnit()) return;
        auto ad = std::make_shared<InterstitialAdInmobi>();
        ad->unit = *adapter->curUnit();
        ad->adapter = self;
        ad->ad = object.shared_from_this();
        if (auto owner = adapter->coordinator()) owner->adDidLoad(ad);
    };
    callbacks.failed = [self, number](InterstitialSdkAd&) {
        auto adapter = self.lock();
        if (!adapter || !adapter->takeAnswer(number) || !adapter->curUnit()) return;
        adapter->advanceWaterfall();
    };
    callbacks.appeared = [self](InterstitialSdkAd&) {
        auto adapter = self.lock();
        if (!adapter) return;
        if (adapter->curUnit() && adapter->parts_.mainWindow) {
            InterstitialAdLabel::show(adapter->context(), "InMobi Interstitial", *adapter->curUnit(), adapter->parts_.mainWindow());
        }
        adapter->adDidAppear();
    };
    callbacks.closed = [self](InterstitialSdkAd&) {
        if (auto adapter = self.lock()) adapter->completeShow();
    };
    auto made = parts_.sdk.createAd({"load", {{"placement", std::to_string(*placement)}}}, std::move(callbacks));
    if (!made) {
        // Forgotten before moving on, so the refused load no longer counts as waiting for an
        // answer.
        forgetLoad();
        advanceWaterfall();
        return;
    }
    // Kept also once answered (the shown ad lives in it), unless an answer within started a
    // next load.
    if (isLatestLoad(number)) curAd_ = std::move(made);
}

bool InterstitialAdInmobiAdapter::show(const InterstitialAd& ad) {
    const auto* inmobi = dynamic_cast<const InterstitialAdInmobi*>(&ad);
    // Presents the object held by the ad passed in, not curAd_, which may already belong to a
    // later load.
    if (!inmobi || !inmobi->ad || !inmobi->ad->isReady()) return false;
    if (!parts_.hasRootViewController || !parts_.hasRootViewController()) return false;
    inmobi->ad->present();
    return true;
}

void InterstitialAdInmobiAdapter::handleInterruption() {
    curAd_.reset();
    forgetLoad();  // the interrupted load's answers no longer count
    setCurUnit(std::nullopt);
}

}  // namespace qv
