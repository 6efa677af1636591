/*
 * Holds what the interstitial adapters share: the gate before a load, the step to the next unit,
 * and the reports of an ad's appearance and close. The coordinator is locked anew for each call,
 * so an adapter that outlives it does nothing more than send its analytics event.
 */
#include "ads/AdContext.h"
#include "ads/interstitial/InterstitialAd.h"
#include "ads/interstitial/InterstitialAdCoordinator.h"

namespace qv {

InterstitialAdAdapter::InterstitialAdAdapter(AdContext& context, AdPartnerTables& partners,
                                             std::weak_ptr<InterstitialAdCoordinator> coordinator)
    : context_(context), partners_(partners), coordinator_(std::move(coordinator)), observer_(context.runtime()) {}

// Called by make after construction: inside the constructor weak_from_this would be empty and
// observesInterruptions would not reach the subclass.
void InterstitialAdAdapter::didMake() {
    if (!observesInterruptions()) return;
    std::weak_ptr<InterstitialAdAdapter> weak = weak_from_this();
    observer_.addObservers({kCallIncomingNotification, kCallOutgoingNotification, kToasterTapNotification},
                           [weak](const platform::Notification&) {
                               if (auto self = weak.lock()) self->handleInterruption();
                           });
}

bool InterstitialAdAdapter::passesLoadGate() {
    if (partners_.isInitialized(partner()) && context_.isActive()) return true;
    advanceWaterfall();
    return false;
}

void InterstitialAdAdapter::advanceWaterfall() {
    if (auto owner = coordinator_.lock()) {
        // The index moves before the load, because that load may be skipped at once and come back
        // here for the following unit.
        owner->setCurAdUnitIndex(owner->curAdUnitIndex() + 1);
        owner->loadNextAdUnit();
    }
}

void InterstitialAdAdapter::adDidAppear() {
    auto owner = coordinator_.lock();
    if (owner) {
        owner->trackEvent("message_chat_interstitial_done");
    } else {
        InterstitialAdCoordinator::defaultAnalytics()("message_chat_interstitial_done");
    }
    if (curUnit_ && owner) owner->sendReport("use", *curUnit_);
}

void InterstitialAdAdapter::completeShow() {
    if (auto owner = coordinator_.lock()) owner->completeAdShowHandler(true);
}

}  // namespace qv
