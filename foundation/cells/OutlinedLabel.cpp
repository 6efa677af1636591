/*
 * Draws the text in two passes through the base class, changing the label's own colour and shadow
 * offset between them and putting both back.
 */
#include "foundation/cells/OutlinedLabel.h"

namespace qv {

void OutlinedLabel::drawTextInRect(ui::Rect rect) {
    ui::GraphicsContext* context = ui::GraphicsContext::current();
    if (!context) return;
    const ui::Size offset = shadowOffset();
    const ui::ColorRef color = textColor();

    context->lineWidth = 1;
    context->textDrawingMode = ui::GraphicsContext::TextDrawingMode::Stroke;
    setTextColor(shadowColor());
    Label::drawTextInRect(rect);

    context->textDrawingMode = ui::GraphicsContext::TextDrawingMode::Fill;
    setTextColor(color);
    // With the offset left on, the fill would cast a second shadow over the outline.
    setShadowOffset({0, 0});
    Label::drawTextInRect(rect);

    setShadowOffset(offset);
}

}  // namespace qv
