/*
 * Supplies the app's own ad, which needs no network. A request is answered on a later turn of the
 * main queue with the same ad object each time, built on first use. While attached, that ad has
 * one tap recogniser on the slot's view, and a tap is reported through the adapter's tracker
 * before the URL opens.
 */
#include "ads/native/NativeAdHousePartnerAdapter.h"

#include "ads/AdContext.h"
#include "ads/native/NativeAdViewController.h"
#include "platform/ui/Application.h"
#include "platform/ui/GestureRecognizer.h"
#include "platform/ui/View.h"

namespace qv {

NativeAdHouse::NativeAdHouse(std::weak_ptr<NativeAdBasePartnerAdapter> adapter, double impressionTime,
                             float normalizedECPM)
    : NativeAdProtocol(std::move(adapter), impressionTime, normalizedECPM, platform::Clock::TimePoint::max(),
                       Assets{.title = kTitle,
                              .subtitle = kSubtitle,
                              .logoImage = platform::ui::Picture::named(kLogoImage)}) {}

const std::shared_ptr<platform::ui::TapGestureRecognizer>& NativeAdHouse::recognizer() {
    if (!recognizer_) {
        // The ad owns the recogniser and the recogniser owns this closure, so a strong capture
        // would form a cycle. weak_from_this also needs a shared owner to exist already, which
        // rules out doing this in the constructor.
        std::weak_ptr<NativeAdHouse> weak = weak_from_this();
        recognizer_ = std::make_shared<platform::ui::TapGestureRecognizer>([weak](platform::ui::GestureRecognizer&) {
            if (auto self = weak.lock()) self->adTapped();
        });
    }
    return recognizer_;
}

void NativeAdHouse::attach(NativeAdViewController& controller) { controller.view()->addGestureRecognizer(recognizer()); }

void NativeAdHouse::detach(NativeAdViewController& controller) {
    if (recognizer_ && controller.isViewLoaded()) controller.view()->removeGestureRecognizer(*recognizer_);
}

void NativeAdHouse::adTapped() {
    // With the adapter gone the click goes unreported, but the page still opens.
    if (auto owner = adapter()) owner->tracker().track(AdReportAction::click);
    platform::ui::Application::shared().openURL(kRemoveAdsURL);
}

const std::shared_ptr<NativeAdHouse>& NativeAdHousePartnerAdapter::ad() {
    if (!ad_) {
        // Cycle time and price are fixed here, from the unit that is current at first use.
        ad_ = std::make_shared<NativeAdHouse>(weak_from_this(), currentAdUnit().cycleTime,
                                              currentAdUnit().normalizedECPM());
    }
    return ad_;
}

bool NativeAdHousePartnerAdapter::requestAd(uint64_t load) {
    // Held weakly: an adapter dropped before its turn (a new module, the app going away) gets
    // nothing, and never outlives the context it reports through.
    std::weak_ptr<NativeAdHousePartnerAdapter> weak =
        std::static_pointer_cast<NativeAdHousePartnerAdapter>(shared_from_this());
    // Deferring the delivery lets requestAd return true before adLoaded runs.
    context().runtime().mainQueue.async([weak, load] {
        if (auto self = weak.lock()) self->adLoaded(load, self->ad());
    });
    return true;
}

}  // namespace qv
