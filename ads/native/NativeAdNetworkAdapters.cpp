/*
 * Requests native ads from five networks through one adapter class and turns what they deliver
 * into values the slot can show. requestAd creates an SDK ad and passes it callbacks that carry
 * the load number; delivered wraps a loaded ad in its partner's value class and hands it to
 * adLoaded, while failures go to loadFailed. A value's attach then binds it to the slot's view.
 * AdMob and PubMatic need their own nibs, so installNetworkNativeNibs must run before their first
 * request. AdMob ads of one adapter share a single view, whereas each PubMatic ad gets a new one.
 */
#include "ads/native/NativeAdNetworkAdapters.h"

#include <charconv>

#include "ads/AdContext.h"
#include "ads/banner/BannerAdViewManager.h"
#include "ads/native/NativeAdViewController.h"
#include "foundation/cells/ViewLayoutExtensions.h"
#include "foundation/styles/QVRNButtonStyle.h"
#include "foundation/styles/QVRNFontStyle.h"
#include "foundation/styles/UIColorPalette.h"
#include "platform/ui/Bundle.h"
#include "platform/ui/Button.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/Constraint.h"
#include "platform/ui/GestureRecognizer.h"
#include "platform/ui/View.h"
#include "platform/ui/ViewController.h"

namespace qv {

namespace adsdk = platform::adsdk;

// Takes a random 0 to 29 off the expiration time, so ads loaded together need not expire together.
// With a draw of 12, 300 becomes 288, but 10 stays 10: subtracting there would give an interval of
// zero or less.
double nativeExpirationInterval(double expirationTime, platform::Random& random) {
    const auto spread = static_cast<double>(random.nextBelow(30));
    return expirationTime > spread ? expirationTime - spread : expirationTime;
}

// Reads the whole tag as one signed 64-bit number: "+42" gives 42 and "-7" gives -7, while "",
// "+", "++7" and "+-7" give nothing. The plus is stripped by hand because from_chars does not
// accept one.
std::optional<int64_t> parseInmobiPlacement(std::string_view tag) {
    const bool plus = !tag.empty() && tag.front() == '+';
    if (plus) tag.remove_prefix(1);
    // One sign at most; from_chars reads a minus itself.
    if (tag.empty() || tag.front() == '+' || (plus && tag.front() == '-')) return std::nullopt;
    int64_t value = 0;
    const auto [end, error] = std::from_chars(tag.data(), tag.data() + tag.size(), value);
    // Stopping short of the end means trailing characters, as in "12a", and a number outside the
    // 64-bit range sets error. Both refuse the tag.
    if (error != std::errc() || end != tag.data() + tag.size()) return std::nullopt;
    return value;
}

// The closure copies the struct, but its network members are references, so the network objects
// themselves must outlive the factory.
NativeAdCoordinator::NetworkAdapterFactory nativeNetworkAdapters(NativeAdNetworks networks) {
    return [networks](AdContext& context, AdPartnerTables& partners, std::weak_ptr<NativeAdCoordinator> coordinator,
                      const NativeAdAdapterConfiguration& entry) -> std::shared_ptr<NativeAdBasePartnerAdapter> {
        adsdk::NativeSdkNetwork* network = nullptr;
        switch (entry.partnerID) {
            case AdPartnerID::smaato: network = &networks.smaato; break;
            case AdPartnerID::mobilefuse: network = &networks.mobilefuse; break;
            case AdPartnerID::inmobi: network = &networks.inmobi; break;
            case AdPartnerID::admob: network = &networks.admob; break;
            case AdPartnerID::pubmatic: network = &networks.pubmatic; break;
            // Partners without a network in this switch, such as house or facebook, get no adapter
            // from this factory.
            default: return nullptr;
        }
        // One class serves all five partners, so the partner ID goes in as an argument and the
        // adapter branches on it. The PubMatic account is passed to each of them but read only for
        // PubMatic.
        return NativeAdBasePartnerAdapter::make<NativeAdNetworkPartnerAdapter>(
            context, partners, std::move(coordinator), entry, entry.partnerID, *network, networks.pubmaticAccount);
    };
}

// --- values ---

namespace {

// The first image becomes the logo and the icon becomes the advertiser's image. A missing rating
// turns into 0, while a missing button text or sponsor stays absent.
NativeAdProtocol::Assets smaatoAssets(const adsdk::NativeSdkAssets& raw) {
    NativeAdProtocol::Assets assets;
    assets.title = raw.title.value_or("");
    assets.subtitle = raw.mainText.value_or("");
    assets.ctaText = raw.ctaText;
    assets.logoImage = raw.images.empty() ? nullptr : raw.images.front();
    assets.advertiserImage = raw.icon;
    assets.advertiserName = raw.sponsored;
    assets.starRating = raw.rating.value_or(0);
    return assets;
}

// The network's own "has" flags decide, not the presence of a value: a title with its flag off
// becomes empty text even if one was sent. The pictures are the other way round from Smaato's,
// with the icon as logo and the first image for the advertiser.
NativeAdProtocol::Assets mobileFuseAssets(const adsdk::NativeSdkAssets& raw) {
    NativeAdProtocol::Assets assets;
    assets.title = raw.saysHasTitle ? raw.title.value_or("") : "";
    assets.subtitle = raw.saysHasDescription ? raw.mainText.value_or("") : "";
    // With the flag off the text is present but empty, which is not the same as absent. With the
    // flag on, an absent text stays absent.
    assets.ctaText = raw.saysHasCtaText ? raw.ctaText : std::optional<std::string>("");
    assets.logoImage = raw.icon;
    assets.advertiserImage = raw.images.empty() ? nullptr : raw.images.front();
    assets.advertiserName = raw.saysHasSponsored ? raw.sponsored : std::optional<std::string>("");
    return assets;
}

// Leaves the ad's images and sponsor aside: the advertiser line is a fixed "Ad", and attach puts
// the network's primary view on the right-hand side instead.
NativeAdProtocol::Assets inmobiAssets(const adsdk::NativeSdkAssets& raw) {
    NativeAdProtocol::Assets assets;
    assets.title = raw.title.value_or("");
    assets.subtitle = raw.mainText.value_or("");
    assets.ctaText = raw.ctaText;
    assets.logoImage = raw.icon;
    assets.advertiserName = "Ad";
    return assets;
}

}  // namespace

// The base is initialised before rawAd_, so the assets are read while the parameter still holds
// the ad, and it is moved afterwards. The other value classes that read assets rely on the same
// order.
NativeAdSmaato::NativeAdSmaato(std::weak_ptr<NativeAdBasePartnerAdapter> adapter, std::shared_ptr<adsdk::NativeSdkAd> rawAd,
                               double impressionTime, float normalizedECPM, platform::Clock::TimePoint expirationDate)
    : NativeAdProtocol(std::move(adapter), impressionTime, normalizedECPM, expirationDate, smaatoAssets(rawAd->assets())),
      rawAd_(std::move(rawAd)) {}

// Hands the network the slot's view and its clickable views. No recogniser is added here, unlike
// for InMobi; clicks come back through the adapter's clicked callback.
void NativeAdSmaato::attach(NativeAdViewController& controller) {
    rawAd_->registerViews(controller.view(), controller.clickableViews());
}

NativeAdMobileFuse::NativeAdMobileFuse(std::weak_ptr<NativeAdBasePartnerAdapter> adapter,
                                       std::shared_ptr<adsdk::NativeSdkAd> rawAd, double impressionTime,
                                       float normalizedECPM, platform::Clock::TimePoint expirationDate)
    : NativeAdProtocol(std::move(adapter), impressionTime, normalizedECPM, expirationDate,
                       mobileFuseAssets(rawAd->assets())),
      rawAd_(std::move(rawAd)) {}

void NativeAdMobileFuse::attach(NativeAdViewController& controller) {
    rawAd_->registerViews(controller.view(), controller.clickableViews());
}

NativeAdInmobi::NativeAdInmobi(std::weak_ptr<NativeAdBasePartnerAdapter> adapter, std::shared_ptr<adsdk::NativeSdkAd> rawAd,
                               double impressionTime, float normalizedECPM, platform::Clock::TimePoint expirationDate)
    : NativeAdProtocol(std::move(adapter), impressionTime, normalizedECPM, expirationDate, inmobiAssets(rawAd->assets())),
      rawAd_(std::move(rawAd)) {}

// Each call gives a new recogniser; attach keeps one for the button and one for the whole view.
// The ad owns them, so the closure holds the ad weakly to avoid a cycle.
std::shared_ptr<platform::ui::TapGestureRecognizer> NativeAdInmobi::makeRecognizer() {
    std::weak_ptr<NativeAdInmobi> weak = weak_from_this();
    return std::make_shared<platform::ui::TapGestureRecognizer>([weak](platform::ui::GestureRecognizer&) {
        if (auto self = weak.lock()) self->onTap();
    });
}

void NativeAdInmobi::attach(NativeAdViewController& controller) {
    // An ad that is not loaded attaches nothing, neither taps nor primary view. detach copes with
    // that, since it checks each piece before removing it.
    if (!rawAd_->isLoaded()) return;
    // The recognisers are made once and kept, so that detach can remove the same objects and a
    // later attach can use them again.
    if (!ctaButtonTapGestureRecognizer_) ctaButtonTapGestureRecognizer_ = makeRecognizer();
    if (!mainViewTapGestureRecognizer_) mainViewTapGestureRecognizer_ = makeRecognizer();
    if (controller.ctaButton) controller.ctaButton->addGestureRecognizer(ctaButtonTapGestureRecognizer_);
    controller.view()->addGestureRecognizer(mainViewTapGestureRecognizer_);
    const auto& right = controller.rightView;
    if (!right) return;
    // The primary view is built for the width the right-hand view has at this moment. If that
    // width changes later, nothing here asks for a new one.
    auto primary = rawAd_->primaryView(right->bounds().width);
    if (!primary) return;
    // The size is read before the view goes under constraints, because it is then fixed through
    // the width and height constants below.
    const auto size = primary->bounds().size();
    primary->setTranslatesAutoresizingMaskIntoConstraints(false);
    right->addSubview(primary);
    platform::ui::LayoutConstraint::activate({
        primary->widthAnchor().constraintEqualToConstant(size.width),
        primary->heightAnchor().constraintEqualToConstant(size.height),
        primary->centerYAnchor().constraintEqualTo(right->centerYAnchor()),
        primary->rightAnchor().constraintEqualTo(right->rightAnchor()),
    });
    // Stored only once the view is in the slot, so detach takes out just what attach put in.
    primaryView_ = std::move(primary);
}

void NativeAdInmobi::detach(NativeAdViewController& controller) {
    if (ctaButtonTapGestureRecognizer_ && controller.ctaButton) {
        controller.ctaButton->removeGestureRecognizer(*ctaButtonTapGestureRecognizer_);
    }
    if (mainViewTapGestureRecognizer_ && controller.isViewLoaded()) {
        controller.view()->removeGestureRecognizer(*mainViewTapGestureRecognizer_);
    }
    // The view leaves the slot before the raw ad recycles it, so a recycled view is not left on
    // screen. Clearing the callbacks last cuts the raw ad's link to the adapter.
    if (primaryView_) primaryView_->removeFromSuperview();
    primaryView_.reset();
    rawAd_->recyclePrimaryView();
    rawAd_->clearCallbacks();
}

// Taps on the button and on the main view both end here, and the raw ad opens its own landing
// page.
void NativeAdInmobi::onTap() { rawAd_->reportClickAndOpenLandingPage(); }

namespace {

constexpr const char* kAdMobNib = "NativeAdMainAdMobView";
constexpr const char* kPubmaticNib = "NativeAdMainPubmaticView";

// Adds a new T on top of the parent's earlier subviews. Autoresizing is off, so the view has no
// useful position until the caller adds constraints.
template <typename T>
std::shared_ptr<T> placed(const std::shared_ptr<ui::View>& parent, const char* identifier) {
    auto view = std::make_shared<T>();
    view->setTranslatesAutoresizingMaskIntoConstraints(false);
    view->setAccessibilityIdentifier(identifier);
    parent->addSubview(view);
    return view;
}

// The AdMob nib: the network's ad view carrying the native view's outlets, with the network's
// media view as the right-hand view; its asset views are those outlets.
std::shared_ptr<ui::View> makeAdMobView() {
    // The root must be of this type: admobLoader casts the loaded view to it and gives up if the
    // cast fails.
    auto root = std::make_shared<adsdk::NativeSdkAdView>();
    root->setFrame({0, 0, 375, 72});
    root->setAccessibilityIdentifier("admob.adView");
    auto image = placed<ui::ImageView>(root, NativeAdViewController::kImageID);
    auto title = placed<ui::Label>(root, NativeAdViewController::kTitleID);
    auto subtitle = placed<ui::Label>(root, NativeAdViewController::kSubtitleID);
    auto logo = placed<ui::ImageView>(root, NativeAdViewController::kAdvertiserLogoID);
    auto advertiser = placed<ui::Label>(root, NativeAdViewController::kAdvertiserID);
    auto adMark = placed<ui::Label>(root, NativeAdViewController::kAdLabelID);
    auto cta = placed<ui::Button>(root, NativeAdViewController::kCtaID);
    auto stars = placed<ui::ImageView>(root, NativeAdViewController::kStarRatingID);
    // Carries the right-hand view's identifier, under which admobLoader looks for a media view in
    // the controller's original views.
    auto media = placed<adsdk::NativeSdkMediaView>(root, NativeAdViewController::kRightViewID);
    // Holds nothing here but has to exist, because NativeAdAdMob::make refuses a set of views
    // without an extras view.
    placed<ui::View>(root, NativeAdViewController::kExtrasID);
    adMark->setText("Ad");
    // NativeAdAdMob::make needs six of these outlets: image, headline, body, call to action,
    // advertiser and icon. The star rating is optional there, as is a price view, which is not set
    // here.
    root->imageView = image;
    root->headlineView = title;
    root->bodyView = subtitle;
    root->callToActionView = cta;
    root->advertiserView = advertiser;
    root->iconView = logo;
    root->starRatingView = stars;
    root->mediaView = media;
    NativeAdViewController::layOutStandardViews(root);
    return root;
}

// The PubMatic nib: the network's template view with a title, a description and a button. It has
// no image, so its texts begin at the strip's margin, where the slot's own row of texts begins
// when the ad brings no image.
std::shared_ptr<ui::View> makePubmaticView() {
    // renderPubmatic casts the instantiated nib to this type, and a different root would fail the
    // load.
    auto root = std::make_shared<adsdk::NativeSdkTemplateView>();
    root->setAccessibilityIdentifier("pubmatic.template");
    auto title = placed<ui::Label>(root, "pubmatic.title");
    auto body = placed<ui::Label>(root, "pubmatic.description");
    auto cta = placed<ui::Button>(root, "pubmatic.cta");
    root->titleLabel = title;
    root->descriptionLabel = body;
    root->ctaButton = cta;
    // Title and description stay in the two rows above the slot's advertiser line, and end
    // before the button, which shows its whole title (the texts give way).
    cta->setContentCompressionResistancePriority(ui::LayoutPriority::required - 1, ui::View::Axis::Horizontal);
    // Negative constants pull a right edge inwards. The texts have an upper limit on the right
    // instead of a fixed edge, so a short text keeps its own width and a long one ends 8 points
    // before the button.
    ui::LayoutConstraint::activate({
        title->leftAnchor().constraintEqualTo(root->leftAnchor(), NativeAdViewController::kMargin),
        title->topAnchor().constraintEqualTo(root->topAnchor(), 5),
        title->rightAnchor().constraintLessThanOrEqualTo(cta->leftAnchor(), -8),
        body->leftAnchor().constraintEqualTo(title->leftAnchor()),
        body->topAnchor().constraintEqualTo(title->bottomAnchor(), 1),
        body->rightAnchor().constraintLessThanOrEqualTo(cta->leftAnchor(), -8),
        cta->rightAnchor().constraintEqualTo(root->rightAnchor(), -8),
        cta->centerYAnchor().constraintEqualTo(root->centerYAnchor()),
        cta->widthAnchor().constraintGreaterThanOrEqualToConstant(72),
        cta->heightAnchor().constraintEqualToConstant(28),
    });
    return root;
}

// Unlike Smaato's, a missing rating stays absent here instead of becoming 0. The views travel
// inside the assets as customViews.
NativeAdProtocol::Assets admobAssets(const adsdk::NativeSdkAssets& raw, NativeAdCustomViews views) {
    NativeAdProtocol::Assets assets;
    assets.title = raw.title.value_or("");
    assets.subtitle = raw.mainText.value_or("");
    assets.ctaText = raw.ctaText;
    assets.logoImage = raw.images.empty() ? nullptr : raw.images.front();
    assets.advertiserImage = raw.icon;
    assets.advertiserName = raw.sponsored;
    assets.starRating = raw.rating;
    assets.priceString = raw.price;
    assets.customViews = std::move(views);
    return assets;
}

// Title and subtitle stay unset because the rendered template view shows the ad's own texts. The
// button text is set to empty, not left absent.
NativeAdProtocol::Assets pubmaticAssets() {
    NativeAdProtocol::Assets assets;
    assets.ctaText = "";
    return assets;
}

}  // namespace

// A nib already registered under the name is kept, so repeated calls change nothing and an earlier
// registration wins.
void installNetworkNativeNibs(ui::Bundle& bundle) {
    if (!bundle.nibNamed(kAdMobNib)) bundle.registerNib(kAdMobNib, makeAdMobView);
    if (!bundle.nibNamed(kPubmaticNib)) bundle.registerNib(kPubmaticNib, makePubmaticView);
}

std::shared_ptr<NativeAdAdMob> NativeAdAdMob::make(std::weak_ptr<NativeAdBasePartnerAdapter> adapter,
                                                   std::shared_ptr<adsdk::NativeSdkAd> ad,
                                                   std::shared_ptr<adsdk::NativeSdkAdView> adView,
                                                   const NativeAdCustomViews& customViews, double impressionTime,
                                                   float normalizedECPM, platform::Clock::TimePoint expirationDate) {
    // The star rating, price and media views may be missing, but the six views tested here go into
    // the map without a further check, so a missing one means no ad.
    if (!adView || !adView->imageView || !adView->headlineView || !adView->bodyView || !adView->callToActionView ||
        !adView->advertiserView || !adView->iconView) {
        return nullptr;
    }
    // The network's ad view has no outlet for the extras view, so it comes from the controller's
    // original views.
    const auto extras = customViews.find(NativeAdSubviewType::extras);
    if (customViews.empty() || extras == customViews.end() || !extras->second) return nullptr;
    NativeAdCustomViews views{{NativeAdSubviewType::main, adView},
                              {NativeAdSubviewType::image, adView->imageView},
                              {NativeAdSubviewType::title, adView->headlineView},
                              {NativeAdSubviewType::subtitle, adView->bodyView},
                              {NativeAdSubviewType::cta, adView->callToActionView},
                              {NativeAdSubviewType::advertiserName, adView->advertiserView},
                              {NativeAdSubviewType::advertiserLogo, adView->iconView},
                              {NativeAdSubviewType::extras, extras->second}};
    // Optional views are added only when present, so the map holds no null entries for them.
    if (adView->priceView) views[NativeAdSubviewType::price] = adView->priceView;
    if (adView->starRatingView) views[NativeAdSubviewType::starRating] = adView->starRatingView;
    return std::make_shared<NativeAdAdMob>(std::move(adapter), std::move(ad), std::move(adView), std::move(views),
                                           impressionTime, normalizedECPM, expirationDate);
}

NativeAdAdMob::NativeAdAdMob(std::weak_ptr<NativeAdBasePartnerAdapter> adapter, std::shared_ptr<adsdk::NativeSdkAd> ad,
                             std::shared_ptr<adsdk::NativeSdkAdView> adView, NativeAdCustomViews views,
                             double impressionTime, float normalizedECPM, platform::Clock::TimePoint expirationDate)
    : NativeAdProtocol(std::move(adapter), impressionTime, normalizedECPM, expirationDate,
                       admobAssets(ad->assets(), std::move(views))),
      ad_(std::move(ad)),
      adView_(std::move(adView)) {}

void NativeAdAdMob::attach(NativeAdViewController&) {
    // The adapter's one ad view serves its AdMob ads in turn, so the ad is bound when it is
    // attached and not when it is made.
    adView_->nativeAd = ad_;
    if (adView_->mediaView) adView_->mediaView->mediaContent = ad_;
}

// The view is shared, so the outgoing ad must be detached before the next one is attached; the
// other way round, this line would unbind the new ad.
void NativeAdAdMob::detach(NativeAdViewController&) { adView_->nativeAd = nullptr; }

NativeAdPubmatic::NativeAdPubmatic(std::weak_ptr<NativeAdBasePartnerAdapter> adapter,
                                   std::shared_ptr<adsdk::NativeSdkAd> ad, std::shared_ptr<ui::View> mainView,
                                   double impressionTime, float normalizedECPM, platform::Clock::TimePoint expirationDate)
    : NativeAdProtocol(std::move(adapter), impressionTime, normalizedECPM, expirationDate, pubmaticAssets()),
      ad_(std::move(ad)),
      mainView_(std::move(mainView)) {}

void NativeAdPubmatic::attach(NativeAdViewController& controller) {
    mainView_->setTranslatesAutoresizingMaskIntoConstraints(false);
    // Index 0 puts the template behind the slot's other subviews, which stay visible above it. It
    // has to be inserted before it can be pinned to its superview.
    controller.view()->insertSubview(mainView_, 0);
    UIView::pinToSuperview(*mainView_);
}

void NativeAdPubmatic::detach(NativeAdViewController&) { mainView_->removeFromSuperview(); }

// --- adapters ---

bool NativeAdNetworkPartnerAdapter::admobLoader() {
    // Has three states: unset means not tried yet, and true or false is the remembered outcome. A
    // failure is therefore final for this adapter, even if the nib is registered later.
    if (admobLoader_) return *admobLoader_;
    // Recorded as failed first, so the early return below leaves the right answer behind.
    admobLoader_ = false;
    auto controller = std::make_shared<NativeAdViewController>(kAdMobNib);
    controller->loadViewIfNeeded();
    auto adView = std::dynamic_pointer_cast<adsdk::NativeSdkAdView>(controller->view());
    if (!adView || !controller->originalViews()) return false;
    // The controller is local and goes away at the end, so the adapter keeps the views that later
    // ads need.
    adView_ = adView;
    customViews_ = controller->originalViews();
    const auto right = customViews_->find(NativeAdSubviewType::rightView);
    if (right != customViews_->end()) {
        if (auto media = std::dynamic_pointer_cast<adsdk::NativeSdkMediaView>(right->second)) adView_->mediaView = media;
    }
    network_.script.note({"makeLoader", {{"unit", currentAdUnit().tag}, {"types", "native"}}});
    admobLoader_ = true;
    return true;
}

// On success this calls adLoaded itself. On failure it returns false without reporting, and
// delivered then calls loadFailed.
bool NativeAdNetworkPartnerAdapter::renderPubmatic(uint64_t load, const std::shared_ptr<adsdk::NativeSdkAd>& ad) {
    // Each ad gets a fresh template, so rendering a new ad leaves the one on screen untouched.
    const auto nib = ui::Bundle::main().nibNamed(kPubmaticNib);
    auto view = std::dynamic_pointer_cast<adsdk::NativeSdkTemplateView>(nib ? nib->instantiate() : nullptr);
    if (!view) return false;
    // Styling is skipped for an outlet that is missing or of another type; that alone does not
    // fail the load.
    if (auto title = std::dynamic_pointer_cast<ui::Label>(view->titleLabel)) UILabel::styleWith(*title, QVRNFontStyle(36));
    if (auto body = std::dynamic_pointer_cast<ui::Label>(view->descriptionLabel)) {
        UILabel::styleWith(*body, QVRNFontStyle(48));
    }
    if (auto cta = std::dynamic_pointer_cast<ui::Button>(view->ctaButton)) UIButton::styleWith(*cta, QVRNButtonStyle(5));
    view->setBackgroundColor(UIColor::qvrnBannerBackground());
    activeAd_ = ad;
    if (!view->render(*ad)) return false;
    const auto& unit = currentAdUnit();
    // PubMatic ads run for the unit's full expiration time, without the random reduction that
    // delivered applies for other networks.
    adLoaded(load, std::make_shared<NativeAdPubmatic>(weak_from_this(), ad, view, unit.cycleTime, unit.normalizedECPM(),
                                                      expiryAfter(unit.expirationTime)));
    return true;
}


bool NativeAdNetworkPartnerAdapter::requestAd(uint64_t load) {
    // Returning false from here on means that no request went out, so no callback will follow for
    // this load.
    std::string unit = currentAdUnit().tag;
    if (partner_ == AdPartnerID::inmobi) {
        const auto placement = parseInmobiPlacement(unit);
        if (!placement) return false;
        if (activeAd_) activeAd_->recyclePrimaryView();
        // The parsed number is sent, not the tag as written: "+42" goes out as "42".
        unit = std::to_string(*placement);
    }
    if (partner_ == AdPartnerID::admob && !admobLoader()) return false;
    std::map<std::string, std::string> passed;
    if (partner_ == AdPartnerID::smaato) passed["images"] = "loaded";
    if (partner_ == AdPartnerID::pubmatic) {
        // Not deployed with an account at the network: no request.
        if (pubmaticAccount_.publisherID.empty() || !pubmaticAccount_.profileID) return false;
        // The loader is noted once per adapter, however many requests follow.
        if (!pubmaticLoaderMade_) {
            network_.script.note({"makeLoader",
                                  {{"unit", unit},
                                   {"publisher", pubmaticAccount_.publisherID},
                                   {"profile", std::to_string(*pubmaticAccount_.profileID)},
                                   {"template", "0"},
                                   {"testMode", "off"}}});
            pubmaticLoaderMade_ = true;
        }
    }
    auto ad = adsdk::NativeSdkAd::make(network_, unit);
    // The request's network object, kept while it loads (AdMob's and PubMatic's loaders hold
    // theirs the same way).
    activeAd_ = ad;
    // activeAd_ is set before this call, so if the network fails at once, the callback's reset is
    // not overwritten afterwards. The local pointer keeps the ad alive until load returns.
    ad->load(callbacks(load), std::move(passed));
    return true;
}

adsdk::NativeSdkAd::Callbacks NativeAdNetworkPartnerAdapter::callbacks(uint64_t load) {
    // The SDK ad holds these closures and can outlive the adapter, so they reach it weakly and do
    // nothing to it once it is gone. The cast down from the base holds because this object is the
    // one that made the pointer.
    std::weak_ptr<NativeAdBasePartnerAdapter> weakBase = weak_from_this();
    auto self = [weakBase] { return std::static_pointer_cast<NativeAdNetworkPartnerAdapter>(weakBase.lock()); };
    adsdk::NativeSdkAd::Callbacks callbacks;
    // The load number travels with the callback, so adLoaded and loadFailed are told which request
    // an answer belongs to.
    callbacks.loaded = [self, load](adsdk::NativeSdkAd& ad) {
        if (auto adapter = self()) adapter->delivered(load, ad);
    };
    callbacks.failed = [self, load](adsdk::NativeSdkAd&) {
        if (auto adapter = self()) {
            adapter->activeAd_.reset();
            adapter->loadFailed(load);
        }
    };
    callbacks.clicked = [self](adsdk::NativeSdkAd&) {
        if (auto adapter = self()) adapter->tracker().track(AdReportAction::click);
    };
    // MobileFuse ads get no impression callback, so the adapter tracks no impressionComplete for
    // them.
    if (partner_ != AdPartnerID::mobilefuse) {
        callbacks.impression = [self](adsdk::NativeSdkAd&) {
            if (auto adapter = self()) adapter->tracker().track(AdReportAction::impressionComplete);
        };
    }
    if (partner_ == AdPartnerID::smaato || partner_ == AdPartnerID::mobilefuse) {
        // Expiry notices end whatever request is under way, whichever ad they concern.
        callbacks.expired = [self](adsdk::NativeSdkAd&) {
            if (auto adapter = self()) {
                adapter->activeAd_.reset();
                adapter->endPendingLoad();
            }
        };
    }
    if (partner_ != AdPartnerID::mobilefuse) {
        // Captured by reference and used without the adapter, so the notices for opened and closed
        // pages go out even after it is gone. The coordinator pauses on the first and may resume
        // on the second, so they have to come in pairs. The center must outlive the ads.
        auto& center = context().runtime().notificationCenter;
        const bool clickFirst = partner_ == AdPartnerID::inmobi;
        callbacks.screenPresented = [self, &center, clickFirst](adsdk::NativeSdkAd&) {
            // For InMobi the click is tracked when its page is presented, ahead of the browser
            // notice.
            if (clickFirst) {
                if (auto adapter = self()) adapter->tracker().track(AdReportAction::click);
            }
            center.post(kBrowserOpenedNotification);
        };
        callbacks.screenDismissed = [&center](adsdk::NativeSdkAd&) { center.post(kBrowserClosedNotification); };
    }
    if (partner_ == AdPartnerID::smaato) {
        // Smaato presents its pages over the slot's screen; with the adapter or its coordinator
        // gone, over a new empty screen, as the network needs one all the same.
        callbacks.presentingViewController = [self](adsdk::NativeSdkAd&) -> std::shared_ptr<platform::ui::ViewController> {
            auto adapter = self();
            auto coordinator = adapter ? adapter->coordinator() : nullptr;
            if (coordinator) return coordinator->viewController();
            return std::make_shared<platform::ui::ViewController>();
        };
    }
    return callbacks;
}

void NativeAdNetworkPartnerAdapter::delivered(uint64_t load, adsdk::NativeSdkAd& ad) {
    const auto& unit = currentAdUnit();
    // The callback gives just a reference; this shared pointer lets the value keep the raw ad
    // alive.
    auto raw = ad.shared_from_this();
    if (partner_ == AdPartnerID::pubmatic) {
        // renderPubmatic has already delivered the ad when it returns true, so there is nothing
        // left to do in that case.
        if (!renderPubmatic(load, raw)) {
            activeAd_.reset();
            loadFailed(load);
        }
        return;
    }
    const bool spreads = partner_ != AdPartnerID::inmobi;
    const double interval =
        spreads ? nativeExpirationInterval(unit.expirationTime, context().runtime().random) : unit.expirationTime;
    std::shared_ptr<NativeAdProtocol> value;
    switch (partner_) {
        case AdPartnerID::smaato:
            value = std::make_shared<NativeAdSmaato>(weak_from_this(), raw, unit.cycleTime, unit.normalizedECPM(),
                                                     expiryAfter(interval));
            break;
        case AdPartnerID::admob:
            // admobLoader filled both before the request went out. make can still refuse the
            // views, and the load then counts as failed.
            if (adView_ && customViews_) {
                value = NativeAdAdMob::make(weak_from_this(), raw, adView_, *customViews_, unit.cycleTime,
                                            unit.normalizedECPM(), expiryAfter(interval));
            }
            if (!value) {
                loadFailed(load);
                return;
            }
            break;
        case AdPartnerID::mobilefuse:
            value = std::make_shared<NativeAdMobileFuse>(weak_from_this(), raw, unit.cycleTime, unit.normalizedECPM(),
                                                         expiryAfter(interval));
            break;
        // Reached for InMobi alone, as PubMatic returned above and the factory makes no other
        // partners. A partner added to the factory needs its own case, or its ads would be wrapped
        // as InMobi's.
        default:
            value = std::make_shared<NativeAdInmobi>(weak_from_this(), raw, unit.cycleTime, unit.normalizedECPM(),
                                                     expiryAfter(interval));
            break;
    }
    adLoaded(load, std::move(value));
}

}  // namespace qv
