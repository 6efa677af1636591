#pragma once

#include "platform/ui/Button.h"

namespace qv {

// A rounded button on a solid colour (the colour comes from the nib); styled when it wakes.
class PYXSolidBackgroundButton : public ui::Button {
public:
    using Button::Button;
    // Title in text style 20, corners of 8 points, clipped.
    void awakeFromNib() override;
};

}  // namespace qv
