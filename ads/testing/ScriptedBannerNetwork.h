#pragma once

#include <chrono>
#include <deque>
#include <memory>
#include <vector>

#include "ads/AdContext.h"
#include "ads/banner/BaseBannerAdapter.h"

namespace qv::testing {

// A stand-in ad network behind a banner adapter, scripted per test: each request answers, after
// the script's delay on the context's clock, with a banner (optionally at a bid price), no fill,
// an error, or never. The test can also expire a loaded banner or click one as the network
// would. Its SDK is ready at set-up unless told otherwise (then `becomeReady` marks it).
class ScriptedBannerNetwork : public BaseBannerAdapter {
public:
    enum class Answer { fill, noFill, error, never };
    struct Outcome {
        Answer answer = Answer::fill;
        std::chrono::milliseconds delay{100};
        std::optional<float> bidNormalizedECPM{};
    };

    ScriptedBannerNetwork(AdContext& context, AdPartnerTables& partners, AdPartnerID partner,
                          std::vector<BannerAdPartnerConfiguration> configurations, bool readyAtSetUp = true)
        : BaseBannerAdapter(context, partners, std::move(configurations)), partner_(partner), readyAtSetUp_(readyAtSetUp) {}

    AdPartnerID partnerID() const override { return partner_; }

    // Answers of the next requests, in order; `fallback` once they are used up.
    std::deque<Outcome> script;
    Outcome fallback{};
    // What the network was asked: the tags, and how many set-ups.
    std::vector<std::string> requestedTags;
    int setUps = 0;
    std::vector<std::shared_ptr<BaseBanner>> destroyed;

    void becomeReady() { markNetworkReady(); }
    void expire(const std::shared_ptr<BaseBanner>& banner) { removeQueuedAd(banner->view().get()); }
    void click(const std::shared_ptr<BaseBanner>& banner) { banner->reportClick(); }
    void openPage(const std::shared_ptr<BaseBanner>& banner) { pageWillPresent(banner); }
    void closePage() { pageDidDismiss(); }

protected:
    bool setUpNetwork(const std::vector<BannerAdPartnerConfiguration>&) override {
        ++setUps;
        return readyAtSetUp_;
    }

    std::shared_ptr<platform::ui::View> makeBannerView(const BannerAdPartnerConfiguration& configuration,
                                                       CGSize size) override {
        requestedTags.push_back(configuration.tag);
        auto view = std::make_shared<platform::ui::View>(platform::ui::Rect{0, 0, size.width, size.height});
        Outcome outcome = fallback;
        if (!script.empty()) {
            outcome = script.front();
            script.pop_front();
        }
        if (outcome.answer == Answer::never) return view;
        std::weak_ptr<ScriptedBannerNetwork> weak = std::static_pointer_cast<ScriptedBannerNetwork>(shared_from_this());
        std::weak_ptr<platform::ui::View> weakView = view;
        context().clock().runAfter(outcome.delay, [weak, weakView, outcome] {
            auto self = weak.lock();
            auto loaded = weakView.lock();
            if (!self || !loaded) return;
            auto banner = BaseBanner::banner(loaded.get());
            if (outcome.answer != Answer::fill || !banner) {
                self->adDidFail(loaded.get());
                return;
            }
            if (outcome.bidNormalizedECPM) banner->setNormalizedECPM(*outcome.bidNormalizedECPM);
            self->adDidLoad(banner);
        });
        return view;
    }

    void destroyAd(const std::shared_ptr<BaseBanner>& banner) override { destroyed.push_back(banner); }

private:
    AdPartnerID partner_;
    bool readyAtSetUp_;
};

}  // namespace qv::testing
