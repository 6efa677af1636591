#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/adsdk/AdSdkScript.h"
#include "platform/ui/View.h"

namespace qv::platform::adsdk {

// One interstitial object of a stand-in network: it loads as its script says, can be asked
// whether it is ready and presented; a test plays the user closing it, the network failing to
// present it or expiring it. Destroying it ends its callbacks and takes its view off screen.
// Main queue only.
class InterstitialSdkAd : public std::enable_shared_from_this<InterstitialSdkAd> {
public:
    struct Callbacks {
        std::function<void(InterstitialSdkAd&)> loaded;
        std::function<void(InterstitialSdkAd&)> failed;
        std::function<void(InterstitialSdkAd&)> expired;
        std::function<void(InterstitialSdkAd&)> appeared;
        std::function<void(InterstitialSdkAd&)> closed;
        std::function<void(InterstitialSdkAd&)> presentationFailed;
    };

    explicit InterstitialSdkAd(Callbacks callbacks) : callbacks_(std::move(callbacks)) {}

    // The full-screen view the network draws the ad into; whoever presents the ad puts it on
    // screen.
    const std::shared_ptr<ui::View>& view() const { return view_; }

    bool isReady() const { return loaded_ && !presented_ && !destroyed_; }
    // Starts the load of an object made with `InterstitialSdk::makeAd`; once only.
    void fetch();
    // Presents the ad full screen (through the network's presenter, when the app gave it one);
    // it appears at once.
    void present() {
        presented_ = true;
        if (presenter_) presenter_(*this);
        if (callbacks_.appeared) callbacks_.appeared(*this);
    }
    void destroy() {
        destroyed_ = true;
        callbacks_ = {};
        pending_.reset();
        view_->removeFromSuperview();
    }
    bool isDestroyed() const { return destroyed_; }
    bool isPresented() const { return presented_; }

    // What the user or the network does.
    void close() { fire(callbacks_.closed); }
    void failPresentation() { fire(callbacks_.presentationFailed); }
    void expire() { fire(callbacks_.expired); }

private:
    friend class InterstitialSdk;
    static std::shared_ptr<ui::View> makeView();
    void drawCreative();
    void fire(const std::function<void(InterstitialSdkAd&)>& callback) {
        if (callback) callback(*this);
    }

    Callbacks callbacks_;
    std::shared_ptr<ui::View> view_ = makeView();
    // What the network draws once the ad loaded; none: a blank page.
    std::string identifier_, network_;
    std::shared_ptr<ui::View> creative_;
    std::optional<AdSdkRecord> unfetched_;
    AdSdkScript* script_ = nullptr;
    std::function<void(InterstitialSdkAd&)> presenter_;
    bool loaded_ = false;
    bool presented_ = false;
    bool destroyed_ = false;
    std::shared_ptr<AdSdkScript::Request> pending_;
};

// A stand-in network's interstitial SDK: makes objects whose loads play the script (fill:
// loaded, then expired if the step says; no fill or error: failed) and records what each was
// made with. `refusesObjects` makes it give none.
class InterstitialSdk {
public:
    explicit InterstitialSdk(Clock& clock) : script(clock) {}

    std::shared_ptr<InterstitialSdkAd> createAd(AdSdkRecord record, InterstitialSdkAd::Callbacks callbacks);
    // The same, for a network whose object is built first and fetched later
    // (`InterstitialSdkAd::fetch`); the record is kept for the fetch.
    std::shared_ptr<InterstitialSdkAd> makeAd(AdSdkRecord record, InterstitialSdkAd::Callbacks callbacks);

    AdSdkScript script;
    // How a loaded ad is drawn: a creative filling its full-screen view, by `drawTestAd`
    // ("<identifier>.banner", "<network> test ad"); an empty network draws nothing.
    std::string identifier, network;
    bool refusesObjects = false;
    // Puts a presented ad on screen (a full-screen page the user closes); none: nothing drawn.
    std::function<void(InterstitialSdkAd&)> presenter;
    std::vector<std::weak_ptr<InterstitialSdkAd>> ads;
};

}  // namespace qv::platform::adsdk
