#pragma once

#include "platform/ui/Label.h"

namespace qv {

// A label drawn with an outline: the text is stroked in the shadow colour (with the shadow
// offset), then filled in the text colour without it; the shadow offset is kept.
class OutlinedLabel : public ui::Label {
public:
    void drawTextInRect(ui::Rect rect) override;
};

}  // namespace qv
