/*
 * Draws a tinted ring image with a second image view centred on top, and masks image views with
 * speech bubbles. The factory and nib loading both end in setupBorder, which reads the stored
 * pictures, width and colour and builds the placement. Later layout passes reuse the inset
 * recorded there.
 */
#include "foundation/cells/BorderedImageView.h"

#include "foundation/formatting/CUtilImageMasking.h"
#include "foundation/styles/AppAssetCatalog.h"
#include "foundation/styles/UIColorPalette.h"

namespace qv {

BorderedImageView::BorderedImageView() : borderColor_(ui::Color::systemBackground()) {}

std::shared_ptr<BorderedImageView> BorderedImageView::make(ui::PictureRef borderedImage, double borderWidth,
                                                           ui::PictureRef borderImage) {
    // The fields are filled before setupBorder, which reads all three.
    auto view = std::make_shared<BorderedImageView>();
    view->borderWidth_ = borderWidth;
    view->borderedImage_ = std::move(borderedImage);
    view->borderImage_ = std::move(borderImage);
    view->setupBorder();
    return view;
}

void BorderedImageView::awakeFromNib() {
    ui::ImageView::awakeFromNib();
    setupBorder();
}

void BorderedImageView::setBorderedImage(ui::PictureRef image) {
    borderedImage_ = std::move(image);
    // Before the first setup there is no inner view; the stored picture is then handed over by
    // setupBorder.
    if (internalImageView_) internalImageView_->setImage(borderedImage_);
}

void BorderedImageView::setBorderColor(ui::ColorRef color) {
    borderColor_ = std::move(color);
    setTintColor(borderColor_);
}

void BorderedImageView::setupBorder() {
    ensureFoundationResources();
    setImage(borderImage_ ? borderImage_ : ui::Picture::named(defaultBorderImageName));
    setTintColor(borderColor_ ? borderColor_ : UIColor::qvrnBackground());
    // A repeated setup reuses the inner view, so a pointer obtained from internalImageView stays
    // valid.
    if (!internalImageView_) {
        internalImageView_ = std::make_shared<ui::ImageView>();
        internalImageView_->setTranslatesAutoresizingMaskIntoConstraints(false);
    }
    internalImageView_->setImage(borderedImage_);
    setTranslatesAutoresizingMaskIntoConstraints(false);
    addSubview(internalImageView_);
    // The old constraints must go first: after a change of width from 2 to 4, insets of both 4 and
    // 8 in total would be demanded at once. On the first setup the list is empty.
    ui::LayoutConstraint::deactivate(placement_);
    placement_ = {
        internalImageView_->centerXAnchor().constraintEqualTo(centerXAnchor()),
        internalImageView_->centerYAnchor().constraintEqualTo(centerYAnchor()),
        internalImageView_->widthAnchor().constraintEqualTo(widthAnchor(), 1, -2 * borderWidth_),
        internalImageView_->heightAnchor().constraintEqualTo(heightAnchor(), 1, -2 * borderWidth_),
    };
    ui::LayoutConstraint::activate(placement_);
    // Kept apart from borderWidth_, which can change without a setup, so that frames keep matching
    // the active constraints.
    placedInset_ = borderWidth_;
    setNeedsLayout();
}

void BorderedImageView::layoutSubviews() {
    ui::ImageView::layoutSubviews();
    // Headless layout of the placement made at the last setup.
    if (internalImageView_) internalImageView_->setFrame(bounds().insetBy(placedInset_, placedInset_));
}

void UIImageView::addMaskLayer(ui::ImageView& imageView, int side) {
    ui::Layer& layer = imageView.layer();
    const ui::Rect bounds = imageView.bounds();
    // An existing mask wins over the side passed in: a left bubble stays left even when the right
    // one is asked for.
    if (layer.mask) {
        if (layer.mask->frame != bounds) layer.mask->frame = bounds;
        return;
    }
    const CUtilImageMasking& masking = CUtilImageMasking::sharedInstance();
    if (side == static_cast<int>(BubbleSide::left)) layer.mask = masking.createLeftSpeechBubbleForRect(bounds);
    if (side == static_cast<int>(BubbleSide::right)) layer.mask = masking.createRightSpeechBubbleForRect(bounds);
    if (layer.mask) layer.mask->frame = bounds;
    // Reached for an unknown side too, so such a view clips to its bounds although it gets no
    // mask.
    layer.masksToBounds = true;
}

}  // namespace qv
