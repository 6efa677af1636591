/*
 * Builds the standard native ad view in code, finds its parts by accessibility identifier and
 * fills them from whichever ad is current. The order is `installNibs`, then `loadView`, then
 * `viewDidLoad`, which styles the outlets and records them so that they can be put back. After
 * that `setAd` drives everything: it detaches the old ad, then either draws and attaches the new
 * one through `update` or blanks the outlets through `clear`. An ad may bring its own views, so
 * outlets and even the root view can change between ads, and the drawing code checks each outlet
 * for null before using it.
 */
#include "ads/native/NativeAdViewController.h"

#include <string_view>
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
#include "platform/ui/ScrollView.h"

namespace qv {
namespace {


// Creates a view that is positioned by constraints alone: with the autoresizing translation left
// on, its frame would turn into constraints that fight the layout. The identifier is the only link
// to the view later, both for `layOutStandardViews` and for the outlets in `loadView`.
template <typename T>
std::shared_ptr<T> placed(const std::shared_ptr<ui::View>& parent, const char* identifier) {
    auto view = std::make_shared<T>();
    view->setTranslatesAutoresizingMaskIntoConstraints(false);
    view->setAccessibilityIdentifier(identifier);
    parent->addSubview(view);
    return view;
}

// Yields null both when no view has the identifier and when the view found is of another class, so
// a nib may leave parts out.
template <typename T>
std::shared_ptr<T> outlet(const std::shared_ptr<ui::View>& root, const char* identifier) {
    return std::dynamic_pointer_cast<T>(root->viewWithIdentifier(identifier));
}

// The nib "NativeAdMainView": the outlets, in the standard layout.
std::shared_ptr<ui::View> makeMainView() {
    // The height of 72 is what the fixed offsets in `layOutStandardViews` add up to: the
    // right-hand column ends at 69.
    auto root = std::make_shared<ui::View>(ui::Rect{0, 0, 375, 72});
    root->setAccessibilityIdentifier("native.main");
    placed<ui::ImageView>(root, NativeAdViewController::kImageID);
    placed<ui::Label>(root, NativeAdViewController::kTitleID);
    placed<ui::Label>(root, NativeAdViewController::kSubtitleID);
    placed<ui::ImageView>(root, NativeAdViewController::kAdvertiserLogoID);
    placed<ui::Label>(root, NativeAdViewController::kAdvertiserID);
    // `update` compares this text with the advertiser's name to decide whether the mark is hidden.
    placed<ui::Label>(root, NativeAdViewController::kAdLabelID)->setText("Ad");
    placed<ui::ImageView>(root, NativeAdViewController::kStarRatingID);
    // The price gets its font here because `viewDidLoad` styles the other labels and the button,
    // but not this one.
    placed<ui::Label>(root, NativeAdViewController::kPriceID)->setFont(ui::Font::system(11));
    placed<ui::Button>(root, NativeAdViewController::kCtaID);
    placed<ui::View>(root, NativeAdViewController::kRightViewID);
    placed<ui::View>(root, NativeAdViewController::kExtrasID);
    // Has to come after the parts are placed, since the layout looks them up by identifier in
    // `root`.
    NativeAdViewController::layOutStandardViews(root);
    return root;
}

// A picture already in the catalog under this name is kept, so repeated calls change nothing and
// artwork added earlier wins over this entry, which carries only a size.
void addPicture(ui::AssetCatalog& assets, const char* name, ui::Size size) {
    if (assets.pictureNamed(name)) return;
    ui::AssetCatalog::PictureEntry entry;
    entry.size = size;
    assets.addPicture(name, entry);
}

}  // namespace

// Lays out any root that holds the standard identifiers. Image, title, subtitle, call-to-action
// and right-hand view are required, and if one is missing nothing is changed at all; the extras
// view and the parts of the advertiser line are optional. Constraints are collected first and
// activated together at the end, when every view has its final parent.
void NativeAdViewController::layOutStandardViews(const std::shared_ptr<ui::View>& root) {
    auto find = [&](const char* identifier) { return root->viewWithIdentifier(identifier); };
    const auto image = find(kImageID), title = find(kTitleID), subtitle = find(kSubtitleID), cta = find(kCtaID);
    const auto right = find(kRightViewID), extras = find(kExtrasID);
    if (!image || !title || !subtitle || !cta || !right) return;
    // The advertiser line is a row: a part that is hidden (no logo, no stars) leaves no gap.
    auto line = std::make_shared<ui::StackView>();
    line->setAccessibilityIdentifier("native.advertiserLine");
    line->setTranslatesAutoresizingMaskIntoConstraints(false);
    line->setAxis(ui::StackView::Axis::Horizontal);
    line->setAlignment(ui::StackView::Alignment::Center);
    line->setSpacing(4);
    root->addSubview(line);
    std::vector<ui::ConstraintRef> constraints;
    // The order of this list is the order of the row from left to right. Each part leaves `root`
    // and becomes an arranged subview of the line, so later lookups by identifier must reach below
    // the direct children of `root`.
    for (const char* identifier : {kAdvertiserLogoID, kAdvertiserID, kAdLabelID, kStarRatingID, kPriceID}) {
        auto part = find(identifier);
        if (!part) continue;
        part->removeFromSuperview();
        line->addArrangedSubview(part);
        const std::string_view name = identifier;
        if (name == kAdvertiserLogoID) {
            constraints.push_back(part->widthAnchor().constraintEqualToConstant(14));
            constraints.push_back(part->heightAnchor().constraintEqualToConstant(14));
        } else if (name == kStarRatingID) {
            // Stars of twelve points; where the line is short of room they shrink (keeping their
            // shape) before the price is cut, down to eight points, which still read as stars.
            auto width = part->widthAnchor().constraintEqualToConstant(60);
            // Below required, so the width can give way, while the minimum of 40 stays required.
            // The height of 12 is fixed, and aspect fit scales a 50 by 10 picture to 60 by 12 at
            // full width and to 40 by 8 at the least.
            width->setPriority(550);
            constraints.push_back(width);
            constraints.push_back(part->widthAnchor().constraintGreaterThanOrEqualToConstant(40));
            constraints.push_back(part->heightAnchor().constraintEqualToConstant(12));
            part->setContentMode(ui::ContentMode::ScaleAspectFit);
            part->setContentCompressionResistancePriority(550, ui::View::Axis::Horizontal);
        } else if (name == kAdvertiserID) {
            // When the line is short of room the advertiser's name gives way first, down to its
            // first letters; then the stars, then the price. The "Ad" mark is never squeezed.
            part->setContentCompressionResistancePriority(ui::LayoutPriority::defaultLow, ui::View::Axis::Horizontal);
            // The floor of 28 points has priority 700, above the stars (550) and the price (600).
            // The name therefore shrinks to 28 first, then the stars narrow, then the price is
            // cut, and only after that does the name go below 28.
            auto stub = part->widthAnchor().constraintGreaterThanOrEqualToConstant(28);
            stub->setPriority(700);
            constraints.push_back(stub);
        } else if (name == kPriceID) {
            part->setContentCompressionResistancePriority(600, ui::View::Axis::Horizontal);
        } else if (name == kAdLabelID) {
            part->setContentCompressionResistancePriority(ui::LayoutPriority::required - 1, ui::View::Axis::Horizontal);
        }
    }
    // The call-to-action shows its whole title: where room is short, the texts beside it give way.
    cta->setContentCompressionResistancePriority(ui::LayoutPriority::required - 1, ui::View::Axis::Horizontal);
    // Title and subtitle run up to the right-hand view, and never under the call-to-action.
    auto titleRight = title->rightAnchor().constraintEqualTo(right->leftAnchor(), -8);
    // Weaker than the required limit against the call-to-action, so a wide button wins. In a root
    // 375 wide the right-hand view starts at 303 and the title would end at 295; a button 100 wide
    // starts at 267, and the title then ends at 259 instead.
    titleRight->setPriority(ui::LayoutPriority::defaultHigh);
    auto subtitleRight = subtitle->rightAnchor().constraintEqualTo(title->rightAnchor());
    subtitleRight->setPriority(ui::LayoutPriority::defaultHigh);
    // Without an image the image's width and the gap after it close up (`fitImage`).
    auto imageWidth = image->widthAnchor().constraintEqualToConstant(kImageSide);
    // `fitImage` finds this constraint and the gap below by identifier, so renaming or dropping
    // either one stops the space from closing up.
    imageWidth->setIdentifier(kImageWidthConstraint);
    auto imageGap = title->leftAnchor().constraintEqualTo(image->rightAnchor(), kMargin);
    imageGap->setIdentifier(kImageGapConstraint);
    // The right-hand column stacks downwards in fixed steps: the right view takes 4 to 30, the
    // call-to-action 32 to 56, and the extras, if there are any, 57 to 69. Changing one height
    // moves everything under it.
    const std::vector<ui::ConstraintRef> layout = {
        image->leftAnchor().constraintEqualTo(root->leftAnchor(), kMargin),
        image->centerYAnchor().constraintEqualTo(root->centerYAnchor()),
        imageWidth,
        image->heightAnchor().constraintEqualToConstant(kImageSide),
        imageGap,
        title->topAnchor().constraintEqualTo(root->topAnchor(), 5),
        titleRight,
        title->rightAnchor().constraintLessThanOrEqualTo(cta->leftAnchor(), -8),
        subtitle->leftAnchor().constraintEqualTo(title->leftAnchor()),
        subtitle->topAnchor().constraintEqualTo(title->bottomAnchor(), 1),
        subtitleRight,
        subtitle->rightAnchor().constraintLessThanOrEqualTo(cta->leftAnchor(), -8),
        // The line keeps its row when title or subtitle are empty (a network that draws its
        // own texts behind the slot's views has them there).
        line->leftAnchor().constraintEqualTo(title->leftAnchor()),
        line->topAnchor().constraintEqualTo(root->topAnchor(), 42),
        subtitle->bottomAnchor().constraintLessThanOrEqualTo(line->topAnchor(), -1),
        line->rightAnchor().constraintLessThanOrEqualTo(cta->leftAnchor(), -8),
        right->rightAnchor().constraintEqualTo(root->rightAnchor(), -8),
        right->topAnchor().constraintEqualTo(root->topAnchor(), 4),
        right->widthAnchor().constraintEqualToConstant(64),
        right->heightAnchor().constraintEqualToConstant(26),
        cta->rightAnchor().constraintEqualTo(root->rightAnchor(), -8),
        cta->topAnchor().constraintEqualTo(right->bottomAnchor(), 2),
        cta->widthAnchor().constraintGreaterThanOrEqualToConstant(64),
        cta->heightAnchor().constraintEqualToConstant(24),
    };
    constraints.insert(constraints.end(), layout.begin(), layout.end());
    if (extras) {
        constraints.push_back(extras->rightAnchor().constraintEqualTo(root->rightAnchor(), -8));
        constraints.push_back(extras->topAnchor().constraintEqualTo(cta->bottomAnchor(), 1));
        constraints.push_back(extras->widthAnchor().constraintEqualToConstant(56));
        constraints.push_back(extras->heightAnchor().constraintEqualToConstant(12));
    }
    // The views must already share `root` as an ancestor here, because constraints tie the line,
    // which was added above, to its siblings.
    ui::LayoutConstraint::activate(constraints);
}

// Must run before a controller using `kMainNib` loads its view, or `loadView` finds no nib and
// falls back to an empty view. Calling it again is harmless, since names already registered are
// skipped.
void NativeAdViewController::installNibs(ui::Bundle& bundle) {
    addPicture(bundle.assets(), "qvrnContactIndicatorBig", {56, 56});
    // These names must match the ones `starImageName` returns, because `update` looks the picture
    // up by that name.
    for (const char* stars : {"stars35", "stars4", "stars45", "stars5"}) addPicture(bundle.assets(), stars, {50, 10});
    if (!bundle.nibNamed(kMainNib)) bundle.registerNib(kMainNib, makeMainView);
}

// Only the name is kept; the nib is looked up in `loadView`, so it may be registered after the
// controller is built.
NativeAdViewController::NativeAdViewController(std::string nibName) : nibName_(std::move(nibName)) {}

NativeAdViewController::~NativeAdViewController() = default;

// A missing nib, or one that yields no view, gives a plain empty root. The controller then still
// has a view, and the outlets that find nothing stay null and are skipped when drawing.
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
    // The record `applyCustomViews` restores from once an ad with its own views is gone. The root
    // is always in it; other outlets are added only if the nib had them, so a null is never put
    // back over an outlet.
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
    // The line belongs to the original root, so it goes out of sight while an ad shows a main view
    // of its own and comes back with the original.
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

// Appearing and disappearing are passed on as unpausing and pausing. The delegate is held weakly,
// so once it is gone these calls do nothing more than the base class does.
void NativeAdViewController::viewDidAppear(bool animated) {
    ViewController::viewDidAppear(animated);
    if (auto delegate = delegate_.lock()) delegate->setPaused(false);
}

void NativeAdViewController::viewDidDisappear(bool animated) {
    ViewController::viewDidDisappear(animated);
    if (auto delegate = delegate_.lock()) delegate->setPaused(true);
}

// The new ad is stored before the old one is detached, so code reached from `detach` already sees
// the new one. The old ad's `detach` comes before the new ad's `attach`, and setting the same ad
// again detaches and reattaches it. A null ad blanks the view.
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

// Rounds down to the half star: 4.7 gives "stars45" and 3.9 gives "stars35". Anything above 5
// counts as 5, and below 3.5 there is no picture, so `update` hides the stars.
std::optional<std::string> NativeAdViewController::starImageName(float rating) {
    if (rating >= 5) return "stars5";
    if (rating >= 4.5f) return "stars45";
    if (rating >= 4) return "stars4";
    if (rating >= 3.5f) return "stars35";
    return std::nullopt;
}

// Before the view is loaded this returns at once, so the ad is neither drawn nor attached. Custom
// views go in first, because they replace the outlets the rest of the method writes to. `attach`
// comes last, so the ad binds to views that are already filled and have their final hidden state.
void NativeAdViewController::update(const NativeAdProtocol& ad) {
    if (!isViewLoaded()) return;
    applyCustomViews(ad.customViews());
    if (titleLabel) titleLabel->setText(ad.title());
    if (subtitleLabel) subtitleLabel->setText(ad.subtitle());
    if (ctaButton) {
        ctaButton->setTitle(ad.ctaText(), ui::ControlStateNormal);
        // Hiding the button also takes it out of `clickableViews`. Its constraints stay active, so
        // the texts still stop short of its place.
        ctaButton->setHidden(!ad.ctaText() || ad.ctaText()->empty());
    }
    if (imageView) {
        imageView->setImage(ad.logoImage());
        imageView->setHidden(!ad.logoImage());
    }
    // Reads the hidden flag of the image, so it must follow the lines above.
    fitImage();
    if (advertiserLogo) {
        advertiserLogo->setImage(ad.advertiserImage());
        advertiserLogo->setHidden(!ad.advertiserImage());
    }
    if (advertiserLabel) {
        advertiserLabel->setText(ad.advertiserName());
        advertiserLabel->setHidden(!ad.advertiserName() || ad.advertiserName()->empty());
    }
    // An advertiser that reads "Ad" (InMobi's) is the mark already: it is not shown twice.
    if (adLabel) adLabel->setHidden(ad.advertiserName() && adLabel->text() && *ad.advertiserName() == *adLabel->text());
    // Clears what the previous ad left before this ad's extras go in. It also runs before
    // `attach`, so views an ad adds to these containers while attaching stay until the next
    // `update` or `clear`.
    removeExtras();
    if (const auto& extras = ad.extras(); extras && extrasContainer) {
        extras->setTranslatesAutoresizingMaskIntoConstraints(false);
        extrasContainer->addSubview(extras);
        // Equal centres and equal bottoms leave only one height possible, so the extras fill the
        // container: 56 by 12 in the standard layout.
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
        // A missing rating and one below 3.5 are treated alike: no picture, and the view is hidden
        // so that the row closes up.
        starRating->setImage(name ? ui::Picture::named(*name) : nullptr);
        starRating->setHidden(!name);
    }
    if (priceLabel) {
        priceLabel->setText(ad.priceString());
        priceLabel->setHidden(!ad.priceString());
    }
    // Attached only while still the ad shown: a delegate told of new views may have replaced it.
    if (ad_.get() == &ad) {
        // A second reference keeps the ad alive through `attach`, even if that call leads to
        // another `setAd`.
        const auto current = ad_;
        current->attach(*this);
    }
}

// With an image the title starts at `kMargin` + `kImageSide` + `kMargin` from the left edge.
// Without one both constants become 0, and the title starts at `kMargin`.
void NativeAdViewController::fitImage() {
    const bool shown = imageView && !imageView->isHidden();
    // The width constraint concerns the image alone and the gap ties it to the title, so they may
    // be held by different views and both are searched. The `isViewLoaded` test avoids asking for
    // a view that does not exist yet.
    const ui::View* holders[] = {imageView.get(), isViewLoaded() ? view().get() : nullptr};
    for (const ui::View* holder : holders) {
        if (!holder) continue;
        for (const auto& constraint : holder->constraints()) {
            if (constraint->identifier() == kImageWidthConstraint) constraint->setConstant(shown ? kImageSide : 0);
            if (constraint->identifier() == kImageGapConstraint) constraint->setConstant(shown ? kMargin : 0);
        }
    }
}

void NativeAdViewController::clear() {
    // Puts the original outlets back first, so the lines below blank those and leave an ad's own
    // views as they are.
    applyCustomViews(std::nullopt);
    if (titleLabel) titleLabel->setText(std::nullopt);
    if (subtitleLabel) subtitleLabel->setText(std::nullopt);
    if (ctaButton) {
        ctaButton->setTitle(std::nullopt, ui::ControlStateNormal);
        ctaButton->setHidden(true);
    }
    if (imageView) imageView->setImage(nullptr);
    if (advertiserLabel) advertiserLabel->setText(std::nullopt);
    // `update` may have hidden the mark for an advertiser called "Ad", so it is shown again here.
    if (adLabel) adLabel->setHidden(false);
    if (advertiserLogo) advertiserLogo->setImage(nullptr);
    if (starRating) starRating->setImage(nullptr);
    if (priceLabel) priceLabel->setText(std::nullopt);
    removeExtras();
}

// Takes off one view from each container, the first. The local pointer keeps that view alive while
// it is removed from the list it was read from.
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

// Without custom views this does work only if an earlier ad brought some; otherwise it returns
// early and the delegate hears nothing. An empty map still counts as custom views: it sets the
// flag and notifies the delegate. Slots the map does not name keep the view they hold.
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
    // The map is ordered by type and `main` is 0, so the root is replaced before the other
    // outlets.
    for (const auto& [type, subview] : chosen) setSubview(subview, type);
    if (auto delegate = delegate_.lock()) delegate->nativeAdViewDidUpdate();
    // The root may just have changed, so the label moves to the current one. Removing and adding
    // it again also puts it above the other subviews.
    auto label = infoLabel();
    label->removeFromSuperview();
    view()->addSubview(label);
}

// Only repoints the outlet; apart from `main`, the view is not added to any parent here. A view of
// the wrong class gives a null outlet, which drawing then skips. A null `main` is ignored, so the
// controller keeps the root it has.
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

// Made on first use and then kept across ads and root changes. Its width is taken from the root at
// that moment and is not set again here.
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
    // Added only when it has no parent, so a label already in place keeps its position among the
    // subviews.
    if (!label->superview()) view()->addSubview(label);
}

// Reflects the outlets as they are now, so the list should be read again after each `update`. The
// button and the image count only while visible; title and subtitle count whenever they exist,
// even with empty text.
std::vector<std::shared_ptr<ui::View>> NativeAdViewController::clickableViews() const {
    std::vector<std::shared_ptr<ui::View>> views;
    if (titleLabel) views.push_back(titleLabel);
    if (subtitleLabel) views.push_back(subtitleLabel);
    if (ctaButton && !ctaButton->isHidden()) views.push_back(ctaButton);
    if (imageView && !imageView->isHidden()) views.push_back(imageView);
    return views;
}

}  // namespace qv
