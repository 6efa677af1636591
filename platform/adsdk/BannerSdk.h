#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/adsdk/AdSdkScript.h"
#include "platform/ui/View.h"

namespace qv::platform::adsdk {

// What a network with a view unit renders a filled banner into: a kit view of the creative's
// size with the network's test ad drawn on it (see `drawTestAd`).
class BannerSdkCreativeView : public ui::View {
public:
    static std::shared_ptr<BannerSdkCreativeView> make(const std::string& identifier, const std::string& network,
                                                       ui::Size size);
    // Use `make`: the drawing goes in once the view is shared.
    BannerSdkCreativeView(const std::string& network, ui::Size size)
        : ui::View(ui::Rect{0, 0, size.width, size.height}), network_(network) {}

    const std::string& network() const { return network_; }

private:
    std::string network_;
};

// How a network draws a filled banner: into the view that loaded it (or the view the app handed
// it to render in), or, for a network with a view unit, into an ad view of its own.
struct BannerSdkCreative {
    std::string identifier;  // for the drawn view's accessibility identifier
    std::string network;     // drawn on the creative
    ui::Size size{320, 50};  // of an ad view of its own
    bool ownAdView = false;
};

// One banner of a stand-in network: a view that loads as its network's script says and tells
// its callbacks of the answer; a test plays the network's later notices on it (expiry, click,
// a full-screen page opened or closed, a rich-media creative resized, expanded or collapsed).
// Destroying it (or clearing its callbacks) ends what it tells. Main queue only.
class BannerSdkView : public ui::View {
public:
    struct Callbacks {
        // Filled; the step says what the ad carries (a bid's price).
        std::function<void(BannerSdkView&, const AdSdkStep&)> loaded;
        std::function<void(BannerSdkView&)> failed;
        std::function<void(BannerSdkView&)> expired;
        std::function<void(BannerSdkView&)> clicked;
        std::function<void(BannerSdkView&)> pageOpened;
        std::function<void(BannerSdkView&)> pageClosed;
        // A rich-media creative grows beyond its slot: to a size, or to the full screen, and
        // back.
        std::function<void(BannerSdkView&, ui::Size)> resized;
        std::function<void(BannerSdkView&)> expanded;
        std::function<void(BannerSdkView&)> collapsed;
    };

    BannerSdkView(AdSdkScript& script, AdSdkRecord made, std::optional<BannerSdkCreative> creative = std::nullopt)
        : script_(script), made_(std::move(made)), creative_(std::move(creative)) {}

    // What the view was made with (unit, size code...).
    const AdSdkRecord& made() const { return made_; }
    void setCallbacks(Callbacks callbacks) { callbacks_ = std::move(callbacks); }
    void clearCallbacks() { callbacks_ = {}; }
    bool hasCallbacks() const { return static_cast<bool>(callbacks_.loaded) || static_cast<bool>(callbacks_.failed); }

    // Records the load ("load", with `passed` added to what the view was made with) and plays
    // the next step.
    void load(std::map<std::string, std::string> passed = {});
    bool isLoaded() const { return loaded_; }
    // The ad view the network rendered the creative into, for a network with a view unit: made
    // when a load fills; none before, and none for other networks (they draw into this view).
    const std::shared_ptr<ui::View>& adView() const { return adView_; }
    // The view a filled load is drawn into when it is not this one: the view the app handed the
    // network to render in. Drawn only while it lives.
    void renderInto(std::weak_ptr<ui::View> target) { target_ = std::move(target); }
    // The network was told to show the loaded banner (MobileFuse shows only when told).
    void showBanner() { ++shows; }
    void destroy() {
        destroyed = true;
        clearCallbacks();
        request_.reset();
    }
    int shows = 0;
    bool destroyed = false;

    // The network's notices, played by a test.
    void playExpiry() { fire(callbacks_.expired); }
    void playClick() { fire(callbacks_.clicked); }
    void playPageOpened() { fire(callbacks_.pageOpened); }
    void playPageClosed() { fire(callbacks_.pageClosed); }
    void playResize(ui::Size size) {
        if (callbacks_.resized) callbacks_.resized(*this, size);
    }
    void playExpand() { fire(callbacks_.expanded); }
    void playCollapse() { fire(callbacks_.collapsed); }

private:
    // Draws a filled load's test ad where the network renders it.
    void drawCreative();
    void fire(const std::function<void(BannerSdkView&)>& callback) {
        if (callback) callback(*this);
    }

    AdSdkScript& script_;
    AdSdkRecord made_;
    Callbacks callbacks_;
    std::optional<BannerSdkCreative> creative_;
    std::shared_ptr<ui::View> adView_;
    std::optional<std::weak_ptr<ui::View>> target_;
    std::shared_ptr<AdSdkScript::Request> request_;
    bool loaded_ = false;
};

// A stand-in network's banner SDK: its set-up (recorded, ready at once, after its own
// initialisation callback, or only when polled late enough), the views it makes (or refuses)
// and their loads on one script. Main queue only.
class BannerSdk {
public:
    explicit BannerSdk(Clock& clock) : script(clock), clock_(clock) {}

    // Records the set-up and, when `completion` is given, calls it on the clock after
    // `initAfter` with whether initialisation succeeded.
    void setUp(AdSdkRecord record, std::function<void(bool)> completion = {});
    // Whether the SDK calls itself ready now: `readyAfter` has passed since the set-up.
    bool isReady() const;

    // Makes a view with what `made` records, or none (recorded all the same) when the network
    // refuses it.
    std::shared_ptr<BannerSdkView> makeView(AdSdkRecord made);
    std::shared_ptr<BannerSdkView> lastView() const { return views.empty() ? nullptr : views.back().lock(); }

    AdSdkScript script;
    Clock::Duration initAfter{};
    bool initFails = false;
    // None: never ready by polling.
    std::optional<Clock::Duration> readyAfter{Clock::Duration::zero()};
    bool refusesViews = false;
    // How the network's views draw a filled banner; none: they draw nothing.
    std::optional<BannerSdkCreative> creative;
    // The height of an adaptive banner the network chooses for a width.
    double adaptiveHeight = 50;
    std::vector<std::weak_ptr<BannerSdkView>> views;

private:
    Clock& clock_;
    std::optional<Clock::TimePoint> setUpAt_;
    std::vector<Clock::TimerHandle> initTimers_;
};

}  // namespace qv::platform::adsdk
