#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/adsdk/AdSdkScript.h"
#include "platform/ui/Picture.h"
#include "platform/ui/View.h"

namespace qv::platform::ui {
class ViewController;
}

namespace qv::platform::adsdk {

// The assets a stand-in network hands over with a filled native ad, by role; absent where the
// ad has none. `says*` are what a network reports of itself (MobileFuse's "has ..." checks).
struct NativeSdkAssets {
    std::optional<std::string> title;
    std::optional<std::string> mainText;
    std::optional<std::string> ctaText;
    std::optional<std::string> sponsored;
    ui::PictureRef icon;
    std::vector<ui::PictureRef> images;
    std::optional<float> rating;
    std::optional<std::string> price;
    bool saysHasTitle = true;
    bool saysHasDescription = true;
    bool saysHasCtaText = true;
    bool saysHasSponsored = true;
};

class NativeSdkAd;

// One stand-in native network: its script (what each load does, what was passed) and the
// assets its next filled ad carries. Main queue only.
struct NativeSdkNetwork {
    explicit NativeSdkNetwork(Clock& clock) : script(clock) {}
    AdSdkScript script;
    NativeSdkAssets assets;
    // The ads made, for a test to play the user's taps and the network's notices on.
    std::vector<std::weak_ptr<NativeSdkAd>> ads;
    // PubMatic: the template render fails.
    bool renderFails = false;
    std::shared_ptr<NativeSdkAd> lastAd() const { return ads.empty() ? nullptr : ads.back().lock(); }
};

// One native ad object of a stand-in network: loads as the script says, keeps the views it was
// given for impressions and clicks, and tells its callbacks of the network's notices that a test
// plays (impression, click, a full-screen page presented or dismissed, expiry). Main queue only.
class NativeSdkAd : public std::enable_shared_from_this<NativeSdkAd> {
public:
    struct Callbacks {
        std::function<void(NativeSdkAd&)> loaded;
        std::function<void(NativeSdkAd&)> failed;
        std::function<void(NativeSdkAd&)> expired;
        std::function<void(NativeSdkAd&)> impression;
        std::function<void(NativeSdkAd&)> clicked;
        std::function<void(NativeSdkAd&)> screenPresented;
        std::function<void(NativeSdkAd&)> screenDismissed;
        // Smaato: the screen the network presents its full-screen pages over.
        std::function<std::shared_ptr<ui::ViewController>(NativeSdkAd&)> presentingViewController;
    };

    static std::shared_ptr<NativeSdkAd> make(NativeSdkNetwork& network, std::string unit);

    // Records the load with what was passed (`unit` and `extra`) and plays the next step.
    void load(Callbacks callbacks, std::map<std::string, std::string> extra = {});
    bool isLoaded() const { return loaded_; }
    const std::string& unit() const { return unit_; }
    const NativeSdkNetwork& network() const { return network_; }
    const NativeSdkAssets& assets() const { return assets_; }
    // Drops the callbacks: the ad tells no one anything more.
    void clearCallbacks() { callbacks_ = {}; }

    // The views registered for impressions and clicks.
    void registerViews(std::shared_ptr<ui::View> container, std::vector<std::shared_ptr<ui::View>> clickables);
    const std::weak_ptr<ui::View>& registeredContainer() const { return container_; }
    std::size_t registeredClickables() const { return clickables_.size(); }

    // The network's notices, played by a test.
    void playImpression() { if (callbacks_.impression) callbacks_.impression(*this); }
    void playClick() { if (callbacks_.clicked) callbacks_.clicked(*this); }
    void playScreenPresented() { if (callbacks_.screenPresented) callbacks_.screenPresented(*this); }
    void playScreenDismissed() { if (callbacks_.screenDismissed) callbacks_.screenDismissed(*this); }
    void playExpiry() { if (callbacks_.expired) callbacks_.expired(*this); }
    // The network asks where to present a page (Smaato); none without an answer.
    std::shared_ptr<ui::ViewController> askPresentingViewController() {
        return callbacks_.presentingViewController ? callbacks_.presentingViewController(*this) : nullptr;
    }

    // InMobi's own parts: a media view made at a width, recycled when done; a click the app
    // reports, which opens the landing page.
    std::shared_ptr<ui::View> primaryView(double width);
    void recyclePrimaryView() { ++recycles; }
    void reportClickAndOpenLandingPage() {
        ++landingPagesOpened;
        playScreenPresented();
    }
    int recycles = 0;
    int landingPagesOpened = 0;

    NativeSdkAd(NativeSdkNetwork& network, std::string unit) : network_(network), unit_(std::move(unit)) {}

private:
    NativeSdkNetwork& network_;
    std::string unit_;
    Callbacks callbacks_;
    std::shared_ptr<AdSdkScript::Request> request_;
    NativeSdkAssets assets_;
    bool loaded_ = false;
    std::weak_ptr<ui::View> container_;
    std::vector<std::weak_ptr<ui::View>> clickables_;
};

// AdMob's stand-in media view: shows the media content of the ad it is given.
class NativeSdkMediaView : public ui::View {
public:
    std::shared_ptr<NativeSdkAd> mediaContent;
};

// AdMob's stand-in native ad view: the app's views registered as the ad's asset views; the
// network tracks the ad it is given (`nativeAd`).
class NativeSdkAdView : public ui::View {
public:
    std::shared_ptr<ui::View> imageView, headlineView, bodyView, callToActionView, advertiserView, iconView, priceView,
        starRatingView;
    std::shared_ptr<NativeSdkMediaView> mediaView;
    std::shared_ptr<NativeSdkAd> nativeAd;
};

// PubMatic's stand-in template view: the ad renders its title, description and call-to-action
// into it.
class NativeSdkTemplateView : public ui::View {
public:
    std::shared_ptr<ui::View> titleLabel, descriptionLabel, ctaButton;
    // Renders `ad` into the views; false (and nothing drawn) when its network's test says
    // rendering fails.
    bool render(const NativeSdkAd& ad);
};

}  // namespace qv::platform::adsdk
