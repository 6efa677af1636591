#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qv {

// One line of text rasterised as coverage: a grey mask as wide as the text's advance and as
// high as the font's line (ascender to descender), with the baseline `ascent` pixels from the
// top. A plain value.
struct TextMask {
    uint32_t width = 0;
    uint32_t height = 0;
    double ascent = 0;
    std::vector<uint8_t> coverage;  // one byte a pixel, rows top to bottom

    uint8_t at(uint32_t x, uint32_t y) const { return coverage[static_cast<std::size_t>(y) * width + x]; }
};

// The horizontal advance of each character of a text and the font's line, in pixels: what
// wrapping and truncating a text to a width needs without drawing it. A plain value.
struct TextAdvances {
    std::vector<char32_t> codes;
    std::vector<double> advances;  // one per code point
    double ascent = 0;
    double descent = 0;
    double lineHeight() const { return ascent + descent; }
};

// Draws text with FreeType in the installed font fontconfig finds closest to a family name
// ("System" asks for the default sans-serif face; a family ending in "-Italic" or "-BoldItalic" asks
// for the slanted face of the family before it), anti-aliased, without kerning or shaping:
// enough for initials and the labels of pictures, and the one measure of text that layout and
// drawing share. Advances are the font's design advances (unhinted), so a text measures the
// same in points at every pixel size. Faces are found once per family and weight and kept for
// the process. Any thread (one lock around FreeType).
class FontRasterizer {
public:
    // Texts longer than this are cut, so a picture's text can never make an unbounded mask.
    static constexpr std::size_t kMaxCharacters = 256;

    // The text at `pixelSize` pixels per em; invalid UTF-8 shows as U+FFFD. None when no font
    // can be found, the size is not positive and finite, or the text is empty.
    static std::optional<TextMask> rasterize(std::string_view utf8, const std::string& family, bool bold, double pixelSize);
    // The advances the same drawing would use, for every character (no cut at `kMaxCharacters`:
    // measuring makes no mask). None as for `rasterize`, except that an empty text measures.
    static std::optional<TextAdvances> measure(std::string_view utf8, const std::string& family, bool bold, double pixelSize);
    // The same for text already decoded.
    static std::optional<TextAdvances> measure(std::vector<char32_t> codes, const std::string& family, bool bold, double pixelSize);
};

// The code points of a UTF-8 text; each byte of an invalid sequence gives one U+FFFD.
std::vector<char32_t> decodeUtf8(std::string_view text);

}  // namespace qv
