#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "platform/ui/AttributedString.h"
#include "platform/ui/Font.h"
#include "platform/ui/Geometry.h"

namespace qv::platform::ui {

enum class LineBreakMode { WordWrap = 0, CharWrap = 1, Clip = 2, TruncateHead = 3, TruncateTail = 4, TruncateMiddle = 5 };

// Where a text is laid out: a width to wrap at (0: never wraps), the blank kept at each end of a
// line, and at most how many lines (0: any number).
struct TextContainer {
    Size size;
    double lineFragmentPadding = 5;
    LineBreakMode lineBreakMode = LineBreakMode::WordWrap;
    int maximumNumberOfLines = 0;
};

// The glyphs of a text laid out in a container, on the fonts' metrics (Font.h, those the
// pictures draw with): one glyph per character, lines broken at line breaks and, when a line is full, after its last blank
// (or before the glyph that does not fit when the line has no blank). Runs without a font use
// `defaultFont`. A plain value; any thread.
class TextLayout {
public:
    TextLayout(const AttributedString& text, const Font& defaultFont, TextContainer container);

    std::size_t numberOfGlyphs() const { return glyphs_.size(); }
    std::size_t numberOfLines() const { return lines_.size(); }
    // The glyphs showing any unit of `characters` (UTF-16 units); empty when it covers none.
    TextRange glyphRangeForCharacterRange(TextRange characters) const;
    // The glyph's rectangle in the container's coordinates.
    Rect boundingRectForGlyph(std::size_t glyph) const;
    // The glyph nearest `point`: the line at its height (the first or last when above or below
    // every line), then the glyph under it (the first or last of the line when beside it).
    std::size_t glyphIndexForPoint(Point point) const;
    // The width of the widest line and the height of all lines.
    Size usedSize() const;

private:
    struct Glyph {
        std::size_t characterLocation;  // UTF-16 offset of its character
        std::size_t characterLength;
        double x;
        double width;
        std::size_t line;
    };
    struct Line {
        std::size_t firstGlyph;
        std::size_t glyphCount;
        double y;
        double height;
        double width;
    };

    std::vector<Glyph> glyphs_;
    std::vector<Line> lines_;
};

// The text a label shows in `width` on the font's metrics: whole when it fits (or when the
// width is 0, unknown); otherwise wrapped into at most `numberOfLines` lines (0: any), and with
// a truncating mode the part that does not fit replaced by "…" at the head, middle or tail of
// a single line, or at the tail of the last line.
std::string displayedText(const std::string& text, const Font& font, double width, LineBreakMode mode, int numberOfLines);

}  // namespace qv::platform::ui
