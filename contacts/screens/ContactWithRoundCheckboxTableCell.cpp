/*
 * Applies a picker row's enabled state, subtitle and fixed styling to its views, skipping any view
 * that is not set.
 */
#include "contacts/screens/ContactWithRoundCheckboxTableCell.h"

#include "foundation/styles/QVRNFontStyle.h"
#include "foundation/styles/UIColorPalette.h"

namespace qv {

void ContactWithRoundCheckboxTableCell::setEnabled(bool enabled) {
    // A new row starts enabled, so a first setEnabled(true) changes nothing.
    if (enabled == enabled_) return;
    enabled_ = enabled;
    setUserInteractionEnabled(enabled);
    if (nameLabel) nameLabel->setEnabled(enabled);
    if (checkboxImage) checkboxImage->setAlpha(enabled ? 1.0 : 0.5);
}

void ContactWithRoundCheckboxTableCell::setSubtitle(std::optional<std::string> subtitle) {
    subtitle_ = std::move(subtitle);
    // The value is stored before this return, so subtitle() gives it back even without a label.
    if (!subtitleLabel) return;
    subtitleLabel->setText(subtitle_.value_or(""));
    subtitleLabel->setHidden(!subtitle_ || subtitle_->empty());
}

void ContactWithRoundCheckboxTableCell::awakeFromNib() {
    TableViewCell::awakeFromNib();
    if (nameLabel) UILabel::styleWith(*nameLabel, 14);
    if (subtitleLabel) UILabel::styleWith(*subtitleLabel, 49);
    if (checkboxImage) checkboxImage->setTintColor(UIColor::qvrnBlue());
}

}  // namespace qv
