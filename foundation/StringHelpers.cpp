/*
 * Implements the shared text helpers on UTF-8 input. Trimming decodes code points from both ends
 * and takes the set to strip as a predicate, so the blank test and the sentence form share it with
 * different sets; percent-encoding takes its allowed set the same way but works byte by byte. The
 * sentence form and the character count convert to ICU's UTF-16 string and ask a break iterator
 * for character boundaries, falling back to code points when there is no iterator.
 */
#include "foundation/StringHelpers.h"

#include <arpa/inet.h>
#include <cctype>
#include <netinet/in.h>

#include <memory>

#include <unicode/brkiter.h>
#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

#include "foundation/PhoneNumberDetector.h"

namespace qv {

namespace {

bool isLineBreak(UChar32 c) { return (c >= 0x0A && c <= 0x0D) || c == 0x85 || c == 0x2028 || c == 0x2029; }

// The space separator category includes the no-break space U+00A0 but not U+2028 and U+2029, so
// this set and isLineBreak do not overlap.
bool isWhiteSpace(UChar32 c) { return c == '\t' || u_charType(c) == U_SPACE_SEPARATOR; }

// The result is a view into `text` and must not outlive its bytes. An ill-formed sequence decodes
// as negative and ends the trimming on that side.
template <typename Predicate>
std::string_view trimmed(std::string_view text, Predicate trims) {
    const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
    const auto length = static_cast<int32_t>(text.size());
    int32_t begin = 0;
    while (begin < length) {
        int32_t next = begin;
        UChar32 c;
        U8_NEXT(bytes, next, length, c);
        if (c < 0 || !trims(c)) break;
        begin = next;
    }
    int32_t end = length;
    while (end > begin) {
        int32_t previous = end;
        UChar32 c;
        // Bounded by `begin`, so the backward pass never enters what the forward pass removed.
        U8_PREV(bytes, begin, previous, c);
        if (c < 0 || !trims(c)) break;
        end = previous;
    }
    return text.substr(static_cast<std::size_t>(begin), static_cast<std::size_t>(end - begin));
}

std::string percentEncoded(std::string_view text, bool (*allowed)(char)) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        if (allowed(c)) {
            out.push_back(c);
        } else {
            // char may be signed, and a negative value shifted right would index before kHex. Byte
            // 0xC3 gives kHex[12] and kHex[3], "%C3".
            const auto byte = static_cast<unsigned char>(c);
            out.push_back('%');
            out.push_back(kHex[byte >> 4]);
            out.push_back(kHex[byte & 0x0F]);
        }
    }
    return out;
}

bool isAsciiAlphanumeric(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }

// "%" is not in the set, so text that is already encoded gets encoded again: "%20" becomes
// "%2520".
bool isQueryCharacter(char c) {
    static constexpr std::string_view kOthers = "-._~!$&'()*+,;=:@/?";
    return isAsciiAlphanumeric(c) || kOthers.find(c) != std::string_view::npos;
}

// ICU's error code starts as "no error" and must be checked after each call.
std::unique_ptr<icu::BreakIterator> characterIterator(const icu::UnicodeString& text) {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::BreakIterator> iterator(icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    if (U_FAILURE(status) || !iterator) return nullptr;
    // The iterator keeps a reference to `text`, so the string must stay alive and unchanged while
    // the iterator is used.
    iterator->setText(text);
    return iterator;
}

}  // namespace

std::string soundFileFullName(std::string_view name) {
    if (name.find('.') != std::string_view::npos) return std::string(name);
    return std::string(name) + ".caf";
}

bool isPhoneNumber(std::string_view text, const PhoneNumberDetector& detector) {
    return detector.firstMatch(text).has_value();
}

std::string asSentence(std::string_view text, std::string_view language) {
    const std::string_view core = trimmed(text, [](UChar32 c) { return isWhiteSpace(c) || isLineBreak(c); });
    // Returns before the full stop is added; otherwise a blank text would become ".".
    if (core.empty()) return std::string(text);

    const auto unicode = icu::UnicodeString::fromUTF8(icu::StringPiece(core.data(), static_cast<int32_t>(core.size())));
    // The fallback is one code point, which may be two UTF-16 units. The iterator's boundary also
    // takes in what belongs to the character, such as a skin tone after an emoji.
    int32_t firstEnd = unicode.moveIndex32(0, 1);
    if (auto iterator = characterIterator(unicode)) firstEnd = iterator->following(0);
    icu::UnicodeString first = unicode.tempSubString(0, firstEnd);
    // Only the first character is title-cased, and without lowering what follows its first letter;
    // the rest of the text is appended below with its case as it was.
    first.toTitle(nullptr, icu::Locale(std::string(language).c_str()), U_TITLECASE_NO_LOWERCASE);

    std::string sentence;
    first.toUTF8String(sentence);
    unicode.tempSubString(firstEnd).toUTF8String(sentence);
    if (core.back() != '.') sentence.push_back('.');
    return sentence;
}

bool isBlank(const std::optional<std::string_view>& text) {
    return !text || trimmed(*text, isWhiteSpace).empty();
}

std::size_t characterCount(const std::optional<std::string_view>& text) {
    if (!text || text->empty()) return 0;
    const auto unicode = icu::UnicodeString::fromUTF8(icu::StringPiece(text->data(), static_cast<int32_t>(text->size())));
    auto iterator = characterIterator(unicode);
    // Without an iterator code points are counted, so a letter with a combining accent counts as 2
    // here.
    if (!iterator) return static_cast<std::size_t>(unicode.countChar32());
    std::size_t count = 0;
    while (iterator->next() != icu::BreakIterator::DONE) ++count;
    return count;
}

std::string htmlEncodedForQuery(std::string_view text) { return percentEncoded(text, isQueryCharacter); }

std::string htmlEncodedForPath(std::string_view text) { return percentEncoded(text, isAsciiAlphanumeric); }

bool isIPv6Address(std::string_view text) {
    // A text with a zero byte inside has no C-string form.
    if (text.find('\0') != std::string_view::npos) return false;
    in6_addr address{};
    // inet_pton gives 1 for a parsed address, 0 for text that is none and -1 for an error, so only
    // 1 may count as true.
    return inet_pton(AF_INET6, std::string(text).c_str(), &address) == 1;
}

bool hasURLScheme(std::string_view url, std::string_view scheme) {
    // The length test comes first so that the colon's index exists. For the scheme "fb123",
    // "fb1234:" fails here because its sixth character is "4".
    if (scheme.empty() || url.size() <= scheme.size() || url[scheme.size()] != ':') return false;
    for (std::size_t i = 0; i < scheme.size(); ++i) {
        // tolower is undefined for negative values other than EOF, hence the casts.
        if (std::tolower(static_cast<unsigned char>(url[i])) != std::tolower(static_cast<unsigned char>(scheme[i]))) return false;
    }
    return true;
}

}  // namespace qv
