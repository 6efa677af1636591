#include "ads/native/NativeAdNetworkAdapters.h"

#include <charconv>

#include "ads/AdContext.h"
#include "ads/banner/BannerAdViewManager.h"
#include "ads/native/NativeAdViewController.h"
#include "platform/ui/Button.h"
#include "platform/ui/Constraint.h"
#include "platform/ui/GestureRecognizer.h"
#include "platform/ui/View.h"

namespace qv {

namespace adsdk = platform::adsdk;

double nativeExpirationInterval(double expirationTime, platform::Random& random) {
    const auto spread = static_cast<double>(random.nextBelow(30));
    return expirationTime > spread ? expirationTime - spread : expirationTime;
}

std::optional<int64_t> parseInmobiPlacement(std::string_view tag) {
    const bool plus = !tag.empty() && tag.front() == '+';
    if (plus) tag.remove_prefix(1);
    // One sign at most; from_chars reads a minus itself.
    if (tag.empty() || tag.front() == '+' || (plus && tag.front() == '-')) return std::nullopt;
    int64_t value = 0;
    const auto [end, error] = std::from_chars(tag.data(), tag.data() + tag.size(), value);
    if (error != std::errc() || end != tag.data() + tag.size()) return std::nullopt;
    return value;
}

NativeAdCoordinator::NetworkAdapterFactory nativeNetworkAdapters(NativeAdNetworks networks) {
    return [networks](AdContext& context, AdPartnerTables& partners, std::weak_ptr<NativeAdCoordinator> coordinator,
                      const NativeAdAdapterConfiguration& entry) -> std::shared_ptr<NativeAdBasePartnerAdapter> {
        adsdk::NativeSdkNetwork* network = nullptr;
        switch (entry.partnerID) {
            case AdPartnerID::smaato: network = &networks.smaato; break;
            case AdPartnerID::mobilefuse: network = &networks.mobilefuse; break;
            case AdPartnerID::inmobi: network = &networks.inmobi; break;
            default: return nullptr;
        }
        return NativeAdBasePartnerAdapter::make<NativeAdNetworkPartnerAdapter>(context, partners, std::move(coordinator),
                                                                              entry, entry.partnerID, *network);
    };
}

// --- values ---

namespace {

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

NativeAdProtocol::Assets mobileFuseAssets(const adsdk::NativeSdkAssets& raw) {
    NativeAdProtocol::Assets assets;
    assets.title = raw.saysHasTitle ? raw.title.value_or("") : "";
    assets.subtitle = raw.saysHasDescription ? raw.mainText.value_or("") : "";
    assets.ctaText = raw.saysHasCtaText ? raw.ctaText : std::optional<std::string>("");
    assets.logoImage = raw.icon;
    assets.advertiserImage = raw.images.empty() ? nullptr : raw.images.front();
    assets.advertiserName = raw.saysHasSponsored ? raw.sponsored : std::optional<std::string>("");
    return assets;
}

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

NativeAdSmaato::NativeAdSmaato(std::weak_ptr<NativeAdBasePartnerAdapter> adapter, std::shared_ptr<adsdk::NativeSdkAd> rawAd,
                               double impressionTime, float normalizedECPM, platform::Clock::TimePoint expirationDate)
    : NativeAdProtocol(std::move(adapter), impressionTime, normalizedECPM, expirationDate, smaatoAssets(rawAd->assets())),
      rawAd_(std::move(rawAd)) {}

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

std::shared_ptr<platform::ui::TapGestureRecognizer> NativeAdInmobi::makeRecognizer() {
    std::weak_ptr<NativeAdInmobi> weak = weak_from_this();
    return std::make_shared<platform::ui::TapGestureRecognizer>([weak](platform::ui::GestureRecognizer&) {
        if (auto self = weak.lock()) self->onTap();
    });
}

void NativeAdInmobi::attach(NativeAdViewController& controller) {
    if (!rawAd_->isLoaded()) return;
    if (!ctaButtonTapGestureRecognizer_) ctaButtonTapGestureRecognizer_ = makeRecognizer();
    if (!mainViewTapGestureRecognizer_) mainViewTapGestureRecognizer_ = makeRecognizer();
    if (controller.ctaButton) controller.ctaButton->addGestureRecognizer(ctaButtonTapGestureRecognizer_);
    controller.view()->addGestureRecognizer(mainViewTapGestureRecognizer_);
    const auto& right = controller.rightView;
    if (!right) return;
    auto primary = rawAd_->primaryView(right->bounds().width);
    if (!primary) return;
    const auto size = primary->bounds().size();
    primary->setTranslatesAutoresizingMaskIntoConstraints(false);
    right->addSubview(primary);
    platform::ui::LayoutConstraint::activate({
        primary->widthAnchor().constraintEqualToConstant(size.width),
        primary->heightAnchor().constraintEqualToConstant(size.height),
        primary->centerYAnchor().constraintEqualTo(right->centerYAnchor()),
        primary->rightAnchor().constraintEqualTo(right->rightAnchor()),
    });
    primaryView_ = std::move(primary);
}

void NativeAdInmobi::detach(NativeAdViewController& controller) {
    if (ctaButtonTapGestureRecognizer_ && controller.ctaButton) {
        controller.ctaButton->removeGestureRecognizer(*ctaButtonTapGestureRecognizer_);
    }
    if (mainViewTapGestureRecognizer_ && controller.isViewLoaded()) {
        controller.view()->removeGestureRecognizer(*mainViewTapGestureRecognizer_);
    }
    if (primaryView_) primaryView_->removeFromSuperview();
    primaryView_.reset();
    rawAd_->recyclePrimaryView();
    rawAd_->clearCallbacks();
}

void NativeAdInmobi::onTap() { rawAd_->reportClickAndOpenLandingPage(); }

// --- adapters ---

bool NativeAdNetworkPartnerAdapter::requestAd(uint64_t load) {
    std::string unit = currentAdUnit().tag;
    if (partner_ == AdPartnerID::inmobi) {
        const auto placement = parseInmobiPlacement(unit);
        if (!placement) return false;
        if (activeAd_) activeAd_->recyclePrimaryView();
        unit = std::to_string(*placement);
    }
    activeAd_ = adsdk::NativeSdkAd::make(network_, unit);
    std::map<std::string, std::string> passed;
    if (partner_ == AdPartnerID::smaato) passed["images"] = "loaded";
    activeAd_->load(callbacks(load), std::move(passed));
    return true;
}

adsdk::NativeSdkAd::Callbacks NativeAdNetworkPartnerAdapter::callbacks(uint64_t load) {
    std::weak_ptr<NativeAdBasePartnerAdapter> weakBase = weak_from_this();
    auto self = [weakBase] { return std::static_pointer_cast<NativeAdNetworkPartnerAdapter>(weakBase.lock()); };
    adsdk::NativeSdkAd::Callbacks callbacks;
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
    if (partner_ != AdPartnerID::mobilefuse) {
        callbacks.impression = [self](adsdk::NativeSdkAd&) {
            if (auto adapter = self()) adapter->tracker().track(AdReportAction::impressionComplete);
        };
    }
    if (partner_ != AdPartnerID::inmobi) {
        // Expiry notices end whatever request is under way, whichever ad they concern.
        callbacks.expired = [self](adsdk::NativeSdkAd&) {
            if (auto adapter = self()) {
                adapter->activeAd_.reset();
                adapter->endPendingLoad();
            }
        };
    }
    if (partner_ != AdPartnerID::mobilefuse) {
        auto& center = context().runtime().notificationCenter;
        const bool clickFirst = partner_ == AdPartnerID::inmobi;
        callbacks.screenPresented = [self, &center, clickFirst](adsdk::NativeSdkAd&) {
            if (clickFirst) {
                if (auto adapter = self()) adapter->tracker().track(AdReportAction::click);
            }
            center.post(kBrowserOpenedNotification);
        };
        callbacks.screenDismissed = [&center](adsdk::NativeSdkAd&) { center.post(kBrowserClosedNotification); };
    }
    return callbacks;
}

void NativeAdNetworkPartnerAdapter::delivered(uint64_t load, adsdk::NativeSdkAd& ad) {
    const auto& unit = currentAdUnit();
    auto raw = ad.shared_from_this();
    const bool spreads = partner_ != AdPartnerID::inmobi;
    const double interval =
        spreads ? nativeExpirationInterval(unit.expirationTime, context().runtime().random) : unit.expirationTime;
    std::shared_ptr<NativeAdProtocol> value;
    switch (partner_) {
        case AdPartnerID::smaato:
            value = std::make_shared<NativeAdSmaato>(weak_from_this(), raw, unit.cycleTime, unit.normalizedECPM(),
                                                     expiryAfter(interval));
            break;
        case AdPartnerID::mobilefuse:
            value = std::make_shared<NativeAdMobileFuse>(weak_from_this(), raw, unit.cycleTime, unit.normalizedECPM(),
                                                         expiryAfter(interval));
            break;
        default:
            value = std::make_shared<NativeAdInmobi>(weak_from_this(), raw, unit.cycleTime, unit.normalizedECPM(),
                                                     expiryAfter(interval));
            break;
    }
    adLoaded(load, std::move(value));
}

}  // namespace qv
