// The ad networks of the app: their stand-in SDKs, the banner, interstitial and native adapters
// made on them, the full-screen page a shown interstitial is, and what the screens reach of it;
// the locations the ad side reads.
#include "apps/quenvora/AdsCoordinator.h"

#include "ads/AdMediation.h"
#include "ads/banner/BannerAdNetworkAdapters.h"
#include "ads/interstitial/InterstitialAdNetworks.h"
#include "ads/native/NativeAdNetworkAdapters.h"
#include "foundation/views/BrowserController.h"
#include "platform/ui/Button.h"
#include "platform/ui/Constraint.h"
#include "platform/ui/Font.h"
#include "platform/ui/Label.h"
#include "shell/App.h"
#include "shell/LocationHelper.h"
#include "shell/VCPresentationManager.h"

namespace qv {

namespace ui = platform::ui;

struct AdsCoordinator::AdNetworks {
    explicit AdNetworks(platform::Runtime& runtime)
        : banners(runtime.clock), interstitials(runtime.clock), native(runtime.clock) {}
    BannerAdNetworks banners;
    InterstitialAdNetworks interstitials;
    struct Native {
        explicit Native(platform::Clock& clock)
            : smaato(clock), mobilefuse(clock), inmobi(clock), admob(clock), pubmatic(clock) {}
        platform::adsdk::NativeSdkNetwork smaato, mobilefuse, inmobi, admob, pubmatic;
    } native;
};

namespace {

// The app's location helper as the ad side asks it: the fix it keeps and a fresh one. It is
// made after the ad side, so it is looked up at each question; none yet: no fix.
class HelperAdLocations : public AdLocationSource {
public:
    explicit HelperAdLocations(std::function<std::shared_ptr<LocationHelper>()> helper) : helper_(std::move(helper)) {}

    std::optional<AdLocationFix> location() const override {
        auto helper = helper_();
        return helper && helper->location() ? std::optional(fix(*helper->location())) : std::nullopt;
    }
    void currentLocation(Completion completion) override {
        auto helper = helper_();
        if (!helper) return completion(std::nullopt, std::string(LocationHelper::kNotEnabledError));
        helper->currentLocationWithCompletion(
            [completion = std::move(completion)](std::optional<platform::Location> location, std::optional<std::string> error) {
                completion(location ? std::optional(fix(*location)) : std::nullopt, std::move(error));
            });
    }

private:
    static AdLocationFix fix(const platform::Location& location) {
        return {location.latitude,           location.longitude,        location.altitude, location.horizontalAccuracy,
                location.verticalAccuracy,   location.course,           location.speed};
    }

    std::function<std::shared_ptr<LocationHelper>()> helper_;
};

// A shown interstitial: a full-screen page with the network's view of the ad and a button that
// closes it. The creative may be any colour, so the page's own texts sit on dark plates of their
// own, white, and read over any ad; the page follows the window's size.
std::shared_ptr<ui::ViewController> interstitialPage(const std::shared_ptr<ui::View>& ad, std::function<void()> close) {
    auto page = std::make_shared<ui::ViewController>();
    page->setModalPresentationStyle(ui::ModalPresentationStyle::FullScreen);
    page->setTitle("Advertisement");
    const auto& root = page->view();
    const auto plate = ui::Color::make(0, 0, 0, 0.72);
    ad->setTranslatesAutoresizingMaskIntoConstraints(false);
    root->addSubview(ad);
    auto label = std::make_shared<ui::Label>();
    label->setText("Advertisement");
    label->setFont(ui::Font::system(13, ui::FontWeight::Semibold));
    label->setTextColor(ui::Color::white());
    label->setBackgroundColor(plate);
    label->setTextAlignment(ui::TextAlignment::Center);
    label->layer().cornerRadius = 4;
    label->setClipsToBounds(true);
    label->setTranslatesAutoresizingMaskIntoConstraints(false);
    root->addSubview(label);
    auto button = std::make_shared<ui::Button>();
    button->setTitle("Close", 0);
    button->setTitleColor(ui::Color::white(), 0);
    button->titleLabel()->setFont(ui::Font::system(17, ui::FontWeight::Semibold));
    button->setBackgroundColor(plate);
    button->setContentEdgeInsets({0, 20, 0, 20});
    button->layer().cornerRadius = 22;
    button->setClipsToBounds(true);
    button->setAccessibilityLabel("Close ad");
    button->setTranslatesAutoresizingMaskIntoConstraints(false);
    button->addAction(ui::ControlEventTouchUpInside, [close = std::move(close)](auto&&...) { close(); });
    root->addSubview(button);
    const auto safe = root->safeAreaLayoutGuide();
    ui::LayoutConstraint::activate({
        ad->leadingAnchor().constraintEqualTo(root->leadingAnchor()),
        ad->trailingAnchor().constraintEqualTo(root->trailingAnchor()),
        ad->topAnchor().constraintEqualTo(root->topAnchor()),
        ad->bottomAnchor().constraintEqualTo(root->bottomAnchor()),
        button->leadingAnchor().constraintEqualTo(safe.leadingAnchor(), 16),
        button->topAnchor().constraintEqualTo(safe.topAnchor(), 16),
        button->heightAnchor().constraintEqualToConstant(44),
        label->leadingAnchor().constraintEqualTo(button->leadingAnchor()),
        label->topAnchor().constraintEqualTo(button->bottomAnchor(), 16),
        label->heightAnchor().constraintEqualToConstant(24),
        label->widthAnchor().constraintEqualToConstant(label->intrinsicContentSize().width + 16),
    });
    return page;
}

}  // namespace

AdsCoordinator::AdsCoordinator(Parts parts) : parts_(std::move(parts)) {}

AdsCoordinator::~AdsCoordinator() = default;

std::shared_ptr<void> AdsCoordinator::networks() const { return networks_; }

void AdsCoordinator::prepare(HeadlessApp::Parts& appParts) {
    networks_ = std::make_shared<AdNetworks>(parts_.runtime);
    std::weak_ptr<bool> alive = alive_;
    // The ad location reports and the networks take their fixes from the app's location helper,
    // and the reports follow the user's tracking permission.
    auto locations = std::make_shared<HelperAdLocations>([this, alive]() -> std::shared_ptr<LocationHelper> {
        return alive.expired() ? nullptr : parts_.location();
    });
    appParts.adLocations = locations;
    appParts.adTrackingAllowed = [this, alive] { return !alive.expired() && parts_.trackingAuthorized(); };
    networks_->banners.locations = locations;
    // The networks' accounts come from the deployment, never from the code.
    networks_->banners.deployment = {parts_.pubmaticPublisherID, parts_.pubmaticProfileID, parts_.criteoStoreID};
    networks_->interstitials.pubmaticAccount = {parts_.pubmaticPublisherID, parts_.pubmaticProfileID};
    // The native slot's networks, on the same stand-ins' native side; a caller may bring its own.
    if (!parts_.nativeNetworks) {
        auto& native = networks_->native;
        parts_.nativeNetworks =
            nativeNetworkAdapters({native.smaato, native.mobilefuse, native.inmobi, native.admob, native.pubmatic,
                                   {parts_.pubmaticPublisherID, parts_.pubmaticProfileID}});
    }
    networks_->banners.isLocationEnabled = [this, alive] {
        if (alive.expired()) return false;
        auto location = parts_.location();
        return location && location->isLocationEnabled();
    };
    if (appParts.bannerNetworks) return;  // the caller brought its own
    appParts.bannerNetworks = [this, alive](AdPartnerID partner, std::vector<BannerAdPartnerConfiguration> configs)
        -> std::shared_ptr<BannerAdPartnerAdapterProtocol> {
        if (alive.expired() || !app_ || !app_->ads()) return nullptr;
        auto& mediation = *app_->ads();
        return bannerNetworkAdapters(mediation.context(), mediation.partners(), networks_->banners)(partner,
                                                                                                    std::move(configs));
    };
}

void AdsCoordinator::wire(HeadlessApp& app) {
    app_ = &app;
    auto mediation = app.ads();
    if (!mediation) return;
    std::weak_ptr<bool> alive = alive_;
    auto& interstitials = networks_->interstitials;
    interstitials.hasRootViewController = [this, alive] { return !alive.expired() && parts_.hasRootViewController(); };
    interstitials.mainWindow = [this, alive]() -> std::shared_ptr<ui::View> {
        if (alive.expired()) return nullptr;
        return parts_.mainWindow();
    };
    auto presenter = [this, alive](platform::adsdk::InterstitialSdkAd& ad) {
        auto presentation = alive.expired() ? nullptr : parts_.presentation();
        if (!presentation) return;
        std::weak_ptr<platform::adsdk::InterstitialSdkAd> shown = ad.shared_from_this();
        auto page = std::make_shared<std::weak_ptr<ui::ViewController>>();
        auto made = interstitialPage(ad.view(), [this, alive, shown, page] {
            if (alive.expired()) return;
            auto presentation = parts_.presentation();
            if (auto screen = page->lock(); screen && presentation) presentation->dismissPresentedViewController(screen, nullptr);
            if (auto closed = shown.lock()) closed->close();
        });
        *page = made;
        presentation->showAgnosticModalViewController(made);
    };
    for (auto* sdk : {&interstitials.inneractive, &interstitials.admob, &interstitials.pubmatic, &interstitials.mobilefuse,
                      &interstitials.tappx, &interstitials.inmobi}) {
        sdk->presenter = presenter;
    }
    mediation->setInterstitialAdapters(
        interstitialNetworkAdapters(mediation->context(), mediation->partners(), interstitials));
    // The post-call feed's network is set up when banners first start.
    mediation->setContentFeedSetUp([this, alive] {
        if (!alive.expired()) postCallFeed();
    });
    // A rich-media banner that grows into a screen of its own goes through the app's queue.
    mediation->viewManager()->setPresentation([this, alive]() -> std::shared_ptr<ModalPresentationQueue> {
        return alive.expired() ? nullptr : parts_.presentation();
    });
    // A server-to-server creative's web link opens in the in-app browser, which the banner and
    // native rotations wait for as for any opened page.
    mediation->setOpenBrowser([this, alive](const std::string& url) {
        auto presentation = alive.expired() ? nullptr : parts_.presentation();
        if (!presentation) return;
        auto browser = BrowserController::make(presentation, url, nullptr);
        if (presentation->showAgnosticModalViewController(browser, browser->modalPriority())) {
            postBrowserDidPresentNotification();
        }
    });
}

void AdsCoordinator::linkInterstitials(SettingsBurnNumberViewController::Links& links) {
    std::weak_ptr<bool> alive = alive_;
    auto coordinator = [this, alive]() -> std::shared_ptr<InterstitialAdCoordinator> {
        if (alive.expired() || !app_ || !app_->ads()) return nullptr;
        auto banners = app_->ads()->viewManager()->coordinator();
        return banners ? banners->interstitialCoordinator() : nullptr;
    };
    links.interstitialLoadPending = [coordinator] {
        auto interstitials = coordinator();
        return interstitials && interstitials->hasAdLoadHandler();
    };
    links.loadInterstitial = [coordinator](std::function<void(bool)> loaded) {
        auto interstitials = coordinator();
        if (!interstitials) return loaded(false);
        interstitials->setAdLoadHandler(std::move(loaded));
        interstitials->loadNextAdUnit();
        interstitials->beginAdLoadWatchdog();
    };
    links.showInterstitial = [coordinator](std::function<void(bool)> shown) {
        auto interstitials = coordinator();
        if (!interstitials) return shown(false);
        interstitials->setAdShowHandler(std::move(shown));
        interstitials->showNextAd();
    };
}

}  // namespace qv
