/*
 * Edits UTF-8 text by ranges counted in UTF-16 units, which become byte offsets only where the
 * text is cut. Typing and deleting both end in `replaceCharacters`, which clamps the range, asks
 * the delegate, and only then changes the text and the caret. Clearing asks a question of its own
 * and then sets the text directly.
 */
#include "platform/TextField.h"

#include <algorithm>

namespace qv::platform {

namespace {

// In UTF-8, each byte of a character after its first has the form 10xxxxxx.
bool isContinuationByte(unsigned char byte) { return (byte & 0xC0) == 0x80; }

// UTF-16 units of the character that starts with `lead`: two for four-byte sequences.
std::size_t unitsOfLead(unsigned char lead) { return lead >= 0xF0 ? 2 : 1; }

// Byte offset of UTF-16 offset `units`, clamped to the text and moved back to the start of the
// character it would split.
std::size_t byteOffset(std::string_view text, std::size_t units) {
    std::size_t counted = 0;
    std::size_t i = 0;
    while (i < text.size()) {
        const auto lead = static_cast<unsigned char>(text[i]);
        const std::size_t width = unitsOfLead(lead);
        // Stops before a character that would pass `units`. For an a, a four-byte emoji and a b,
        // offset 2 falls inside the emoji (1 + 2 > 2) and gives byte 1, while offset 3 gives byte
        // 5.
        if (counted + width > units) break;
        counted += width;
        ++i;
        while (i < text.size() && isContinuationByte(static_cast<unsigned char>(text[i]))) ++i;
    }
    return i;
}

}  // namespace

std::size_t utf16Length(std::string_view text) {
    std::size_t units = 0;
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (!isContinuationByte(byte)) units += unitsOfLead(byte);
    }
    return units;
}

std::string replacingCharactersInRange(std::string_view text, TextRange range, std::string_view replacement) {
    const std::size_t begin = byteOffset(text, range.location);
    const std::size_t end = std::max(begin, byteOffset(text, range.location + range.length));
    std::string out(text.substr(0, begin));
    out.append(replacement);
    out.append(text.substr(end));
    return out;
}

void TextField::setText(std::string text) {
    text_ = std::move(text);
    selection_ = {utf16Length(text_), 0};
}

void TextField::setSelectedRange(TextRange range) {
    const std::size_t length = utf16Length(text_);
    const std::size_t location = std::min(range.location, length);
    // Compared with what is left after the location, so a huge length cannot overflow a sum: in a
    // text of 5 units, location 3 with length 10 becomes length 2.
    selection_ = {location, std::min(range.length, length - location)};
}

void TextField::beginEditing() {
    if (editing_) return;
    // Set before the delegate is told, so that a callback sees the new state and a nested call
    // returns at once.
    editing_ = true;
    if (auto delegate = delegate_.lock()) delegate->textFieldDidBeginEditing(shared_from_this());
}

void TextField::endEditing() {
    if (!editing_) return;
    editing_ = false;
    if (auto delegate = delegate_.lock()) delegate->textFieldDidEndEditing(shared_from_this());
}

bool TextField::replaceCharacters(TextRange range, std::string_view replacement) {
    const std::size_t length = utf16Length(text_);
    range.location = std::min(range.location, length);
    range.length = std::min(range.length, length - range.location);
    // The delegate is shown the clamped range, and with no delegate alive the edit goes ahead.
    if (auto delegate = delegate_.lock(); delegate && !delegate->textField(shared_from_this(), range, replacement)) {
        return false;
    }
    text_ = replacingCharactersInRange(text_, range, replacement);
    selection_ = {range.location + utf16Length(replacement), 0};
    return true;
}

bool TextField::insertText(std::string_view typed) { return replaceCharacters(selection_, typed); }

bool TextField::deleteBackward() {
    if (selection_.length > 0) return replaceCharacters(selection_, "");
    if (selection_.location == 0) return false;
    // The character before the caret, two units when it is outside the basic plane.
    const std::size_t before = byteOffset(text_, selection_.location - 1);
    // With the caret at 3, after an a and an emoji, offset 2 is moved back to byte 1; the text
    // before it has 1 unit, so 3 - 1 = 2 units are deleted.
    const std::size_t units = selection_.location - utf16Length(std::string_view(text_).substr(0, before));
    return replaceCharacters({selection_.location - units, units}, "");
}

bool TextField::clear() {
    if (auto delegate = delegate_.lock(); delegate && !delegate->textFieldShouldClear(shared_from_this())) {
        return false;
    }
    setText({});
    return true;
}

}  // namespace qv::platform
