/*
 * Turns phone numbers as typed, dialled or linked into one "+" form and into display text. Both
 * paths drop characters outside the dial set and map letters to keypad digits; normalising then
 * applies prefix rules by first digits and length, while formatting picks a country's templates
 * and uses the first that fits. The country state from `setCountryPrefix` steers both, and it must
 * be set before the first query, because results are cached by input text and are not recomputed
 * when the country changes.
 */
#include "foundation/CUtilPhoneNumberFormatter.h"

#include <algorithm>
#include <array>
#include <cstdint>

#include "foundation/TextConversions.h"

namespace qv {

namespace {

// Longer inputs are normalised or formatted each time but not kept: a cache entry never holds
// more than this many bytes of key, however long the text it was asked about.
constexpr std::size_t kMaxCachedInputLength = 256;

// A service user id: "xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx".
constexpr std::size_t kGuidLength = 36;
// Offsets of the dashes in the layout above: 8 digits put the first at 8, and each group of 4 puts
// the next 5 further on.
constexpr std::array<std::size_t, 4> kGuidDashPositions{8, 13, 18, 23};

// The longest run of digits, "#" and "*" a special number may have.
constexpr std::size_t kMaxSpecialDigits = 32;
// Shorter runs are passed over, so "*61" is no match while "*611" is.
constexpr std::size_t kMinSpecialDigits = 3;

// Changes only A to Z, whatever the locale; bytes of multi-byte UTF-8 characters pass through as
// they are.
char asciiLower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return asciiLower(x) == asciiLower(y); });
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }

bool isGuidCharacter(char c) {
    return isDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F') || c == '-';
}

bool isSpecialCharacter(char c) { return isDigit(c) || c == '#' || c == '*'; }

// The -1 for a character that is no hex digit lets the caller test and convert with the same
// function.
int hexValue(char c) {
    if (isDigit(c)) return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Decodes "%XX" escapes. None when a "%" is not followed by two hex digits or the bytes are not
// UTF-8: such a link names no number, and reading its letters as keypad digits would dial one.
std::optional<std::string> removingPercentEncoding(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            out.push_back(text[i]);
            continue;
        }
        // An escape needs both digits inside the text: "%4" at the end fails the length test,
        // while "%41" gives 4 * 16 + 1 = 65, the letter "A".
        if (i + 2 >= text.size() || hexValue(text[i + 1]) < 0 || hexValue(text[i + 2]) < 0) return std::nullopt;
        out.push_back(static_cast<char>(hexValue(text[i + 1]) * 16 + hexValue(text[i + 2])));
        i += 2;
    }
    // Checked on the finished text, since one character may be spread over several escapes.
    if (!isValidUtf8(out)) return std::nullopt;
    return out;
}

// Removes every occurrence of `needle`, left to right, comparing ASCII letters without case.
std::string removingAll(std::string_view text, std::string_view needle) {
    std::string out;
    out.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        // `needle` must not be empty, as an empty match would never advance `i`. Text that closes
        // up around a removed piece is not searched again.
        if (text.size() - i >= needle.size() && equalsIgnoringCase(text.substr(i, needle.size()), needle)) {
            i += needle.size();
        } else {
            out.push_back(text[i++]);
        }
    }
    return out;
}

// Applies one display template to a stripped number; none when the template does not fit.
std::optional<std::string> applyTemplate(std::string_view pattern, std::string_view number) {
    std::string out;
    std::size_t k = 0;
    // Stops as soon as the number is used up, which is what gives partial numbers a partial
    // layout: "212555" in "(###) ###-####" becomes "(212) 555", without the dash.
    for (std::size_t i = 0; i < pattern.size() && k < number.size(); ++i) {
        const char t = pattern[i];
        // Tested before the legal characters, because "#" is one of them; in a template it stands
        // for any digit.
        if (t == '#') {
            if (!isDigit(number[k])) return std::nullopt;
            out.push_back(number[k++]);
        } else if (t == '$') {
            // "$" takes whatever is left of the number, of any length and without a digit check.
            out.append(number.substr(k));
            k = number.size();
        } else if (CUtilPhoneNumberFormatter::characterIsLegal(t)) {
            // A dial character in the template, such as "+" or a country code digit, has to match
            // the number; other characters are punctuation and are just inserted.
            if (number[k] != t) return std::nullopt;
            out.push_back(number[k++]);
        } else {
            out.push_back(t);
        }
    }
    // Digits left over mean the number is too long for this template, so the caller tries the next
    // one.
    if (k < number.size()) return std::nullopt;
    return out;
}

}  // namespace

CUtilPhoneNumberFormatter::CUtilPhoneNumberFormatter(Options options)
    : predefinedFormats_(PhoneNumberTemplates::predefinedFormats()),
      predefinedIntlTrunkPrefixes_(PhoneNumberTemplates::predefinedIntlTrunkPrefixes()),
      detector_(std::move(options.deviceRegion)),
      normalizationCache_(options.normalizationCacheCapacity),
      localizedDisplayCache_(options.displayCacheCapacity),
      internationalDisplayCache_(options.displayCacheCapacity) {
    // Runs after the members are set up because it looks in the trunk prefix table. The stored
    // code is still empty here, so the early return for an unchanged prefix is not taken.
    setCountryPrefix("1");
}

CUtilPhoneNumberFormatter& CUtilPhoneNumberFormatter::sharedFormatter() {
    static CUtilPhoneNumberFormatter formatter;
    return formatter;
}

// Derives every country-dependent field together: "1212" gives country "1" with area code "212",
// while "1" or "44" clears the area code. Call it before `setDefaultAreaCode`, whose value a
// change of prefix discards.
void CUtilPhoneNumberFormatter::setCountryPrefix(std::string_view prefix) {
    if (prefix == originalCountryCode_) return;
    originalCountryCode_ = std::string(prefix);
    if (prefix.size() == 4 && prefix.front() == '1') {
        countryPrefix_ = "1";
        defaultAreaCode_ = std::string(prefix.substr(1));
    } else {
        countryPrefix_ = std::string(prefix);
        defaultAreaCode_.reset();
    }
    allowPhoneLocalization_ = countryPrefix_ == "1";
    // A country missing from the table has no trunk prefix, and the steps that depend on one are
    // then skipped.
    const auto trunk = predefinedIntlTrunkPrefixes_.find(countryPrefix_);
    intlTrunkPrefix_ = trunk == predefinedIntlTrunkPrefixes_.end() ? std::nullopt
                                                                    : std::optional<std::string>(trunk->second);
}

void CUtilPhoneNumberFormatter::setDefaultAreaCode(std::optional<std::string> areaCode) {
    if (countryPrefix_ != "1") {
        defaultAreaCode_.reset();
    } else if (originalCountryCode_ == "1") {
        defaultAreaCode_ = std::move(areaCode);
    }
    // Set in the form "1" plus an area code: that area code stays.
}

bool CUtilPhoneNumberFormatter::isNumberStringConvertible(std::string_view text) {
    // Without this exception the letters would be read as keypad digits: "restricted" has ten and
    // would become "+17378742833" under country "1".
    return !equalsIgnoringCase(text, "restricted") && !equalsIgnoringCase(text, "anonymous");
}

bool CUtilPhoneNumberFormatter::characterIsLegal(char c) {
    return isDigit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '+' || c == '*' || c == '#' ||
           c == ';' || c == ',';
}

char CUtilPhoneNumberFormatter::resolvePhoneLetters(char c) {
    static constexpr std::string_view kKeypad = "22233344455566677778889999";  // a..z
    // The table has one digit per letter, so the offset from "a" is the index: "t" is 19 and gives
    // "8".
    if (c >= 'a' && c <= 'z') return kKeypad[c - 'a'];
    if (c >= 'A' && c <= 'Z') return kKeypad[c - 'A'];
    if (isDigit(c) || c == '#' || c == '*' || c == '+' || c == ',' || c == ';') return c;
    return '0';
}

std::string CUtilPhoneNumberFormatter::stripIllegalCharactersFromStringAndReplaceLetters(std::string_view text) {
    std::string out;
    for (const char c : text) {
        if (characterIsLegal(c)) out.push_back(resolvePhoneLetters(c));
    }
    return out;
}

// The rules run from the most explicit form to the least, and the first that applies decides. A
// leading "+" is taken as complete, then come dialled prefixes, and length is considered last.
std::string CUtilPhoneNumberFormatter::prefixAndNormalizeString(std::string_view text) const {
    if (!isNumberStringConvertible(text)) return std::string(text);
    const std::string s = stripIllegalCharactersFromStringAndReplaceLetters(text);
    if (s.empty()) return {};
    if (s.front() == '+') return s;
    const std::string& c = countryPrefix_;
    // For country "1", "011442071234567" loses "011" and becomes "+442071234567".
    if (intlTrunkPrefix_ && s.starts_with(*intlTrunkPrefix_)) return "+" + s.substr(intlTrunkPrefix_->size());
    // The domestic "8" form of a Russian number.
    if (s.front() == '8' && s.size() == 11 && c == "7") return "+7" + s.substr(1);
    // With country "44", "02071234567" becomes "+442071234567"; with "39", "0612345678" keeps its
    // zero as "+390612345678". A leading "00" is read as an international prefix instead.
    if (s.front() == '0') {
        if (c == "1") return s;  // "011..." was taken as the trunk prefix above
        if (s.size() >= 4 && s[1] == '0') return "+" + s.substr(2);
        // A national trunk "0": dropped, except that Italian numbers keep it.
        return "+" + c + (c == "39" ? s : s.substr(1));
    }
    // The length rules below hold for country "1" only; elsewhere the code is simply put in front.
    if (c != "1") return "+" + c + s;
    if (s.size() == 10) return "+1" + s;
    // With default area code "212", "5550123" becomes "+12125550123"; without one it stays
    // unprefixed.
    if (s.size() == 7) return defaultAreaCode_ ? "+1" + *defaultAreaCode_ + s : s;
    if (s.size() == 11 && s.front() == '1') return "+" + s;
    return s;
}

std::string CUtilPhoneNumberFormatter::normalizeNumber(std::string_view text) {
    if (auto cached = normalizationCache_.find(text)) return std::move(*cached);
    std::string result;
    // The tail is split off first so that it does not count in the length rules: "2125550123,,9"
    // has a ten-digit head and becomes "+12125550123,,9".
    const auto separator = text.find_first_of(",;");
    if (separator == std::string_view::npos) {
        result = prefixAndNormalizeString(text);
    } else {
        // The pause or wait and the digits dialled after it are kept as typed (letters mapped).
        result = prefixAndNormalizeString(text.substr(0, separator)) +
                 stripIllegalCharactersFromStringAndReplaceLetters(text.substr(separator));
    }
    if (text.size() <= kMaxCachedInputLength) normalizationCache_.insert(std::string(text), result);
    return result;
}

std::optional<std::string> CUtilPhoneNumberFormatter::sanitizeURLPhoneString(std::string_view text) {
    const auto decoded = removingPercentEncoding(text);
    if (!decoded) return std::nullopt;
    // Decoding comes first so that escaped slashes are found too. "//" goes before "tel:", and a
    // scheme left in place would be read as the digits "835".
    return normalizeNumber(removingAll(removingAll(*decoded, "//"), "tel:"));
}

bool CUtilPhoneNumberFormatter::isPhoneNumberAddress(std::string_view text) {
    if (text.empty()) return false;
    // The length is compared first, which also keeps the dash positions below within the text.
    const bool isServiceId = text.size() == kGuidLength && text.front() != '+' &&
                             std::all_of(text.begin(), text.end(), isGuidCharacter) &&
                             std::all_of(kGuidDashPositions.begin(), kGuidDashPositions.end(),
                                         [&](std::size_t at) { return text[at] == '-'; });
    return !isServiceId;
}

std::optional<std::string> CUtilPhoneNumberFormatter::firstPhoneNumberInString(std::string_view text) const {
    if (text.empty()) return std::nullopt;
    return detector_.firstMatch(text).value_or(std::string());
}

std::optional<std::string> CUtilPhoneNumberFormatter::firstSpecialPhoneNumberInString(std::string_view text) {
    if (text.empty()) return std::nullopt;
    std::string s;
    s.reserve(text.size());
    for (const char c : text) {
        if (c != '-' && c != ' ' && c != '(' && c != ')') s.push_back(c);
    }
    // Leftmost match of any "+" followed by 3 to 32 of digit, "#", "*". The two character classes
    // are disjoint, so a start inside a run of "+" fails exactly when the run's start fails, and
    // the scan can resume after the characters it has read: one pass over the text.
    std::size_t i = 0;
    // In "+12+345" the first run has two digits, too few, so the scan resumes at the second "+"
    // and returns "+345".
    while (i < s.size()) {
        std::size_t plusEnd = i;
        while (plusEnd < s.size() && s[plusEnd] == '+') ++plusEnd;
        std::size_t runEnd = plusEnd;
        while (runEnd < s.size() && isSpecialCharacter(s[runEnd])) ++runEnd;
        if (runEnd - plusEnd >= kMinSpecialDigits) {
            return s.substr(i, plusEnd - i + std::min(runEnd - plusEnd, kMaxSpecialDigits));
        }
        // At a character that starts no run `runEnd` equals `i`, and the added one keeps the loop
        // moving.
        i = std::max(runEnd, i + 1);
    }
    return std::nullopt;
}

std::string CUtilPhoneNumberFormatter::formatNumber(std::string_view text, bool localized) {
    // One input can have two display forms, so each form has its own cache under the same key.
    auto& cache = localized ? localizedDisplayCache_ : internationalDisplayCache_;
    if (auto cached = cache.find(text)) return std::move(*cached);
    std::string result = formatUncached(text, localized);
    if (text.size() <= kMaxCachedInputLength) cache.insert(std::string(text), result);
    return result;
}

std::string CUtilPhoneNumberFormatter::formatUncached(std::string_view text, bool localized) const {
    if (!isNumberStringConvertible(text)) return std::string(text);
    bool localize = localized && allowPhoneLocalization_;
    std::string s = stripIllegalCharactersFromStringAndReplaceLetters(text);
    if (s.empty()) return {};

    const std::vector<std::string>* templates = nullptr;
    // The own country's templates are the default, also for numbers without "+" and for foreign
    // codes not in the table.
    if (const auto own = predefinedFormats_.find(countryPrefix_); own != predefinedFormats_.end()) {
        templates = &own->second;
    }
    // A trunk prefix is turned into "+" so that the country lookup works, and the flag has it put
    // back at the end. Such a number keeps its country code even when localized.
    const bool dialledWithTrunk = intlTrunkPrefix_ && s.starts_with(*intlTrunkPrefix_);
    if (dialledWithTrunk) {
        s = "+" + s.substr(intlTrunkPrefix_->size());
        localize = false;
    }
    if (s.size() >= 4 && s.front() == '+') {
        if (std::string_view(s).substr(1, countryPrefix_.size()) == countryPrefix_) {
            // "+12125550123" becomes "2125550123", which the national templates can match.
            if (localize) s.erase(0, 1 + countryPrefix_.size());
        } else {
            // Another country: its code is the longest of 3, 2 or 1 digits that has templates.
            for (const std::size_t length : {3u, 2u, 1u}) {
                // Longer codes are tried first, as a shorter one could match the start of a longer
                // code.
                const auto found = predefinedFormats_.find(std::string_view(s).substr(1, length));
                if (found != predefinedFormats_.end()) {
                    templates = &found->second;
                    break;
                }
            }
        }
    }
    if (!templates) return adjustFormattedNumber(s, dialledWithTrunk);

    // If no template fits, the stripped number is shown without punctuation.
    std::string formatted = s;
    for (const auto& pattern : *templates) {
        if (auto applied = applyTemplate(pattern, s)) {
            formatted = std::move(*applied);
            break;
        }
    }
    return adjustFormattedNumber(formatted, dialledWithTrunk);
}

std::string CUtilPhoneNumberFormatter::adjustFormattedNumber(std::string_view formatted,
                                                             bool replacePlusWithIntlTrunkPrefix) const {
    if (formatted.empty() || !replacePlusWithIntlTrunkPrefix || formatted.front() != '+' || !intlTrunkPrefix_) {
        return std::string(formatted);
    }
    // With trunk prefix "011", "+44 20" becomes "011 44 20".
    return *intlTrunkPrefix_ + " " + std::string(formatted.substr(1));
}

}  // namespace qv
