/*
 * Converts between UTF-8 bytes and UTF-16 unit offsets by looking at lead bytes only: a lead
 * counts one or two units, a continuation byte none. The range functions turn both ends of a range
 * into byte offsets and cut the text there. Nothing is cached, so each call walks the text from
 * its start.
 */
#include "platform/ui/Text.h"

#include <algorithm>

namespace qv::platform::ui {

namespace {

bool isContinuationByte(unsigned char byte) { return (byte & 0xC0) == 0x80; }

// UTF-16 units of the character that starts with `lead`: two for four-byte sequences.
std::size_t unitsOfLead(unsigned char lead) { return lead >= 0xF0 ? 2 : 1; }

}  // namespace

std::size_t utf16Length(std::string_view text) {
    std::size_t units = 0;
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (!isContinuationByte(byte)) units += unitsOfLead(byte);
    }
    return units;
}

// Stops before a character that would pass `units`. In "a" plus an emoji, 2 units gives byte 1,
// because the emoji would bring the count to 3. An offset past the end gives the text's size.
std::size_t byteOffsetOfUtf16(std::string_view text, std::size_t units) {
    std::size_t counted = 0;
    std::size_t i = 0;
    while (i < text.size()) {
        const auto lead = static_cast<unsigned char>(text[i]);
        const std::size_t width = unitsOfLead(lead);
        if (counted + width > units) break;
        counted += width;
        ++i;
        while (i < text.size() && isContinuationByte(static_cast<unsigned char>(text[i]))) ++i;
    }
    return i;
}

std::string_view substringInUtf16Range(std::string_view text, TextRange range) {
    const std::size_t begin = byteOffsetOfUtf16(text, range.location);
    // `location + length` can wrap around for a huge length and land before `begin`; the max then
    // yields an empty part instead of an underflowing `end - begin`.
    const std::size_t end = std::max(begin, byteOffsetOfUtf16(text, range.location + range.length));
    return text.substr(begin, end - begin);
}

std::string replacingCharactersInRange(std::string_view text, TextRange range, std::string_view replacement) {
    const std::size_t begin = byteOffsetOfUtf16(text, range.location);
    const std::size_t end = std::max(begin, byteOffsetOfUtf16(text, range.location + range.length));
    std::string out(text.substr(0, begin));
    out.append(replacement);
    out.append(text.substr(end));
    return out;
}

std::optional<TextRange> rangeOfString(std::string_view text, std::string_view needle) {
    if (needle.empty()) return std::nullopt;
    // The search is by bytes; in well-formed UTF-8 a match can only start at a character's lead
    // byte, so the prefix converts cleanly to units.
    const std::size_t at = text.find(needle);
    if (at == std::string_view::npos) return std::nullopt;
    return TextRange{utf16Length(text.substr(0, at)), utf16Length(needle)};
}

std::vector<std::size_t> characterOffsets(std::string_view text) {
    std::vector<std::size_t> offsets;
    std::size_t units = 0;
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (isContinuationByte(byte)) continue;
        offsets.push_back(units);
        units += unitsOfLead(byte);
    }
    // The closing entry makes an empty text give {0}; "a" plus an emoji gives {0, 1, 3}.
    offsets.push_back(units);
    return offsets;
}

std::vector<char32_t> codePoints(std::string_view text) {
    // One character per lead byte, as the UTF-16 counting above sees them; stray continuation
    // bytes count for nothing, and a lead without its continuation bytes reads as U+FFFD.
    std::vector<char32_t> out;
    std::size_t i = 0;
    while (i < text.size()) {
        const auto lead = static_cast<unsigned char>(text[i]);
        if (isContinuationByte(lead)) {
            ++i;
            continue;
        }
        const std::size_t extra = lead >= 0xF0 ? 3 : lead >= 0xE0 ? 2 : lead >= 0xC0 ? 1 : 0;
        char32_t value = extra == 3 ? (lead & 0x07) : extra == 2 ? (lead & 0x0F) : extra == 1 ? (lead & 0x1F) : lead;
        std::size_t j = i + 1;
        for (; j < text.size() && j <= i + extra && isContinuationByte(static_cast<unsigned char>(text[j])); ++j) {
            // Each continuation byte adds six bits: F0 9F 98 80 goes 0, 0x1F, 0x7D8, 0x1F600.
            value = (value << 6) | (static_cast<unsigned char>(text[j]) & 0x3F);
        }
        out.push_back(j == i + extra + 1 && lead < 0xF8 ? value : U'\uFFFD');
        // Resumes at the first byte not taken, so a cut-off sequence doesn't swallow the character
        // after it.
        i = j;
    }
    return out;
}

}  // namespace qv::platform::ui
