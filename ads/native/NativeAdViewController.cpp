#include "ads/native/NativeAdViewController.h"

#include <utility>

#include "foundation/cells/OutlinedLabel.h"
#include "foundation/cells/ViewLayoutExtensions.h"
#include "foundation/styles/QVRNButtonStyle.h"
#include "foundation/styles/QVRNFontStyle.h"
#include "foundation/styles/UIColorPalette.h"
#include "platform/ui/Bundle.h"
#include "platform/ui/Button.h"
#include "platform/ui/Constraint.h"
#include "platform/ui/Font.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"

namespace qv {
namespace {


template <typename T>
std::shared_ptr<T> placed(const std::shared_ptr<ui::View>& parent, const char* identifier) {
    auto view = std::make_shared<T>();
    view->setTranslatesAutoresizingMaskIntoConstraints(false);
    view->setAccessibilityIdentifier(identifier);
    parent->addSubview(view);
    return view;
}

template <typename T>
std::shared_ptr<T> outlet(const std::shared_ptr<ui::View>& root, const char* identifier) {
    return std::dynamic_pointer_cast<T>(root->viewWithIdentifier(identifier));
}

// The standard layout: the main image on the left; title, subtitle and the advertiser line
// (logo, name, "Ad", stars, price) beside it; on the right the right-hand view above the
// call-to-action, and the extras container at the bottom beside them.
std::shared_ptr<ui::View> makeMainView() {
    auto root = std::make_shared<ui::View>(ui::Rect{0, 0, 375, 72});
    root->setAccessibilityIdentifier("native.main");
    auto image = placed<ui::ImageView>(root, NativeAdViewController::kImageID);
    auto title = placed<ui::Label>(root, NativeAdViewController::kTitleID);
    auto subtitle = placed<ui::Label>(root, NativeAdViewController::kSubtitleID);
    auto logo = placed<ui::ImageView>(root, NativeAdViewController::kAdvertiserLogoID);
    auto advertiser = placed<ui::Label>(root, NativeAdViewController::kAdvertiserID);
    auto adMark = placed<ui::Label>(root, NativeAdViewController::kAdLabelID);
    auto stars = placed<ui::ImageView>(root, NativeAdViewController::kStarRatingID);
    auto price = placed<ui::Label>(root, NativeAdViewController::kPriceID);
    auto cta = placed<ui::Button>(root, NativeAdViewController::kCtaID);
    auto right = placed<ui::View>(root, NativeAdViewController::kRightViewID);
    auto extras = placed<ui::View>(root, NativeAdViewController::kExtrasID);
    adMark->setText("Ad");
    price->setFont(ui::Font::system(11));
    ui::LayoutConstraint::activate({
        image->leftAnchor().constraintEqualTo(root->leftAnchor(), 8),
        image->centerYAnchor().constraintEqualTo(root->centerYAnchor()),
        image->widthAnchor().constraintEqualToConstant(56),
        image->heightAnchor().constraintEqualToConstant(56),
        title->leftAnchor().constraintEqualTo(image->rightAnchor(), 8),
        title->topAnchor().constraintEqualTo(root->topAnchor(), 8),
        title->rightAnchor().constraintEqualTo(right->leftAnchor(), -8),
        subtitle->leftAnchor().constraintEqualTo(title->leftAnchor()),
        subtitle->topAnchor().constraintEqualTo(title->bottomAnchor(), 2),
        subtitle->rightAnchor().constraintEqualTo(title->rightAnchor()),
        logo->leftAnchor().constraintEqualTo(title->leftAnchor()),
        logo->topAnchor().constraintEqualTo(subtitle->bottomAnchor(), 4),
        logo->widthAnchor().constraintEqualToConstant(14),
        logo->heightAnchor().constraintEqualToConstant(14),
        advertiser->leftAnchor().constraintEqualTo(logo->rightAnchor(), 4),
        advertiser->centerYAnchor().constraintEqualTo(logo->centerYAnchor()),
        adMark->leftAnchor().constraintEqualTo(advertiser->rightAnchor(), 6),
        adMark->centerYAnchor().constraintEqualTo(logo->centerYAnchor()),
        stars->leftAnchor().constraintEqualTo(adMark->rightAnchor(), 6),
        stars->centerYAnchor().constraintEqualTo(logo->centerYAnchor()),
        stars->widthAnchor().constraintEqualToConstant(50),
        stars->heightAnchor().constraintEqualToConstant(10),
        price->leftAnchor().constraintEqualTo(stars->rightAnchor(), 6),
        price->centerYAnchor().constraintEqualTo(logo->centerYAnchor()),
        right->rightAnchor().constraintEqualTo(root->rightAnchor(), -8),
        right->topAnchor().constraintEqualTo(root->topAnchor(), 6),
        right->widthAnchor().constraintEqualToConstant(64),
        right->heightAnchor().constraintEqualToConstant(34),
        cta->rightAnchor().constraintEqualTo(root->rightAnchor(), -8),
        cta->centerYAnchor().constraintEqualTo(logo->centerYAnchor()),
        cta->widthAnchor().constraintEqualToConstant(64),
        cta->heightAnchor().constraintEqualToConstant(22),
        extras->rightAnchor().constraintEqualTo(right->leftAnchor(), -8),
        extras->bottomAnchor().constraintEqualTo(root->bottomAnchor(), -4),
        extras->widthAnchor().constraintEqualToConstant(56),
        extras->heightAnchor().constraintEqualToConstant(12),
    });
    return root;
}

void addPicture(ui::AssetCatalog& assets, const char* name, ui::Size size) {
    if (assets.pictureNamed(name)) return;
    ui::AssetCatalog::PictureEntry entry;
    entry.size = size;
    assets.addPicture(name, entry);
}

}  // namespace

void NativeAdViewController::installNibs(ui::Bundle& bundle) {
    addPicture(bundle.assets(), "qvrnContactIndicatorBig", {56, 56});
    for (const char* stars : {"stars35", "stars4", "stars45", "stars5"}) addPicture(bundle.assets(), stars, {50, 10});
    if (!bundle.nibNamed(kMainNib)) bundle.registerNib(kMainNib, makeMainView);
}

NativeAdViewController::NativeAdViewController(std::string nibName) : nibName_(std::move(nibName)) {}

NativeAdViewController::~NativeAdViewController() = default;

void NativeAdViewController::loadView() {
    const auto nib = ui::Bundle::main().nibNamed(nibName_);
    auto root = nib ? nib->instantiate() : nullptr;
    if (!root) root = std::make_shared<ui::View>();
    titleLabel = outlet<ui::Label>(root, kTitleID);
    subtitleLabel = outlet<ui::Label>(root, kSubtitleID);
    advertiserLabel = outlet<ui::Label>(root, kAdvertiserID);
    adLabel = outlet<ui::Label>(root, kAdLabelID);
    ctaButton = outlet<ui::Button>(root, kCtaID);
    imageView = outlet<ui::ImageView>(root, kImageID);
    advertiserLogo = outlet<ui::ImageView>(root, kAdvertiserLogoID);
    extrasContainer = outlet<ui::View>(root, kExtrasID);
    starRating = outlet<ui::ImageView>(root, kStarRatingID);
    priceLabel = outlet<ui::Label>(root, kPriceID);
    rightView = outlet<ui::View>(root, kRightViewID);
    customView = outlet<ui::View>(root, kCustomViewID);
    setView(root);
}

void NativeAdViewController::viewDidLoad() {
    if (titleLabel) UILabel::styleWith(*titleLabel, QVRNFontStyle(36));
    if (subtitleLabel) UILabel::styleWith(*subtitleLabel, QVRNFontStyle(48));
    if (advertiserLabel) UILabel::styleWith(*advertiserLabel, QVRNFontStyle(46));
    if (adLabel) UILabel::styleWith(*adLabel, QVRNFontStyle(48));
    if (ctaButton) UIButton::styleWith(*ctaButton, QVRNButtonStyle(5));
    view()->setBackgroundColor(UIColor::qvrnBannerBackground());
    clear();
    NativeAdCustomViews original{{NativeAdSubviewType::main, view()}};
    auto record = [&](NativeAdSubviewType type, const std::shared_ptr<ui::View>& outletView) {
        if (outletView) original[type] = outletView;
    };
    record(NativeAdSubviewType::image, imageView);
    record(NativeAdSubviewType::title, titleLabel);
    record(NativeAdSubviewType::subtitle, subtitleLabel);
    record(NativeAdSubviewType::cta, ctaButton);
    record(NativeAdSubviewType::advertiserLogo, advertiserLogo);
    record(NativeAdSubviewType::advertiserName, advertiserLabel);
    record(NativeAdSubviewType::extras, extrasContainer);
    record(NativeAdSubviewType::starRating, starRating);
    record(NativeAdSubviewType::price, priceLabel);
    record(NativeAdSubviewType::rightView, rightView);
    originalViews_ = std::move(original);
    addSeparatorLine();
}

void NativeAdViewController::addSeparatorLine() {
    auto line = std::make_shared<ui::View>();
    line->setAccessibilityIdentifier("native.separator");
    line->setBackgroundColor(UIColor::qvrnSecondaryBackground());
    line->setTranslatesAutoresizingMaskIntoConstraints(false);
    const auto root = view();
    root->addSubview(line);
    root->bringSubviewToFront(*line);
    ui::LayoutConstraint::activate({
        line->heightAnchor().constraintEqualToConstant(1),
        line->leftAnchor().constraintEqualTo(root->leftAnchor()),
        line->rightAnchor().constraintEqualTo(root->rightAnchor()),
        line->bottomAnchor().constraintEqualTo(root->bottomAnchor()),
    });
}

void NativeAdViewController::viewDidAppear(bool animated) {
    ViewController::viewDidAppear(animated);
    if (auto delegate = delegate_.lock()) delegate->setPaused(false);
}

void NativeAdViewController::viewDidDisappear(bool animated) {
    ViewController::viewDidDisappear(animated);
    if (auto delegate = delegate_.lock()) delegate->setPaused(true);
}

void NativeAdViewController::setAd(std::shared_ptr<NativeAdProtocol> ad) {
    auto previous = std::exchange(ad_, std::move(ad));
    if (previous) previous->detach(*this);
    if (ad_) {
        // Held for the call: a delegate told of new views may replace the ad.
        auto shown = ad_;
        update(*shown);
    } else {
        clear();
    }
}

std::optional<std::string> NativeAdViewController::starImageName(float rating) {
    if (rating >= 5) return "stars5";
    if (rating >= 4.5f) return "stars45";
    if (rating >= 4) return "stars4";
    if (rating >= 3.5f) return "stars35";
    return std::nullopt;
}

void NativeAdViewController::update(const NativeAdProtocol& ad) {
    if (!isViewLoaded()) return;
    applyCustomViews(ad.customViews());
    if (titleLabel) titleLabel->setText(ad.title());
    if (subtitleLabel) subtitleLabel->setText(ad.subtitle());
    if (ctaButton) {
        ctaButton->setTitle(ad.ctaText(), ui::ControlStateNormal);
        ctaButton->setHidden(!ad.ctaText() || ad.ctaText()->empty());
    }
    if (imageView) {
        imageView->setImage(ad.logoImage());
        imageView->setHidden(!ad.logoImage());
    }
    if (advertiserLogo) {
        advertiserLogo->setImage(ad.advertiserImage());
        advertiserLogo->setHidden(!ad.advertiserImage());
    }
    if (advertiserLabel) {
        advertiserLabel->setText(ad.advertiserName());
        advertiserLabel->setHidden(!ad.advertiserName() || ad.advertiserName()->empty());
    }
    removeExtras();
    if (const auto& extras = ad.extras(); extras && extrasContainer) {
        extras->setTranslatesAutoresizingMaskIntoConstraints(false);
        extrasContainer->addSubview(extras);
        ui::LayoutConstraint::activate({
            extrasContainer->leftAnchor().constraintEqualTo(extras->leftAnchor()),
            extras->rightAnchor().constraintEqualTo(extrasContainer->rightAnchor()),
            extrasContainer->centerYAnchor().constraintEqualTo(extras->centerYAnchor()),
            extrasContainer->topAnchor().constraintGreaterThanOrEqualTo(extras->topAnchor()),
            extras->bottomAnchor().constraintEqualTo(extrasContainer->bottomAnchor()),
        });
    }
    if (starRating) {
        const auto name = ad.starRating() ? starImageName(*ad.starRating()) : std::nullopt;
        starRating->setImage(name ? ui::Picture::named(*name) : nullptr);
        starRating->setHidden(!name);
    }
    if (priceLabel) {
        priceLabel->setText(ad.priceString());
        priceLabel->setHidden(!ad.priceString());
    }
    // Attached only while still the ad shown: a delegate told of new views may have replaced it.
    if (ad_.get() == &ad) {
        const auto current = ad_;
        current->attach(*this);
    }
}

void NativeAdViewController::clear() {
    applyCustomViews(std::nullopt);
    if (titleLabel) titleLabel->setText(std::nullopt);
    if (subtitleLabel) subtitleLabel->setText(std::nullopt);
    if (ctaButton) {
        ctaButton->setTitle(std::nullopt, ui::ControlStateNormal);
        ctaButton->setHidden(true);
    }
    if (imageView) imageView->setImage(nullptr);
    if (advertiserLabel) advertiserLabel->setText(std::nullopt);
    if (advertiserLogo) advertiserLogo->setImage(nullptr);
    if (starRating) starRating->setImage(nullptr);
    if (priceLabel) priceLabel->setText(std::nullopt);
    removeExtras();
}

void NativeAdViewController::removeExtras() {
    if (rightView && !rightView->subviews().empty()) {
        auto first = rightView->subviews().front();
        first->removeFromSuperview();
    }
    if (extrasContainer && !extrasContainer->subviews().empty()) {
        auto first = extrasContainer->subviews().front();
        first->removeFromSuperview();
    }
}

void NativeAdViewController::applyCustomViews(const std::optional<NativeAdCustomViews>& views) {
    NativeAdCustomViews chosen;
    if (views) {
        swappedView_ = true;
        chosen = *views;
    } else {
        if (!swappedView_) return;
        swappedView_ = false;
        if (originalViews_) chosen = *originalViews_;
    }
    for (const auto& [type, subview] : chosen) setSubview(subview, type);
    if (auto delegate = delegate_.lock()) delegate->nativeAdViewDidUpdate();
    auto label = infoLabel();
    label->removeFromSuperview();
    view()->addSubview(label);
}

void NativeAdViewController::setSubview(const std::shared_ptr<ui::View>& subview, NativeAdSubviewType type) {
    switch (type) {
        case NativeAdSubviewType::main:
            if (subview) setView(subview);
            break;
        case NativeAdSubviewType::extras: extrasContainer = subview; break;
        case NativeAdSubviewType::rightView: rightView = subview; break;
        case NativeAdSubviewType::image: imageView = std::dynamic_pointer_cast<ui::ImageView>(subview); break;
        case NativeAdSubviewType::title: titleLabel = std::dynamic_pointer_cast<ui::Label>(subview); break;
        case NativeAdSubviewType::subtitle: subtitleLabel = std::dynamic_pointer_cast<ui::Label>(subview); break;
        case NativeAdSubviewType::cta: ctaButton = std::dynamic_pointer_cast<ui::Button>(subview); break;
        case NativeAdSubviewType::advertiserName: advertiserLabel = std::dynamic_pointer_cast<ui::Label>(subview); break;
        case NativeAdSubviewType::advertiserLogo:
            advertiserLogo = std::dynamic_pointer_cast<ui::ImageView>(subview);
            break;
        case NativeAdSubviewType::starRating: starRating = std::dynamic_pointer_cast<ui::ImageView>(subview); break;
        case NativeAdSubviewType::price: priceLabel = std::dynamic_pointer_cast<ui::Label>(subview); break;
    }
}

const std::shared_ptr<OutlinedLabel>& NativeAdViewController::infoLabel() {
    if (!infoLabel_) {
        infoLabel_ = std::make_shared<OutlinedLabel>();
        infoLabel_->setAccessibilityIdentifier(kInfoLabelID);
        infoLabel_->setFrame({4, 4, view()->bounds().width, 12});
        infoLabel_->setBackgroundColor(ui::Color::clear());
        infoLabel_->setTextColor(UIColor::qvrnWhite());
        infoLabel_->setShadowColor(UIColor::qvrnStandardBlack());
        infoLabel_->setFont(ui::Font::named("System-Italic", 17 - 4));
        infoLabel_->setShadowOffset({0, 1});
    }
    return infoLabel_;
}

void NativeAdViewController::updateInfoLabel() {
    auto label = infoLabel();
    label->setText(infoLabelText_);
    if (!label->superview()) view()->addSubview(label);
}

std::vector<std::shared_ptr<ui::View>> NativeAdViewController::clickableViews() const {
    std::vector<std::shared_ptr<ui::View>> views;
    if (titleLabel) views.push_back(titleLabel);
    if (subtitleLabel) views.push_back(subtitleLabel);
    if (ctaButton && !ctaButton->isHidden()) views.push_back(ctaButton);
    if (imageView && !imageView->isHidden()) views.push_back(imageView);
    return views;
}

}  // namespace qv
