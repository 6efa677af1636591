/*
 * Places the characters of an attributed string on lines, and shortens a label's text to a width.
 * The constructor does the whole layout in one pass, filling `glyphs_` and `lines_`, which the
 * queries then just read. A glyph's index is also its character's index, while callers' ranges
 * count UTF-16 units; `offsets` links the two. `displayedText` measures a single line directly,
 * and uses the layout to find where the earlier lines of a longer text end.
 */
#include "platform/ui/TextLayout.h"

#include <algorithm>

namespace qv::platform::ui {

namespace {

bool isLineBreak(char32_t c) { return c == U'\n' || c == U'\r' || c == U'\u2028' || c == U'\u2029'; }
bool isBlank(char32_t c) { return c == U' ' || c == U'\t'; }

const char* const kEllipsis = "\xE2\x80\xA6";  // …

// The advance of each character, measured a run of one font at a time.
std::vector<double> advancesOf(const std::vector<char32_t>& characters, const std::vector<std::size_t>& offsets,
                               const AttributedString& text, const Font& defaultFont) {
    std::vector<double> out;
    out.reserve(characters.size());
    std::size_t start = 0;
    while (start < characters.size()) {
        // Runs are compared by font with the default filled in, so a change of colour alone does
        // not split the measuring.
        const Font font = text.attributesAt(offsets[start]).font.value_or(defaultFont);
        std::size_t end = start + 1;
        while (end < characters.size() && text.attributesAt(offsets[end]).font.value_or(defaultFont) == font) ++end;
        const auto run = font.advances(std::vector<char32_t>(characters.begin() + static_cast<std::ptrdiff_t>(start),
                                                             characters.begin() + static_cast<std::ptrdiff_t>(end)));
        out.insert(out.end(), run.begin(), run.end());
        start = end;
    }
    return out;
}

}  // namespace

TextLayout::TextLayout(const AttributedString& text, const Font& defaultFont, TextContainer container) {
    const std::vector<char32_t> characters = codePoints(text.string());
    const std::vector<std::size_t> offsets = characterOffsets(text.string());
    const std::vector<double> advances = advancesOf(characters, offsets, text, defaultFont);
    const double padding = container.lineFragmentPadding;
    // 0 turns wrapping off, and so does a width that the padding uses up, since the test below
    // wants a limit above 0.
    const double limit = container.size.width > 0 ? container.size.width - 2 * padding : 0;

    // The line being filled. It is not in `lines_` yet, so its index is `lines_.size()`, which is
    // what its glyphs store.
    struct Pending {
        std::size_t firstGlyph = 0;
        double width = 0;
        double height = 0;
    } line;
    double y = 0;
    // Ends the open line before `endGlyph` and opens the next one there. The default font's height
    // serves a line without glyphs, as for an empty text.
    auto closeLine = [&](std::size_t endGlyph) {
        const double height = line.height > 0 ? line.height : defaultFont.lineHeight();
        lines_.push_back(Line{line.firstGlyph, endGlyph - line.firstGlyph, y, height, line.width});
        y += height;
        line = Pending{endGlyph, 0, 0};
    };

    glyphs_.reserve(characters.size());
    for (std::size_t i = 0; i < characters.size(); ++i) {
        const char32_t c = characters[i];
        const std::size_t location = offsets[i];
        const Font font = text.attributesAt(location).font.value_or(defaultFont);
        const double advance = isLineBreak(c) ? 0 : advances[i];
        // A "\r\n" pair is one break: the "\n" joins the line the "\r" ends.
        const bool joinsBreak = c == U'\n' && i > 0 && characters[i - 1] == U'\r';
        if (joinsBreak && !lines_.empty() && line.firstGlyph == i) {
            glyphs_.push_back(Glyph{location, offsets[i + 1] - location, lines_.back().width + padding, 0, lines_.size() - 1});
            ++lines_.back().glyphCount;
            line.firstGlyph = i + 1;
            continue;
        }
        // Blanks may run past the limit, so a new line does not start with the blank that
        // overflowed. A glyph wider than the limit stays when it is the first of its line, or the
        // line would close empty. With room for six, "one two" overflows at its last "o": the
        // break falls after the blank, and "tw" is carried to the next line.
        if (limit > 0 && !isBlank(c) && !isLineBreak(c) && line.width + advance > limit && i > line.firstGlyph) {
            // Break after the last blank of the line, or here when it has none.
            std::size_t breakAt = i;
            for (std::size_t j = i; j > line.firstGlyph; --j) {
                if (isBlank(characters[j - 1])) {
                    breakAt = j;
                    break;
                }
            }
            // The other modes, Clip and the truncating ones included, wrap at blanks here.
            if (container.lineBreakMode == LineBreakMode::CharWrap) breakAt = i;
            // Glyphs after the break move to the new line.
            double carried = 0;
            double carriedHeight = 0;
            for (std::size_t j = breakAt; j < i; ++j) {
                carried += glyphs_[j].width;
                carriedHeight = std::max(carriedHeight, text.attributesAt(glyphs_[j].characterLocation).font.value_or(defaultFont).lineHeight());
            }
            line.width -= carried;
            // Closing comes before the glyphs are renumbered, because `lines_.size()` then names
            // the new line. It also resets `line`, so the carried width and height are set
            // afterwards.
            closeLine(breakAt);
            double x = padding;
            for (std::size_t j = breakAt; j < i; ++j) {
                glyphs_[j].x = x;
                glyphs_[j].line = lines_.size();
                x += glyphs_[j].width;
            }
            line.width = carried;
            line.height = carriedHeight;
        }
        glyphs_.push_back(Glyph{location, offsets[i + 1] - location, padding + line.width, advance, lines_.size()});
        line.width += advance;
        line.height = std::max(line.height, font.lineHeight());
        if (isLineBreak(c)) closeLine(i + 1);
    }
    // An empty text still gets one line, while a text ending in a break gets no extra one.
    if (line.firstGlyph < glyphs_.size() || lines_.empty()) closeLine(glyphs_.size());

    // Glyphs are cut along with the lines, so each remaining glyph's `line` stays a valid index
    // and the glyph count tells where the kept text ends.
    if (container.maximumNumberOfLines > 0 && lines_.size() > static_cast<std::size_t>(container.maximumNumberOfLines)) {
        const Line& last = lines_[container.maximumNumberOfLines - 1];
        glyphs_.resize(last.firstGlyph + last.glyphCount);
        lines_.resize(container.maximumNumberOfLines);
    }
}

// Both ranges are half-open. A range covering one unit of a two-unit character takes its whole
// glyph: {1, 1} overlaps a glyph at 0 of length 2.
TextRange TextLayout::glyphRangeForCharacterRange(TextRange characters) const {
    std::size_t first = glyphs_.size();
    std::size_t last = 0;
    for (std::size_t i = 0; i < glyphs_.size(); ++i) {
        const Glyph& g = glyphs_[i];
        const bool overlaps = g.characterLocation < characters.end() && characters.location < g.characterLocation + g.characterLength;
        if (!overlaps) continue;
        first = std::min(first, i);
        last = i;
    }
    if (first == glyphs_.size()) return {characters.location, 0};
    return {first, last - first + 1};
}

// The height is the whole line's, even for a glyph of a smaller font. An index past the end gives
// an empty rectangle.
Rect TextLayout::boundingRectForGlyph(std::size_t glyph) const {
    if (glyph >= glyphs_.size()) return {};
    const Glyph& g = glyphs_[glyph];
    const Line& line = lines_[g.line];
    return {g.x, line.y, g.width, line.height};
}

std::size_t TextLayout::glyphIndexForPoint(Point point) const {
    if (glyphs_.empty()) return 0;
    std::size_t lineIndex = lines_.size() - 1;
    for (std::size_t i = 0; i < lines_.size(); ++i) {
        if (point.y < lines_[i].y + lines_[i].height) {
            lineIndex = i;
            break;
        }
    }
    const Line& line = lines_[lineIndex];
    if (line.glyphCount == 0) return std::min(line.firstGlyph, glyphs_.size() - 1);
    for (std::size_t i = line.firstGlyph; i < line.firstGlyph + line.glyphCount; ++i) {
        if (point.x < glyphs_[i].x + glyphs_[i].width) return i;
    }
    return line.firstGlyph + line.glyphCount - 1;
}

// The container's padding is not counted, so callers add it; blanks at a line's end are. The last
// line's bottom is the height.
Size TextLayout::usedSize() const {
    Size size;
    for (const Line& line : lines_) {
        size.width = std::max(size.width, line.width);
        size.height = line.y + line.height;
    }
    return size;
}

std::string displayedText(const std::string& text, const Font& font, double width, LineBreakMode mode, int numberOfLines) {
    if (width <= 0 || text.empty()) return text;
    const bool truncating = mode == LineBreakMode::TruncateHead || mode == LineBreakMode::TruncateMiddle ||
                            mode == LineBreakMode::TruncateTail;
    const std::vector<std::size_t> offsets = characterOffsets(text);
    // `offsets` has one entry more than there are characters, the end of the text, so `slice` can
    // take `count` as its end.
    const std::size_t count = offsets.size() - 1;
    auto slice = [&](std::size_t from, std::size_t to) {
        return std::string(substringInUtf16Range(text, {offsets[from], offsets[to] - offsets[from]}));
    };

    if (numberOfLines == 1) {
        const std::vector<double> advances = font.advances(codePoints(text));
        double total = 0;
        for (double advance : advances) total += advance;
        if (total <= width) return text;
        // How many characters from the start (or the end) fit in `room`.
        auto fromHead = [&](double room) {
            std::size_t n = 0;
            for (double used = 0; n < count && used + advances[n] <= room; ++n) used += advances[n];
            return n;
        };
        auto fromTail = [&](double room) {
            std::size_t n = 0;
            for (double used = 0; n < count && used + advances[count - 1 - n] <= room; ++n) used += advances[count - 1 - n];
            return n;
        };
        if (!truncating) return slice(0, fromHead(width));
        // The ellipsis takes its width first. The floor at 0 keeps it shown even when the width is
        // narrower than the ellipsis.
        const double room = std::max(0.0, width - font.advances(codePoints(kEllipsis)).front());
        if (mode == LineBreakMode::TruncateHead) return kEllipsis + slice(count - fromTail(room), count);
        if (mode == LineBreakMode::TruncateMiddle) {
            // The head takes what the tail leaves of the room.
            const std::size_t tail = fromTail(room / 2);
            double used = 0;
            for (std::size_t k = count - tail; k < count; ++k) used += advances[k];
            return slice(0, fromHead(room - used)) + kEllipsis + slice(count - tail, count);
        }
        return slice(0, fromHead(room)) + kEllipsis;
    }

    TextLayout layout(AttributedString(text), font, TextContainer{{width, 0}, 0, LineBreakMode::WordWrap, 0});
    if (numberOfLines <= 0 || layout.numberOfLines() <= static_cast<std::size_t>(numberOfLines)) return text;
    // Keep the lines that fit; the last one shows the rest of the text, cut at its tail.
    TextLayout kept(AttributedString(text), font, TextContainer{{width, 0}, 0, LineBreakMode::WordWrap, numberOfLines - 1});
    // One glyph per character makes the glyph count of the kept lines the index where the rest
    // begins.
    const std::size_t restStart = numberOfLines > 1 ? kept.numberOfGlyphs() : 0;
    std::string rest = slice(restStart, count);
    std::string head = slice(0, restStart);
    // The rest is fitted as a single line, so this calls itself just once. Head and middle
    // truncation become a cut at the tail here, and the modes that do not truncate clip.
    return head + displayedText(rest, font, width, truncating ? LineBreakMode::TruncateTail : LineBreakMode::Clip, 1);
}

}  // namespace qv::platform::ui
