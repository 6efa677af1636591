#pragma once

#include <optional>
#include <string>

#include "platform/ui/AttributedString.h"
#include "platform/ui/GraphicsContext.h"
#include "platform/ui/TextLayout.h"
#include "platform/ui/View.h"

namespace qv::platform::ui {

enum class TextAlignment { Left = 0, Center = 1, Right = 2, Justified = 3, Natural = 4 };

// A read-only text: plain or attributed, in a font and colour, on a number of lines with a
// line-break mode. Setting the font or colour applies it over the whole attributed text, as on
// the platform. Snapshots show the text as it fits the label's width (truncated by its mode).
class Label : public View {
public:
    Label();

    // None when the label has no text.
    std::optional<std::string> text() const;
    void setText(std::optional<std::string> text);
    const std::optional<AttributedString>& attributedText() const { return attributed_; }
    void setAttributedText(std::optional<AttributedString> text);
    const Font& font() const { return font_; }
    void setFont(const Font& font);
    const ColorRef& textColor() const { return textColor_; }
    void setTextColor(ColorRef color);
    TextAlignment textAlignment() const { return alignment_; }
    void setTextAlignment(TextAlignment alignment) { alignment_ = alignment; }
    int numberOfLines() const { return numberOfLines_; }
    void setNumberOfLines(int lines);
    LineBreakMode lineBreakMode() const { return lineBreakMode_; }
    void setLineBreakMode(LineBreakMode mode) { lineBreakMode_ = mode; }
    bool isEnabled() const { return enabled_; }
    void setEnabled(bool enabled) { enabled_ = enabled; }
    const ColorRef& shadowColor() const { return shadowColor_; }
    void setShadowColor(ColorRef color) { shadowColor_ = std::move(color); }
    Size shadowOffset() const { return shadowOffset_; }
    void setShadowOffset(Size offset) { shadowOffset_ = offset; }

    // The text as shown in the label's width.
    std::string displayedText() const;
    // A single line unless more are allowed and the width (when given) wraps it.
    Size sizeThatFits(Size size) const override;
    // The text on one line (each line break starting another); none without text.
    Size intrinsicContentSize() const override;
    bool intrinsicHeightDependsOnWidth() const override { return numberOfLines_ != 1; }

    // Draws the label into a new context and gives what was drawn.
    GraphicsContext draw();
    // The label's drawing: the text in the current context with the label's colours.
    virtual void drawTextInRect(Rect rect);

    bool isInteractiveByDefault() const override { return false; }
    void describe(ViewDescription& out) const override;
    std::vector<std::string> searchableTexts() const override;

private:
    std::optional<AttributedString> attributed_;
    Font font_ = Font::system(17);
    ColorRef textColor_ = Color::label();
    TextAlignment alignment_ = TextAlignment::Natural;
    int numberOfLines_ = 1;
    LineBreakMode lineBreakMode_ = LineBreakMode::TruncateTail;
    bool enabled_ = true;
    ColorRef shadowColor_;
    Size shadowOffset_{0, -1};
};

}  // namespace qv::platform::ui
