/*
 * Validates, hashes and converts whole texts. The digest is taken over the raw bytes, while the
 * case conversions and the accent stripping go through ICU's UTF-16 string, where ill-formed input
 * turns into U+FFFD instead of failing. A caller that must refuse such input has to ask
 * isValidUtf8 itself.
 */
#include "foundation/TextConversions.h"

#include <unicode/locid.h>
#include <unicode/normalizer2.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

#include "platform/Crypto.h"

namespace qv {

bool isValidUtf8(std::string_view text) {
    const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
    const auto length = static_cast<int64_t>(text.size());
    for (int64_t i = 0; i < length;) {
        UChar32 c;
        // U8_NEXT moves `i` past the sequence, which is why the loop has no step of its own, and
        // yields a negative value for an ill-formed one.
        U8_NEXT(bytes, i, length, c);
        if (c < 0) return false;
    }
    return true;
}

std::string sha256HexString(std::string_view text) {
    return platform::Crypto::hexString(platform::Crypto::sha256(Bytes(text.begin(), text.end())));
}

std::string lowercasedString(std::string_view text) {
    icu::UnicodeString unicode = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
    // The root rules keep the result independent of the user's language; Turkish rules would turn
    // "I" into a dotless "ı".
    unicode.toLower(icu::Locale::getRoot());
    std::string out;
    unicode.toUTF8String(out);
    return out;
}

std::string uppercasedString(std::string_view text) {
    icu::UnicodeString unicode = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
    // The text can grow: "ß" becomes the two letters "SS".
    unicode.toUpper(icu::Locale::getRoot());
    std::string out;
    unicode.toUTF8String(out);
    return out;
}

Bytes lossyAsciiData(std::string_view text) {
    bool plain = true;
    for (const char c : text) {
        if (static_cast<unsigned char>(c) >= 0x80) {
            plain = false;
            break;
        }
    }
    // Pure ASCII, the empty text included, is copied without any decoding.
    if (plain) return Bytes(text.begin(), text.end());

    Bytes out;
    out.reserve(text.size());
    UErrorCode status = U_ZERO_ERROR;
    // A shared instance that ICU owns; it must not be deleted.
    const icu::Normalizer2* nfd = icu::Normalizer2::getNFDInstance(status);
    icu::UnicodeString unicode = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
    icu::UnicodeString decomposed;
    if (U_SUCCESS(status)) decomposed = nfd->normalize(unicode, status);
    // Covers a failure of either step. Without decomposition "é" is dropped whole instead of
    // leaving "e".
    if (U_FAILURE(status)) decomposed = unicode;
    // Decomposition puts the base letter first and its marks after it; the marks are not ASCII
    // and are dropped with every other character ASCII cannot hold.
    for (int32_t i = 0; i < decomposed.length(); ++i) {
        // Going by UTF-16 unit is enough: both halves of a surrogate pair lie above 0x7F, so an
        // emoji is dropped completely.
        const char16_t unit = decomposed.charAt(i);
        if (unit < 0x80) out.push_back(static_cast<uint8_t>(unit));
    }
    return out;
}

}  // namespace qv
