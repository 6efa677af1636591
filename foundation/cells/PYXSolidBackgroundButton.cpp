/*
 * Applies the button's fixed title font and rounded, clipped corners once the nib has loaded it.
 */
#include "foundation/cells/PYXSolidBackgroundButton.h"

#include "foundation/styles/QVRNFontStyle.h"

namespace qv {

void PYXSolidBackgroundButton::awakeFromNib() {
    Button::awakeFromNib();
    UILabel::styleWith(*titleLabel(), 20);
    layer().cornerRadius = 8;
    layer().masksToBounds = true;
}

}  // namespace qv
