#pragma once

#include "platform/ui/Geometry.h"
#include "platform/ui/Text.h"
#include "platform/ui/TextView.h"

namespace qv::UITextView {

// True when `point` (in the text view) lies in the rectangle of one of the glyphs of `range`,
// the text container's inset applied; false for a range without glyphs.
bool pointTouchesSomeCharacterInRange(const ui::TextView& textView, ui::Point point, ui::TextRange range);
// No line fragment padding and no container inset.
void removePadding(ui::TextView& textView);

}  // namespace qv::UITextView
