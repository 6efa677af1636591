#include "platform/adsdk/InterstitialSdk.h"

namespace qv::platform::adsdk {

std::shared_ptr<ui::View> InterstitialSdkAd::makeView() {
    auto view = std::make_shared<ui::View>(ui::Rect{0, 0, 390, 844});
    view->setAccessibilityIdentifier("interstitial ad");
    return view;
}

std::shared_ptr<InterstitialSdkAd> InterstitialSdk::createAd(AdSdkRecord record, InterstitialSdkAd::Callbacks callbacks) {
    if (refusesObjects) {
        script.note(std::move(record));
        return nullptr;
    }
    auto ad = std::make_shared<InterstitialSdkAd>(std::move(callbacks));
    ad->presenter_ = presenter;
    std::weak_ptr<InterstitialSdkAd> weak = ad;
    ads.push_back(ad);
    ad->pending_ = script.request(std::move(record), {[weak](const AdSdkStep& step) {
                                                          auto self = weak.lock();
                                                          if (!self || self->destroyed_) return;
                                                          if (step.outcome == AdSdkOutcome::fill) {
                                                              self->loaded_ = true;
                                                              self->fire(self->callbacks_.loaded);
                                                          } else {
                                                              self->fire(self->callbacks_.failed);
                                                          }
                                                      },
                                                      [weak] {
                                                          auto self = weak.lock();
                                                          if (self && !self->destroyed_) self->expire();
                                                      }});
    return ad;
}

}  // namespace qv::platform::adsdk
