/*
 * Fills a row of icon, title and value in one of two looks: blue with a value and a disclosure
 * mark while editing, or red with neither. Each outlet is held weakly and checked on its own, so a
 * missing one skips just its own part. awakeFromNib sets the fonts, and the two style methods
 * change text, colours, image and editing mark.
 */
#include "foundation/cells/ButtonLabelDisclosureCell.h"

#include "foundation/styles/QVRNFontStyle.h"
#include "foundation/styles/UIColorPalette.h"
#include "foundation/styles/UIImageIcons.h"

namespace qv {

void ButtonLabelDisclosureCell::awakeFromNib() {
    TableViewCell::awakeFromNib();
    if (auto l = leftLabel.lock()) UILabel::styleWith(*l, 22);
    if (auto r = rightLabel.lock()) UILabel::styleWith(*r, 14);
}

void ButtonLabelDisclosureCell::styleWith(const std::string& title, const std::string& label, const std::string& iconName) {
    if (auto l = leftLabel.lock()) {
        l->setText(title);
        l->setTextColor(UIColor::qvrnBlue());
    }
    if (auto r = rightLabel.lock()) r->setText(label);
    if (auto image = imgView.lock()) {
        image->setTintColor(UIColor::qvrnBlue());
        image->setImage(UIImage::loadNamed(iconName));
    }
    setEditingAccessoryType(ui::AccessoryType::DisclosureIndicator);
}

void ButtonLabelDisclosureCell::styleDestructiveWith(const std::string& title, const std::string& iconName) {
    if (auto l = leftLabel.lock()) {
        l->setText(title);
        l->setTextColor(UIColor::qvrnRed());
    }
    // Empties the value that styleWith may have left in a reused row.
    if (auto r = rightLabel.lock()) r->setText(std::string());
    if (auto image = imgView.lock()) {
        image->setTintColor(UIColor::qvrnRed());
        image->setImage(UIImage::loadNamed(iconName));
    }
    setEditingAccessoryType(ui::AccessoryType::None);
}

}  // namespace qv
