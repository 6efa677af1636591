#include "platform/adsdk/InterstitialSdk.h"

#include "platform/adsdk/TestAd.h"
#include "platform/ui/Constraint.h"

namespace qv::platform::adsdk {

std::shared_ptr<ui::View> InterstitialSdkAd::makeView() {
    auto view = std::make_shared<ui::View>(ui::Rect{0, 0, 390, 844});
    view->setAccessibilityIdentifier("interstitial ad");
    return view;
}

// Does nothing for an empty network, which leaves the page blank, or when a creative is already
// there, so a view is never stacked on an earlier one.
void InterstitialSdkAd::drawCreative() {
    if (network_.empty() || creative_) return;
    // The creative fills the page; the page keeps its own name.
    creative_ = std::make_shared<ui::View>(view_->bounds());
    // Leaves the frame to the four edge constraints below, so the creative follows the page when
    // it is resized.
    creative_->setTranslatesAutoresizingMaskIntoConstraints(false);
    view_->addSubview(creative_);
    ui::LayoutConstraint::activate({creative_->leadingAnchor().constraintEqualTo(view_->leadingAnchor()),
                                    creative_->trailingAnchor().constraintEqualTo(view_->trailingAnchor()),
                                    creative_->topAnchor().constraintEqualTo(view_->topAnchor()),
                                    creative_->bottomAnchor().constraintEqualTo(view_->bottomAnchor())});
    drawTestAd(*creative_, identifier_, network_);
}

// Builds and fetches in one step; the result is null when the SDK refuses objects.
std::shared_ptr<InterstitialSdkAd> InterstitialSdk::createAd(AdSdkRecord record, InterstitialSdkAd::Callbacks callbacks) {
    auto ad = makeAd(std::move(record), std::move(callbacks));
    if (ad) ad->fetch();
    return ad;
}

std::shared_ptr<InterstitialSdkAd> InterstitialSdk::makeAd(AdSdkRecord record, InterstitialSdkAd::Callbacks callbacks) {
    // A refused request is still noted in the script, but no object is made and `ads` does not
    // grow.
    if (refusesObjects) {
        script.note(std::move(record));
        return nullptr;
    }
    auto ad = std::make_shared<InterstitialSdkAd>(std::move(callbacks));
    ad->presenter_ = presenter;
    ad->identifier_ = identifier;
    ad->network_ = network;
    ad->script_ = &script;
    ad->unfetched_ = std::move(record);
    // Held weakly: the list does not keep an ad alive, so an entry can be expired when it is read.
    ads.push_back(ad);
    return ad;
}

void InterstitialSdkAd::fetch() {
    if (!unfetched_ || !script_ || destroyed_) return;
    auto record = std::move(*unfetched_);
    // A moved-from optional still counts as holding a value, so without this reset a second fetch
    // would pass the check above and request an emptied record.
    unfetched_.reset();
    // The ad owns the request and the request owns these callbacks; a strong capture would be a
    // cycle that keeps the ad alive.
    std::weak_ptr<InterstitialSdkAd> weak = shared_from_this();
    // The request is held by the object, so its timers never outlive it.
    pending_ = script_->request(std::move(record), {[weak](const AdSdkStep& step) {
                                                        auto self = weak.lock();
                                                        if (!self || self->destroyed_) return;
                                                        if (step.outcome == AdSdkOutcome::fill) {
                                                            // Set, and the creative drawn, before the callback
                                                            // runs, so a listener that presents the ad at once
                                                            // finds it ready and complete.
                                                            self->loaded_ = true;
                                                            self->drawCreative();
                                                            self->fire(self->callbacks_.loaded);
                                                        } else {
                                                            self->fire(self->callbacks_.failed);
                                                        }
                                                    },
                                                    [weak] {
                                                        auto self = weak.lock();
                                                        if (self && !self->destroyed_) self->expire();
                                                    }});
}

}  // namespace qv::platform::adsdk
