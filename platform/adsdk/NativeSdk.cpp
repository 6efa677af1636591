/*
 * Plays a native ad's life: a scripted load, the assets it brings, the views registered for it and
 * the rendering into a template. A fill copies the network's current assets into the ad, and the
 * accessors and the template read that copy. The ad holds its network by reference, so the network
 * must outlive it.
 */
#include "platform/adsdk/NativeSdk.h"

#include "platform/ui/Button.h"
#include "platform/ui/Label.h"
#include "platform/ui/View.h"

namespace qv::platform::adsdk {

std::shared_ptr<NativeSdkAd> NativeSdkAd::make(NativeSdkNetwork& network, std::string unit) {
    auto ad = std::make_shared<NativeSdkAd>(network, std::move(unit));
    network.ads.push_back(ad);
    return ad;
}

void NativeSdkAd::load(Callbacks callbacks, std::map<std::string, std::string> extra) {
    callbacks_ = std::move(callbacks);
    // Overwrites a "unit" entry passed in `extra`, so the record names the ad's own unit.
    extra["unit"] = unit_;
    std::weak_ptr<NativeSdkAd> weak = weak_from_this();
    request_ = network_.script.request(
        {"loadNative", std::move(extra)},
        {[weak](const AdSdkStep& step) {
             auto self = weak.lock();
             if (!self) return;
             if (step.outcome == AdSdkOutcome::fill) {
                 // Taken when the answer arrives, not when the load starts: assets changed in
                 // between are used, later changes are not.
                 self->assets_ = self->network_.assets;
                 self->loaded_ = true;
                 if (self->callbacks_.loaded) self->callbacks_.loaded(*self);
             } else if (self->callbacks_.failed) {
                 self->callbacks_.failed(*self);
             }
         },
         [weak] {
             if (auto self = weak.lock()) self->playExpiry();
         }});
}

void NativeSdkAd::registerViews(std::shared_ptr<ui::View> container, std::vector<std::shared_ptr<ui::View>> clickables) {
    container_ = container;
    // Each registration replaces the one before. Views are held weakly, but the count of
    // clickables still includes those that have gone.
    clickables_.clear();
    for (auto& view : clickables) clickables_.push_back(view);
}

// Makes a new 16:9 view on each call, so a width of 320 gives a height of 180. There is none
// before a fill or for a width of zero or less.
std::shared_ptr<ui::View> NativeSdkAd::primaryView(double width) {
    if (!loaded_ || width <= 0) return nullptr;
    auto view = std::make_shared<ui::View>(ui::Rect{0, 0, width, width * 9 / 16});
    view->setAccessibilityIdentifier("inmobi.primary");
    return view;
}

bool NativeSdkTemplateView::render(const NativeSdkAd& ad) {
    if (ad.network().renderFails) return false;
    // A slot that is empty or holds another kind of view fails its cast and is skipped; the others
    // are still filled.
    if (auto title = std::dynamic_pointer_cast<ui::Label>(titleLabel)) title->setText(ad.assets().title);
    if (auto body = std::dynamic_pointer_cast<ui::Label>(descriptionLabel)) body->setText(ad.assets().mainText);
    if (auto cta = std::dynamic_pointer_cast<ui::Button>(ctaButton)) cta->setTitle(ad.assets().ctaText, 0);
    return true;
}

}  // namespace qv::platform::adsdk
