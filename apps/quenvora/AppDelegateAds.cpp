// The ad networks of the app: their stand-in SDKs, the banner and interstitial adapters made on
// them, the full-screen page a shown interstitial is, and what the screens reach of it.
#include "apps/quenvora/AppDelegate.h"

#include "ads/AdMediation.h"
#include "ads/banner/BannerAdNetworkAdapters.h"
#include "ads/interstitial/InterstitialAdNetworks.h"
#include "foundation/views/BrowserController.h"
#include "platform/ui/Button.h"
#include "platform/ui/Label.h"
#include "shell/App.h"
#include "shell/VCPresentationManager.h"

namespace qv {

namespace ui = platform::ui;

// wireAds puts its closures straight into these members, so the object made in prepareAdNetworks
// must still be the one in place when wireAds runs.
struct AppDelegate::AdNetworks {
    explicit AdNetworks(platform::Clock& clock) : banners(clock), interstitials(clock) {}
    BannerAdNetworks banners;
    InterstitialAdNetworks interstitials;
};

namespace {

// A shown interstitial: a full-screen page with the ad and a button that closes it.
std::shared_ptr<ui::ViewController> interstitialPage(std::function<void()> close) {
    auto page = std::make_shared<ui::ViewController>();
    page->setModalPresentationStyle(ui::ModalPresentationStyle::FullScreen);
    page->setTitle("Advertisement");
    auto label = std::make_shared<ui::Label>();
    label->setText("Advertisement");
    // The frames are fixed: the button below spans 60 to 104 from the top and this label starts at
    // 120, which leaves 16 points between them.
    label->setFrame({16, 120, 358, 24});
    page->view()->addSubview(label);
    auto button = std::make_shared<ui::Button>();
    button->setTitle("Close", 0);
    button->setAccessibilityLabel("Close ad");
    button->setFrame({16, 60, 120, 44});
    // The page owns the button and the button owns this closure, so `close` must not hold the page
    // strongly, or neither would be freed.
    button->addAction(ui::ControlEventTouchUpInside, [close = std::move(close)](auto&&...) { close(); });
    page->view()->addSubview(button);
    return page;
}

}  // namespace

void AppDelegate::prepareAdNetworks(HeadlessApp::Parts& appParts) {
    // Made before the early return: wireAds uses the interstitial half even when the caller
    // supplies its own banner networks.
    adNetworks_ = std::make_shared<AdNetworks>(parts_.app.runtime.clock);
    if (appParts.bannerNetworks) return;  // the caller brought its own
    std::weak_ptr<bool> alive = alive_;
    appParts.bannerNetworks = [this, alive](AdPartnerID partner, std::vector<BannerAdPartnerConfiguration> configs)
        -> std::shared_ptr<BannerAdPartnerAdapterProtocol> {
        // The mediation is looked up at each request, not when the maker is stored. A partner
        // asked for without it gets null.
        if (alive.expired() || !headless_ || !headless_->ads()) return nullptr;
        auto& mediation = *headless_->ads();
        // The call returns a maker for the banner partners, which is used at once for this one
        // partner and then dropped.
        return bannerNetworkAdapters(mediation.context(), mediation.partners(), adNetworks_->banners)(partner,
                                                                                                       std::move(configs));
    };
}

void AppDelegate::wireAds() {
    auto mediation = headless_->ads();
    if (!mediation) return;
    std::weak_ptr<bool> alive = alive_;
    auto& interstitials = adNetworks_->interstitials;
    // `alive` is tested first in each of these closures, since reading a member through `this` is
    // only valid while the delegate exists.
    interstitials.hasRootViewController = [this, alive] {
        return !alive.expired() && app_ && app_->rootViewController() != nullptr;
    };
    interstitials.mainWindow = [this, alive]() -> std::shared_ptr<ui::View> {
        if (alive.expired() || !app_) return nullptr;
        return app_->mainWindow();
    };
    auto presenter = [this, alive](platform::adsdk::InterstitialSdkAd& ad) {
        if (alive.expired() || !presentation_) return;
        // The ad must already be owned by a shared pointer. Only a weak one is kept, so an open
        // page does not prolong the ad's life.
        std::weak_ptr<platform::adsdk::InterstitialSdkAd> shown = ad.shared_from_this();
        // The close action needs the page, which does not exist yet. This cell is filled once the
        // page is made, and its weak pointer avoids a cycle through the button.
        auto page = std::make_shared<std::weak_ptr<ui::ViewController>>();
        auto made = interstitialPage([this, alive, shown, page] {
            if (alive.expired()) return;
            // The page goes first, then the ad is told. The two checks are separate, so an ad
            // whose page has already gone is still closed.
            if (auto screen = page->lock(); screen && presentation_) presentation_->dismissPresentedViewController(screen, nullptr);
            if (auto closed = shown.lock()) closed->close();
        });
        *page = made;
        presentation_->showAgnosticModalViewController(made);
    };
    // Each of these SDKs gets its own copy of the presenter; a network added to
    // InterstitialAdNetworks needs a place in this list to use the same page.
    for (auto* sdk : {&interstitials.inneractive, &interstitials.admob, &interstitials.pubmatic, &interstitials.mobilefuse,
                      &interstitials.tappx, &interstitials.inmobi}) {
        sdk->presenter = presenter;
    }
    mediation->setInterstitialAdapters(
        interstitialNetworkAdapters(mediation->context(), mediation->partners(), interstitials));
    // A server-to-server creative's web link opens in the in-app browser.
    mediation->setOpenBrowser([this, alive](const std::string& url) {
        if (alive.expired() || !presentation_) return;
        presentation_->showAgnosticModalViewController(BrowserController::make(url, nullptr));
    });
}

void AppDelegate::linkInterstitials(SettingsBurnNumberViewController::Links& links) {
    std::weak_ptr<bool> alive = alive_;
    // The interstitial coordinator is reached through the banner one, afresh at each call, and is
    // null when any step on the way is missing.
    auto coordinator = [this, alive]() -> std::shared_ptr<InterstitialAdCoordinator> {
        if (alive.expired() || !headless_ || !headless_->ads()) return nullptr;
        auto banners = headless_->ads()->viewManager()->coordinator();
        return banners ? banners->interstitialCoordinator() : nullptr;
    };
    // A load counts as pending for as long as its handler is still set on the coordinator.
    links.interstitialLoadPending = [coordinator] {
        auto interstitials = coordinator();
        return interstitials && interstitials->hasAdLoadHandler();
    };
    links.loadInterstitial = [coordinator](std::function<void(bool)> loaded) {
        auto interstitials = coordinator();
        // Answering false at once lets the burn screen carry on when there is no coordinator.
        if (!interstitials) return loaded(false);
        // The handler is set before the load starts, so a result that arrives during
        // loadNextAdUnit still finds it.
        interstitials->setAdLoadHandler(std::move(loaded));
        interstitials->loadNextAdUnit();
        interstitials->beginAdLoadWatchdog();
    };
    links.showInterstitial = [coordinator](std::function<void(bool)> shown) {
        auto interstitials = coordinator();
        if (!interstitials) return shown(false);
        // As with loading, the handler goes in before the call that may use it.
        interstitials->setAdShowHandler(std::move(shown));
        interstitials->showNextAd();
    };
}

}  // namespace qv
