/*
 * Builds a collection's animated-image cell and its section header in code, and registers them for
 * reuse. installCollectionNibs gives a bundle one factory for each; the register functions look
 * these up in the main bundle and hand them to a collection, which can then dequeue the views. The
 * factories connect the outlets before calling awakeFromNib, since the header's methods
 * dereference them without a check. One header class serves both a title with a count and a
 * centred message without one.
 */
#include "foundation/cells/CollectionViews.h"

#include "foundation/cells/ViewLayoutExtensions.h"
#include "foundation/styles/AppAssetCatalog.h"
#include "foundation/styles/QVRNButtonStyle.h"
#include "foundation/styles/UIColorPalette.h"
#include "platform/ui/Bundle.h"

namespace qv {

void CollectionReusableViewWithSingleLabel::awakeFromNib() {
    ui::CollectionReusableView::awakeFromNib();
    // Half the fitted height makes the badge's ends round: the nib's height of 20 gives a radius
    // of 10. The height constraint must be active by then for the measurement to reflect it.
    badgeView->layer().cornerRadius = badgeView->fittingSize({0, 0}).height / 2;
    UIView::styleShadowWith(*badgeLabel, 2);
    UILabel::styleWith(*label, 41);
}

void CollectionReusableViewWithSingleLabel::setTitle(const std::optional<std::string>& text, std::int64_t count) {
    label->setText(text);
    badgeLabel->setText(std::to_string(count));
    // The label still gets "0"; it disappears because the badge that contains it is hidden.
    badgeView->setHidden(count == 0);
}

void CollectionReusableViewWithSingleLabel::setCenteredTitle(const std::optional<std::string>& text, QVRNFontStyle style) {
    // With both edges fixed, the label is as wide as the header less 16 on each side, which gives
    // the centring room to work. A label only as wide as its text would stay at the leading edge.
    labelTrailingConstraint->setActive(true);
    UILabel::styleWith(*label, style);
    label->setTextAlignment(ui::TextAlignment::Center);
    label->setText(text);
    badgeView->setHidden(true);
}

void installCollectionNibs(ui::Bundle& bundle) {
    bundle.registerNib(CollectionViewCellWithAnimatedImage::identifier, [] {
        auto cell = std::make_shared<CollectionViewCellWithAnimatedImage>();
        cell->setReuseIdentifier(CollectionViewCellWithAnimatedImage::identifier);
        cell->imageView = std::make_shared<AnimatedImageView>();
        cell->imageView->setContentMode(ui::ContentMode::ScaleAspectFit);
        cell->contentView()->addSubview(cell->imageView);
        // Needs a superview, so it follows addSubview.
        UIView::pinToSuperview(*cell->imageView);
        cell->awakeFromNib();
        return std::static_pointer_cast<ui::View>(cell);
    });
    bundle.registerNib(CollectionReusableViewWithSingleLabel::identifier, [] {
        // The title at the leading edge; the badge, a rounded box round its count, at the trailing one.
        auto header = std::make_shared<CollectionReusableViewWithSingleLabel>();
        header->setReuseIdentifier(CollectionReusableViewWithSingleLabel::identifier);
        header->label = std::make_shared<ui::Label>();
        header->badgeLabel = std::make_shared<ui::Label>();
        header->badgeView = std::make_shared<ui::View>();
        header->badgeView->setBackgroundColor(UIColor::qvrnBlue());
        for (const auto& view : std::initializer_list<std::shared_ptr<ui::View>>{header->label, header->badgeView}) {
            view->setTranslatesAutoresizingMaskIntoConstraints(false);
            header->addSubview(view);
        }
        header->badgeLabel->setTranslatesAutoresizingMaskIntoConstraints(false);
        header->badgeView->addSubview(header->badgeLabel);
        // Kept but left out of the activation below, so the label takes the width of its text
        // until setCenteredTitle turns this on.
        header->labelTrailingConstraint = header->label->trailingAnchor().constraintEqualTo(header->trailingAnchor(), -16);
        // The badge gets no width of its own: it is its label's width plus 6 on each side, so a
        // count 14 wide gives a badge 26 wide.
        ui::LayoutConstraint::activate({
            header->label->leadingAnchor().constraintEqualTo(header->leadingAnchor(), 16),
            header->label->centerYAnchor().constraintEqualTo(header->centerYAnchor()),
            header->badgeView->trailingAnchor().constraintEqualTo(header->trailingAnchor(), -16),
            header->badgeView->centerYAnchor().constraintEqualTo(header->centerYAnchor()),
            header->badgeView->heightAnchor().constraintEqualToConstant(20),
            header->badgeLabel->leadingAnchor().constraintEqualTo(header->badgeView->leadingAnchor(), 6),
            header->badgeLabel->trailingAnchor().constraintEqualTo(header->badgeView->trailingAnchor(), -6),
            header->badgeLabel->centerYAnchor().constraintEqualTo(header->badgeView->centerYAnchor()),
        });
        // Comes last because it styles the labels and measures the badge with its constraints
        // active.
        header->awakeFromNib();
        return std::static_pointer_cast<ui::View>(header);
    });
}

void UICollectionView::registerViewCellWithImage(ui::CollectionView& collection) {
    ensureFoundationResources();
    // A name the bundle does not know registers nothing.
    if (auto nib = ui::Bundle::main().nibNamed(CollectionViewCellWithAnimatedImage::identifier)) {
        collection.registerNib(*nib, CollectionViewCellWithAnimatedImage::identifier);
    }
}

void UICollectionView::registerSingleLabelHeaderViewWithKind(ui::CollectionView& collection, const std::string& kind) {
    ensureFoundationResources();
    auto nib = ui::Bundle::main().nibNamed(CollectionReusableViewWithSingleLabel::identifier);
    if (!nib) return;
    // The nib is copied into the factory because the local optional ends with this function, while
    // the collection may call the factory later.
    collection.registerSupplementary(kind, CollectionReusableViewWithSingleLabel::identifier, [nib = *nib] {
        return std::dynamic_pointer_cast<ui::CollectionReusableView>(nib.instantiate());
    });
}

std::shared_ptr<CollectionReusableViewWithSingleLabel> UICollectionView::dequeueSingleLabelHeaderViewFor(ui::CollectionView& collection,
                                                                                                         ui::IndexPath indexPath,
                                                                                                         const std::string& kind) {
    return std::dynamic_pointer_cast<CollectionReusableViewWithSingleLabel>(
        collection.dequeueReusableSupplementaryView(kind, CollectionReusableViewWithSingleLabel::identifier, indexPath));
}

}  // namespace qv
