#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "foundation/BoundedCache.h"
#include "foundation/PhoneNumberDetector.h"
#include "foundation/PhoneNumberTemplates.h"

namespace qv {

// The one phone-number normaliser and display formatter of the app. A normalised number is "+",
// the country calling code and the national number, with no punctuation; every table keyed by a
// number uses that form, so two spellings of one number must normalise alike. It also tells
// numbers from the service's 36-character user ids, finds numbers in free text and maps keypad
// letters to digits.
//
// Threads: `normalizeNumber` and the other queries may be called from any thread (the caches
// lock); the setters are for set-up only and must not race with queries. Owns its caches (bounded,
// least recently used dropped first) and its phone-number detector.
class CUtilPhoneNumberFormatter {
public:
    struct Options {
        // Two-letter region of the device, for finding numbers in free text.
        std::string deviceRegion = "US";
        std::size_t normalizationCacheCapacity = 4096;
        std::size_t displayCacheCapacity = 1024;
    };

    // Set up for country calling code "1" (trunk prefix "011", no default area code).
    explicit CUtilPhoneNumberFormatter(Options options);
    CUtilPhoneNumberFormatter() : CUtilPhoneNumberFormatter(Options{}) {}
    CUtilPhoneNumberFormatter(const CUtilPhoneNumberFormatter&) = delete;
    CUtilPhoneNumberFormatter& operator=(const CUtilPhoneNumberFormatter&) = delete;

    // The app's formatter, created on first use and kept for the process.
    static CUtilPhoneNumberFormatter& sharedFormatter();

    // Country calling code, digits without "+". The form "1" plus three digits ("1212") selects
    // country "1" with that default area code.
    void setCountryPrefix(std::string_view prefix);
    const std::string& countryPrefix() const { return countryPrefix_; }
    // Area code put in front of seven-digit numbers; only kept for country "1" set in plain form.
    void setDefaultAreaCode(std::optional<std::string> areaCode);
    const std::optional<std::string>& defaultAreaCode() const { return defaultAreaCode_; }

    // False for "restricted" and "anonymous" in any case: those caller ids are shown as they come.
    static bool isNumberStringConvertible(std::string_view text);
    // Digits, "+*#;,", and ASCII letters.
    static bool characterIsLegal(char c);
    // Keypad letters to their digits; dial characters to themselves; anything else to "0".
    static char resolvePhoneLetters(char c);
    // The legal characters of `text`, in order, letters mapped to digits.
    static std::string stripIllegalCharactersFromStringAndReplaceLetters(std::string_view text);

    // The normalisation rules, without cache and without a dial-string tail.
    std::string prefixAndNormalizeString(std::string_view text) const;
    // The normalised form of `text`; a dial-string tail from the first "," or ";" on is kept
    // stripped but never prefixed. Numbers the rules do not recognise come back without "+".
    std::string normalizeNumber(std::string_view text);
    // For a number taken from a URL: decodes percent escapes, drops "//" and "tel:", normalises.
    // None when the escapes are malformed or do not decode to UTF-8 text.
    std::optional<std::string> sanitizeURLPhoneString(std::string_view text);

    // False for the empty text and for service user ids (36 characters of hex digits and dashes,
    // dashes at 8, 13, 18 and 23); true for everything else.
    static bool isPhoneNumberAddress(std::string_view text);
    // None for the empty text; else the first number the detector finds, or the empty text.
    std::optional<std::string> firstPhoneNumberInString(std::string_view text) const;
    // None for the empty text; else, with "-", " ", "(" and ")" removed, the first run of any
    // "+" followed by 3 to 32 digits, "#" or "*" (service codes such as "*611"), or none.
    static std::optional<std::string> firstSpecialPhoneNumberInString(std::string_view text);

    // The display form of `text` by the templates of its country. With `localized`, a number of
    // the formatter's own country "1" is shown in national form. Partial numbers get the leading
    // part of their template; numbers dialled with the trunk prefix show it again.
    std::string formatNumber(std::string_view text, bool localized);
    // `formatted` with a leading "+" replaced by the trunk prefix and a space, when asked.
    std::string adjustFormattedNumber(std::string_view formatted, bool replacePlusWithIntlTrunkPrefix) const;

    const PhoneNumberDetector& phoneNumberDetector() const { return detector_; }

private:
    std::string formatUncached(std::string_view text, bool localized) const;

    const PhoneNumberTemplates::Formats& predefinedFormats_;
    const PhoneNumberTemplates::TrunkPrefixes& predefinedIntlTrunkPrefixes_;
    std::string originalCountryCode_;
    std::optional<std::string> intlTrunkPrefix_;
    bool allowPhoneLocalization_ = false;
    std::string countryPrefix_;
    std::optional<std::string> defaultAreaCode_;

    PhoneNumberDetector detector_;
    BoundedCache<std::string> normalizationCache_;
    BoundedCache<std::string> localizedDisplayCache_;
    BoundedCache<std::string> internationalDisplayCache_;
};

}  // namespace qv
