/*
 * Plays a banner network's set-up, view creation and loads against one script and clock. A view
 * asks the script for a step on load, and a fill marks it loaded, draws the test ad and only then
 * calls back, so the callback finds the drawing done. The SDK keeps just weak references to its
 * views, so the caller owns them.
 */
#include "platform/adsdk/BannerSdk.h"

#include "platform/adsdk/TestAd.h"

namespace qv::platform::adsdk {

std::shared_ptr<BannerSdkCreativeView> BannerSdkCreativeView::make(const std::string& identifier, const std::string& network,
                                                                   ui::Size size) {
    auto view = std::make_shared<BannerSdkCreativeView>(network, size);
    drawTestAd(*view, identifier, network);
    return view;
}

// An ad view of its own wins over a target and is made once, then reused by later fills. Without a
// target the ad goes into this view; a target that was set but has since died leaves the fill
// undrawn.
void BannerSdkView::drawCreative() {
    if (!creative_) return;
    if (creative_->ownAdView) {
        if (!adView_) adView_ = BannerSdkCreativeView::make(creative_->identifier, creative_->network, creative_->size);
    } else if (!target_) {
        drawTestAd(*this, creative_->identifier, creative_->network);
    } else if (auto target = target_->lock()) {
        drawTestAd(*target, creative_->identifier, creative_->network);
    }
}

void BannerSdkView::load(std::map<std::string, std::string> passed) {
    AdSdkRecord record{"load", made_.passed};
    // Values given here override those the view was made with: unit 1 at making and unit 2 here
    // record unit 2.
    for (auto& [key, value] : passed) record.passed[key] = std::move(value);
    // The request is held by the view, so its timers never outlive it.
    request_ = script_.request(std::move(record), {[this](const AdSdkStep& step) {
                                                       if (step.outcome == AdSdkOutcome::fill) {
                                                           loaded_ = true;
                                                           drawCreative();
                                                           if (callbacks_.loaded) callbacks_.loaded(*this, step);
                                                       } else {
                                                           fire(callbacks_.failed);
                                                       }
                                                   },
                                                   [this] { playExpiry(); }});
}

void BannerSdk::setUp(AdSdkRecord record, std::function<void(bool)> completion) {
    script.note(std::move(record));
    setUpAt_ = clock_.now();
    if (!completion) return;
    // Read now, so changing initFails later does not alter this set-up's result.
    const bool succeeds = !initFails;
    // The handle is stored because dropping it would cancel the timer.
    initTimers_.push_back(clock_.schedule(initAfter, [completion = std::move(completion), succeeds] {
        completion(succeeds);
    }));
}

bool BannerSdk::isReady() const { return setUpAt_ && readyAfter && clock_.now() - *setUpAt_ >= *readyAfter; }

std::shared_ptr<BannerSdkView> BannerSdk::makeView(AdSdkRecord made) {
    if (refusesViews) {
        script.note(std::move(made));
        return nullptr;
    }
    script.note(made);
    auto view = std::make_shared<BannerSdkView>(script, std::move(made), creative);
    views.push_back(view);
    return view;
}

}  // namespace qv::platform::adsdk
