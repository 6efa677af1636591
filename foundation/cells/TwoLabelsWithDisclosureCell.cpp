/*
 * Undoes what an earlier use of a recycled row hid or changed, skipping labels that are not set.
 */
#include "foundation/cells/TwoLabelsWithDisclosureCell.h"


namespace qv {

void TwoLabelsWithDisclosureCell::prepareForReuse() {
    TableViewCell::prepareForReuse();
    if (leftLabel) leftLabel->setHidden(false);
    if (rightLabel) rightLabel->setHidden(false);
    setAccessoryType(ui::AccessoryType::DisclosureIndicator);
}

}  // namespace qv
