/*
 * Walks the "key=value" lines of a text, trims white space and makes random strings. It works
 * directly on UTF-8 bytes with a small decoder of its own. The line walk hands out views into the
 * caller's text, valid only as long as that text, while trimming returns a copy. Random strings
 * draw their bits from a function argument, with the system's generator as the default, so a fixed
 * source gives a repeatable result.
 */
#include "foundation/TextExtensions.h"

#include <sys/random.h>

#include <cerrno>
#include <random>
#include <vector>

namespace qv {
namespace {

// The byte length of the line break starting at `i`, or 0 when there is none.
std::size_t lineBreakAt(std::string_view text, std::size_t i) {
    // `i` must be inside the text, because rest[0] is read without a check.
    const auto rest = text.substr(i);
    // Tested before the single "\r", so that the pair counts as one break.
    if (rest.starts_with("\r\n")) return 2;
    if (rest[0] == '\n' || rest[0] == '\r') return 1;
    if (rest.starts_with("\xC2\x85")) return 2;
    if (rest.starts_with("\xE2\x80\xA8") || rest.starts_with("\xE2\x80\xA9")) return 3;
    return 0;
}

// The zero-width space U+200B lies just outside the range that ends at U+200A, so it is not
// trimmed.
bool isWhiteSpaceOrLineBreak(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

// Decodes the UTF-8 sequence of `length` bytes at `i`; U+FFFD when it is not well formed.
char32_t decodeAt(std::string_view text, std::size_t i, std::size_t length) {
    // The caller makes sure that `length` bytes are present at `i`.
    const auto lead = static_cast<unsigned char>(text[i]);
    if (length == 1) return lead < 0x80 ? lead : 0xFFFD;
    // The mask keeps the lead byte's payload: 0x1F for two bytes, 0x0F for three, 0x07 for four.
    // C2 A0 gives 2, then 2 * 64 + 0x20 = 0xA0, the no-break space.
    char32_t c = lead & (0x7F >> length);
    for (std::size_t k = 1; k < length; ++k) {
        const auto byte = static_cast<unsigned char>(text[i + k]);
        if ((byte & 0xC0) != 0x80) return 0xFFFD;
        c = (c << 6) | (byte & 0x3F);
    }
    return c;
}

// Judges by the lead byte alone. A stray continuation byte gets length 1, which decodeAt turns
// into U+FFFD, so trimming stops there.
std::size_t sequenceLength(unsigned char lead) {
    if (lead >= 0xF0) return 4;
    if (lead >= 0xE0) return 3;
    if (lead >= 0xC0) return 2;
    return 1;
}

uint32_t systemRandom32() {
    uint32_t value = 0;
    auto* bytes = reinterpret_cast<unsigned char*>(&value);
    std::size_t filled = 0;
    while (filled < sizeof value) {
        // getrandom may deliver fewer bytes than asked or be interrupted by a signal, so the loop
        // asks for the remainder.
        const ssize_t got = getrandom(bytes + filled, sizeof value - filled, 0);
        if (got > 0) {
            filled += static_cast<std::size_t>(got);
        } else if (got < 0 && errno != EINTR) {
            // No getrandom (a very old kernel): the library's device source instead.
            return std::random_device{}();
        }
    }
    return value;
}

}  // namespace

void enumerateKeyValueLines(std::string_view text,
                            const std::function<void(std::string_view key, std::string_view value, bool& stop)>& block,
                            KeyValueEnd end) {
    std::size_t lineStart = 0;
    bool stop = false;
    auto handleLine = [&](std::string_view line) {
        const auto firstEquals = line.find('=');
        if (firstEquals == std::string_view::npos) return;
        const auto key = line.substr(0, firstEquals);
        auto value = line.substr(firstEquals + 1);
        // With "a=b=c" this passes "b", otherwise the value is "b=c". Without a second "=", find
        // returns npos and the value stays whole.
        if (end == KeyValueEnd::secondEquals) value = value.substr(0, value.find('='));
        // `stop` goes to the block by reference; once it is set, neither the loop nor the
        // last-line step below handles another line.
        if (!key.empty() && !value.empty()) block(key, value, stop);
    };
    for (std::size_t i = 0; i < text.size() && !stop;) {
        if (const auto breakLength = lineBreakAt(text, i)) {
            handleLine(text.substr(lineStart, i - lineStart));
            i += breakLength;
            lineStart = i;
        } else {
            // Stepping by single bytes cannot find a break inside a character of well-formed
            // UTF-8, since every break starts with an ASCII or lead byte.
            ++i;
        }
    }
    // Handles a last line without a closing break. After a final break `lineStart` equals the size
    // and nothing is left.
    if (!stop && lineStart < text.size()) handleLine(text.substr(lineStart));
}

std::string whiteSpaceTrimmed(std::string_view text) {
    std::size_t begin = 0;
    while (begin < text.size()) {
        const auto length = sequenceLength(static_cast<unsigned char>(text[begin]));
        // A sequence cut off by the end of the text stops the trimming before decodeAt could read
        // past it.
        if (begin + length > text.size() || !isWhiteSpaceOrLineBreak(decodeAt(text, begin, length))) break;
        begin += length;
    }
    std::size_t end = text.size();
    while (end > begin) {
        // Step back over continuation bytes to the start of the last character.
        std::size_t start = end - 1;
        while (start > begin && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80 && end - start < 4) --start;
        const auto length = end - start;
        // The lead byte must announce exactly the bytes stepped over. In "a\x80" the step back
        // reaches "a" with length 2, but "a" announces 1, so nothing is trimmed.
        if (sequenceLength(static_cast<unsigned char>(text[start])) != length ||
            !isWhiteSpaceOrLineBreak(decodeAt(text, start, length))) {
            break;
        }
        end = start;
    }
    return std::string(text.substr(begin, end - begin));
}

std::string randomStringOfLength(std::size_t length) { return randomStringOfLength(length, systemRandom32); }

std::string randomStringOfLength(std::size_t length, const std::function<uint32_t()>& draw) {
    // Exactly 64 characters, so six random bits pick one without favouring any.
    static constexpr std::string_view kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    out.reserve(length);
    while (out.size() < length) {
        uint32_t bits = draw();
        // A 32-bit draw holds five groups of six bits, and the two left over are discarded. A
        // length of 12 takes three draws: 5, 5 and 2 characters.
        for (int i = 0; i < 5 && out.size() < length; ++i) {
            out += kAlphabet[bits % 64];
            bits >>= 6;
        }
    }
    return out;
}

}  // namespace qv
