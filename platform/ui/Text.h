#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/ui/Namespace.h"

namespace qv::platform::ui {

// Texts are UTF-8; ranges in them count UTF-16 units, the way the phone platform's text views,
// labels and attributed texts count. These helpers convert between the two. Any thread.

// A range of a text counted in UTF-16 units.
struct TextRange {
    std::size_t location = 0;
    std::size_t length = 0;

    std::size_t end() const { return location + length; }
    bool contains(std::size_t index) const { return index >= location && index < end(); }
    bool operator==(const TextRange&) const = default;
};

// Number of UTF-16 units of a UTF-8 text.
std::size_t utf16Length(std::string_view text);
// Byte offset of UTF-16 offset `units`, clamped to the text and moved back to the start of the
// character it would split.
std::size_t byteOffsetOfUtf16(std::string_view text, std::size_t units);
// The part of `text` in `range`, clamped to the text; a range end never splits a character.
std::string_view substringInUtf16Range(std::string_view text, TextRange range);
// `text` with `range` replaced by `replacement`. The range is clamped to the text, and its ends
// never split a character.
std::string replacingCharactersInRange(std::string_view text, TextRange range, std::string_view replacement);
// The first occurrence of `needle` in `text` (plain, case-sensitive); none for an empty needle.
std::optional<TextRange> rangeOfString(std::string_view text, std::string_view needle);

// The UTF-16 offset at which each character (Unicode scalar) of `text` starts, plus the length
// of the whole text at the end: character i covers [offsets[i], offsets[i + 1]).
std::vector<std::size_t> characterOffsets(std::string_view text);
// The characters of `text` as code points; malformed bytes read as U+FFFD.
std::vector<char32_t> codePoints(std::string_view text);

}  // namespace qv::platform::ui
