/*
 * Tests a touch glyph by glyph against a character range and strips a text view's built-in
 * padding.
 */
#include "foundation/cells/TextViewExtensions.h"

namespace qv {

bool UITextView::pointTouchesSomeCharacterInRange(const ui::TextView& textView, ui::Point point, ui::TextRange range) {
    const ui::TextLayout layout = textView.layoutManager();
    const ui::TextRange glyphs = layout.glyphRangeForCharacterRange(range);
    if (glyphs.length == 0) return false;
    const ui::EdgeInsets inset = textView.textContainerInset();
    for (std::size_t g = glyphs.location; g < glyphs.end(); ++g) {
        // Glyph rectangles are measured in the text container, while the point is in the view, so
        // each is moved by the inset first.
        const ui::Rect rect = layout.boundingRectForGlyph(g).offsetBy(inset.left, inset.top);
        if (rect.contains(point)) return true;
    }
    return false;
}

void UITextView::removePadding(ui::TextView& textView) {
    textView.setLineFragmentPadding(0);
    textView.setTextContainerInset({0, 0, 0, 0});
}

}  // namespace qv
