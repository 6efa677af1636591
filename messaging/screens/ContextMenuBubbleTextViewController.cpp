/*
 * Shows a message's text in a padded, rounded card sized to fit it. The constructor only stores
 * the text and colours. viewDidLoad() styles the label, constrains it inside the card, measures
 * the card and publishes that size as the preferred content size.
 */
#include "messaging/screens/ContextMenuBubbleTextViewController.h"

#include <utility>

#include "foundation/styles/QVRNFontStyle.h"
#include "platform/ui/Constraint.h"

namespace qv {

ContextMenuBubbleTextViewController::ContextMenuBubbleTextViewController(std::optional<std::string> text,
                                                                         ui::ColorRef textColor, ui::ColorRef color)
    : text_(std::move(text)), textColor_(std::move(textColor)), color_(std::move(color)) {}

void ContextMenuBubbleTextViewController::viewDidLoad() {
    ui::ViewController::viewDidLoad();
    auto& card = *view();
    card.setBackgroundColor(color_);
    card.layer().cornerRadius = 12;
    // Zero lines means no limit, so a long message wraps and makes the card taller.
    label_->setNumberOfLines(0);
    label_->setText(text_);
    label_->setLineBreakMode(ui::LineBreakMode::TruncateTail);
    label_->setTextAlignment(ui::TextAlignment::Natural);
    UILabel::styleWith(*label_, 14);
    label_->setTextColor(textColor_);
    label_->setTranslatesAutoresizingMaskIntoConstraints(false);
    label_->setAccessibilityIdentifier("bubblePreview.text");
    card.addSubview(label_);
    // The card's width has an upper bound and no fixed value, so short text gives a narrow card.
    // With 20 points on each side, the text gets at most 300 - 40 = 260 points.
    ui::LayoutConstraint::activate({
        card.widthAnchor().constraintLessThanOrEqualToConstant(kMaxWidth),
        label_->leadingAnchor().constraintEqualTo(card.leadingAnchor(), 20),
        card.trailingAnchor().constraintEqualTo(label_->trailingAnchor(), 20),
        label_->topAnchor().constraintEqualTo(card.topAnchor(), 12),
        card.bottomAnchor().constraintEqualTo(label_->bottomAnchor(), 12),
    });
    // Measuring needs the text, the font and the active constraints, so it comes after them.
    const auto size = card.systemLayoutSizeFitting(ui::View::layoutFittingCompressedSize);
    card.setFrame({0, 0, size.width, size.height});
    card.layoutIfNeeded();
    setPreferredContentSize(card.frame().size());
}

}  // namespace qv
