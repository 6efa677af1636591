/*
 * Fills in the badge's look: the constructor styles the label, and setupBadge later asks the
 * virtual text and colour getters, which the kinds override, and installs the label.
 */
#include "foundation/cells/BadgedLabel.h"

#include "foundation/QVRNStrings.h"
#include "foundation/styles/QVRNFontStyle.h"
#include "foundation/styles/UIColorPalette.h"

namespace qv {

BadgedLabel::BadgedLabel() {
    label_->setTranslatesAutoresizingMaskIntoConstraints(false);
    UILabel::styleWith(*label_, 61);
}

ui::ColorRef BadgedLabel::badgeColor() const { return UIColor::qvrnBlue(); }

// Runs after construction because virtual calls inside the base constructor would not reach a
// kind's overrides. Text and colour are read once, here.
void BadgedLabel::setupBadge() {
    label_->setText(badgeText());
    setBackgroundColor(badgeColor());
    addSubview(label_);
    layer().masksToBounds = true;
    layer().cornerRadius = cornerRadius;
    // Trailing and bottom insets are negative, so the badge wraps its label: a 30 by 9 label makes
    // it 38 by 13.
    ui::LayoutConstraint::activate({
        label_->leadingAnchor().constraintEqualTo(leadingAnchor(), hMargin),
        label_->trailingAnchor().constraintEqualTo(trailingAnchor(), -hMargin),
        label_->topAnchor().constraintEqualTo(topAnchor(), vMargin),
        label_->bottomAnchor().constraintEqualTo(bottomAnchor(), -vMargin),
    });
}

std::optional<std::string> BlockedLabel::badgeText() const { return QVRNStrings::shared().blockedTitle(); }

ui::ColorRef BlockedLabel::badgeColor() const { return UIColor::qvrnRed(); }

std::optional<std::string> VormelianLabel::badgeText() const { return QVRNStrings::shared().qvrnTitle(); }

}  // namespace qv
