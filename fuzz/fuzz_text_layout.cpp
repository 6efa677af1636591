// Lays out arbitrary bytes as a label's and a text view's text (texts the service sends end up
// there): decoding must stay in bounds, counts must agree, and every range the kit hands out
// must lie within the text.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "platform/ui/AttributedString.h"
#include "platform/ui/TextLayout.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    if (size < 2) return 0;
    using namespace qv::platform::ui;
    const double width = data[0];  // 0 to 255 points
    const int lines = data[1] % 4;
    const std::string text(reinterpret_cast<const char*>(data + 2), size - 2);

    const std::size_t length = utf16Length(text);
    const auto offsets = characterOffsets(text);
    if (offsets.back() != length || codePoints(text).size() + 1 != offsets.size()) std::abort();

    AttributedString styled(text, TextAttributes{Font::system(10), nullptr, std::nullopt});
    styled.addAttributes(TextAttributes{Font::system(17, FontWeight::Bold), nullptr, std::nullopt}, {length / 3, length / 2});
    std::size_t covered = 0;
    for (const auto& run : styled.runs()) {
        if (run.range.location != covered) std::abort();
        covered = run.range.end();
    }
    if (covered != length) std::abort();

    const TextLayout layout(styled, Font::system(12), TextContainer{{width, 0}, 5, LineBreakMode::WordWrap, lines});
    if (layout.numberOfGlyphs() > offsets.size() - 1) std::abort();
    const std::size_t glyph = layout.glyphIndexForPoint({width / 2, 7});
    if (layout.numberOfGlyphs() > 0 && glyph >= layout.numberOfGlyphs()) std::abort();
    const TextRange glyphs = layout.glyphRangeForCharacterRange({length / 4, length / 2});
    if (glyphs.length > 0 && glyphs.end() > layout.numberOfGlyphs()) std::abort();

    for (const LineBreakMode mode : {LineBreakMode::TruncateHead, LineBreakMode::TruncateMiddle, LineBreakMode::TruncateTail}) {
        const std::string shown = displayedText(text, Font::system(10), width, mode, lines);
        if (shown.size() > text.size() + 3) std::abort();  // at most the text and one ellipsis
    }
    if (auto found = rangeOfString(text, text.substr(text.size() / 2))) {
        if (found->end() > length) std::abort();
    }
    return 0;
}
