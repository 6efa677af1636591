/*
 * Styles the value label on waking, or skips it when the nib connected none.
 */
#include "foundation/cells/RightLabelWithDisclosureTableCell.h"

#include "foundation/styles/QVRNFontStyle.h"

namespace qv {

void RightLabelWithDisclosureTableCell::awakeFromNib() {
    TableViewCell::awakeFromNib();
    if (rightLabel) UILabel::styleWith(*rightLabel, 14);
}

}  // namespace qv
