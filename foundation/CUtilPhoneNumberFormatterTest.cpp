/*
 * Checks how phone numbers are cleaned, given a country prefix, laid out for display and picked
 * out of links or free text. Expected results mostly sit in tables, and the tests that depend on
 * the country build a new formatter for each row, so neither the country nor cached answers carry
 * over. Normalising and display formatting are asked twice with the same input, because the second
 * answer may come from a cache and must equal the first. The last two tests put the caches under
 * pressure, once by a tiny capacity and once from four threads.
 */
#include "foundation/CUtilPhoneNumberFormatter.h"

#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace qv {
namespace {

// A formatter set up the way the app sets up its shared one, then moved to `country`.
std::unique_ptr<CUtilPhoneNumberFormatter> formatterFor(std::string_view country) {
    auto formatter = std::make_unique<CUtilPhoneNumberFormatter>();
    // The country is set before the formatter handles a number. The argument may carry an area
    // code after the 1: "1212" gives country "1" and area code "212".
    formatter->setCountryPrefix(country);
    return formatter;
}

// The rows fix the order of the rules as well as their results. With country 7, "81012345678" has
// eleven digits and begins with 8, just like the domestic form, but its 810 is read as the trunk
// prefix first, giving "+12345678". Trying the domestic rule earlier would turn it into a Russian
// number.
TEST(CUtilPhoneNumberFormatter, NormalisesByTheFirstRuleThatApplies) {
    struct Case {
        std::string_view country;
        std::string_view input;
        std::string_view expected;
    };
    // Some neighbouring rows differ in one point only. Country 44 drops the trunk "0" while
    // country 39 keeps it, so "06 1234 5678" becomes "+390612345678". For country 1 seven digits
    // stay bare unless an area code is known: "555-1234" gives "5551234" with "1", but
    // "+12125551234" with "1212". In ",123" nothing stands before the tail, so there is nothing to
    // prefix.
    const Case cases[] = {
        // "restricted" and "anonymous" pass untouched; nothing legal gives the empty text.
        {"1", "Restricted", "Restricted"},
        {"1", "ANONYMOUS", "ANONYMOUS"},
        {"1", "", ""},
        {"1", "()- .", ""},
        // Already international.
        {"1", "+44 20 7946 0958", "+442079460958"},
        // The trunk prefix becomes "+".
        {"1", "011 44 20 7946 0958", "+442079460958"},
        {"44", "00 33 1 23", "+33123"},
        {"7", "81012345678", "+12345678"},
        // The domestic "8" form of a Russian number; other "8" numbers are national digits.
        {"7", "8 916 123 45 67", "+79161234567"},
        {"7", "89161234", "+789161234"},
        // A leading "0": kept for country 1, "00" international elsewhere, else a trunk "0".
        {"1", "0123", "0123"},
        {"39", "0033 123", "+33123"},
        {"44", "020 7946 0958", "+442079460958"},
        {"44", "012", "+4412"},
        {"39", "06 1234 5678", "+390612345678"},
        // Everything else: country 1 by length, other countries prefixed.
        {"1", "(555) 123-4567", "+15551234567"},
        {"1", "555.123.4567", "+15551234567"},
        {"1", "1-555-123-4567", "+15551234567"},
        {"1", "555-1234", "5551234"},
        {"1212", "555-1234", "+12125551234"},
        {"1", "12345", "12345"},
        {"1", "*67", "*67"},
        {"1", "15551234", "15551234"},
        {"44", "2079460958", "+442079460958"},
        // Keypad letters.
        {"1", "1-800-555-CODE", "+18005552633"},
        {"1", "1-800-flowers", "+18003569377"},
        // A dial-string tail is kept stripped, never prefixed.
        {"1", "5551234567,,1234#", "+15551234567,,1234#"},
        {"1", "(555) 123-4567;ext", "+15551234567;398"},
        {"1", ",123", ",123"},
    };
    for (const auto& c : cases) {
        auto formatter = formatterFor(c.country);
        EXPECT_EQ(formatter->normalizeNumber(c.input), c.expected) << c.country << ": " << c.input;
        // Same formatter and same input again: a stored answer has to match the computed one, also
        // where the result is empty or the text passed untouched.
        EXPECT_EQ(formatter->normalizeNumber(c.input), c.expected) << "cached, " << c.country << ": " << c.input;
    }
}

// The two strings run in parallel, so letters[i] belongs on the key digits[i]. The keys 7 and 9
// carry four letters each, which is why "7777" and "9999" appear.
TEST(CUtilPhoneNumberFormatter, MapsKeypadLetters) {
    const std::string_view letters = "abcdefghijklmnopqrstuvwxyz";
    const std::string_view digits = "22233344455566677778889999";
    for (std::size_t i = 0; i < letters.size(); ++i) {
        EXPECT_EQ(CUtilPhoneNumberFormatter::resolvePhoneLetters(letters[i]), digits[i]) << letters[i];
        // The arithmetic is done in int, hence the cast back to char before the call.
        EXPECT_EQ(CUtilPhoneNumberFormatter::resolvePhoneLetters(static_cast<char>(letters[i] - 'a' + 'A')), digits[i]);
    }
    for (const char kept : std::string_view("0123456789#*+,;")) {
        EXPECT_EQ(CUtilPhoneNumberFormatter::resolvePhoneLetters(kept), kept);
    }
    // A character with no key maps to '0', so stripping has to drop illegal characters before
    // letters are replaced; otherwise a bracket or space would add a zero to the number.
    EXPECT_EQ(CUtilPhoneNumberFormatter::resolvePhoneLetters('!'), '0');
    // G and O become 4 and 6, while the bytes of "é" vanish without leaving a digit: "+1", "800",
    // "46", "#".
    EXPECT_EQ(CUtilPhoneNumberFormatter::stripIllegalCharactersFromStringAndReplaceLetters("+1 (800) GO-é#"),
              "+180046#");
}

TEST(CUtilPhoneNumberFormatter, KeepsTheAreaCodeOnlyForCountryOne) {
    CUtilPhoneNumberFormatter plain;
    plain.setDefaultAreaCode("415");
    EXPECT_EQ(plain.defaultAreaCode(), "415");
    // Seven digits are completed from the left with country and area code: "+1", "415", "5551234".
    // The formatter was given no country, so this also pins 1 as the default.
    EXPECT_EQ(plain.normalizeNumber("555-1234"), "+14155551234");

    auto withAreaCode = formatterFor("1212");
    EXPECT_EQ(withAreaCode->countryPrefix(), "1");
    withAreaCode->setDefaultAreaCode("415");  // the area code of the country form wins
    EXPECT_EQ(withAreaCode->defaultAreaCode(), "212");

    auto british = formatterFor("44");
    british->setDefaultAreaCode("415");
    // Outside country 1 the area code reads as absent, not as an empty string, even after one was
    // set.
    EXPECT_EQ(british->defaultAreaCode(), std::nullopt);
    EXPECT_EQ(british->countryPrefix(), "44");
}

// A service id has 36 characters: hex digits in groups of 8-4-4-4-12 joined by dashes. Non-empty
// text that misses this shape counts as a number by exclusion, even when it could not be dialled;
// empty text is neither.
TEST(CUtilPhoneNumberFormatter, TellsServiceIdsFromNumbers) {
    struct Case {
        std::string_view text;
        bool isNumber;
    };
    // The rows expecting true each miss the id's shape in some way, by length, dashes, digits or a
    // leading "+".
    const Case cases[] = {
        {"", false},
        {"123e4567-e89b-12d3-a456-426614174000", false},
        {"123E4567-E89B-12D3-A456-426614174000", false},
        {"+15551234567", true},
        {"123456789012345678901234567890123456", true},   // 36 digits, no dashes
        {"+23e4567-e89b-12d3-a456-426614174000", true},   // starts with "+"
        {"123e4567-e89b-12d3-a456-42661417400g", true},   // not hex
        {"123e45678e89b-12d3-a456-426614174000", true},   // dash out of place
        {"123e4567-e89b-12d3-a456-4266141740000", true},  // 37 characters
    };
    for (const auto& c : cases) {
        EXPECT_EQ(CUtilPhoneNumberFormatter::isPhoneNumberAddress(c.text), c.isNumber) << c.text;
    }
}

TEST(CUtilPhoneNumberFormatter, SanitizesNumbersFromLinks) {
    CUtilPhoneNumberFormatter formatter;
    // Escapes are decoded before the number is normalised. Were "%2B" stripped first, the "%"
    // would go and "2B" would turn into the digits "22" instead of "+".
    EXPECT_EQ(formatter.sanitizeURLPhoneString("tel:%2B1-555-123-4567"), "+15551234567");
    EXPECT_EQ(formatter.sanitizeURLPhoneString("TEL://(555)%20123-4567"), "+15551234567");
    // A broken escape rejects the whole link; the digits before it are not returned as a shorter
    // number.
    EXPECT_EQ(formatter.sanitizeURLPhoneString("tel:555-123-4567%zz"), std::nullopt);
    EXPECT_EQ(formatter.sanitizeURLPhoneString("tel:555%"), std::nullopt);
    EXPECT_EQ(formatter.sanitizeURLPhoneString("tel:555%FF1234"), std::nullopt);  // not UTF-8
}

TEST(CUtilPhoneNumberFormatter, FindsSpecialNumbersInText) {
    // Kept in a named string because the row below holds only a view of it. Its 40 digits exceed
    // the longest match, so the first 32 come back.
    const std::string longRun(40, '5');
    struct Case {
        std::string_view text;
        std::optional<std::string> found;
    };
    // A match is an unbroken run of digits, "+", "*" and "#" once the punctuation of a written
    // number is gone. Three characters are too few, as "+++" shows, and four are enough, as "*611"
    // shows.
    const Case cases[] = {
        {"", std::nullopt},
        {"call *611 now", "*611"},
        {"+1 (555) 123-4567", "+15551234567"},
        {"hello", std::nullopt},
        {"12 34", "1234"},          // spaces are removed first
        {"ab+12x3456", "3456"},     // "+12" is too short
        {"a++#*#b", "++#*#"},
        {"+++", std::nullopt},
        {longRun, std::string(32, '5')},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(CUtilPhoneNumberFormatter::firstSpecialPhoneNumberInString(c.text), c.found) << c.text;
    }
}

TEST(CUtilPhoneNumberFormatter, FindsPhoneNumbersInText) {
    // The region lets a number written without a country code, such as "555-1234", be recognised.
    CUtilPhoneNumberFormatter formatter(CUtilPhoneNumberFormatter::Options{.deviceRegion = "US"});
    EXPECT_EQ(formatter.firstPhoneNumberInString(""), std::nullopt);
    // Empty input gives no value, but text without a number gives an empty string, so callers have
    // to tell the two apart. A number that is found comes back as it was written, not normalised.
    EXPECT_EQ(formatter.firstPhoneNumberInString("no number in here"), "");
    EXPECT_EQ(formatter.firstPhoneNumberInString("call me at 555-1234 please"), "555-1234");
    EXPECT_EQ(formatter.firstPhoneNumberInString("it is +1 (555) 123-4567, or 555-9876"), "+1 (555) 123-4567");
}

TEST(CUtilPhoneNumberFormatter, FormatsByTheTemplatesOfTheNumbersCountry) {
    struct Case {
        std::string_view country;
        std::string_view input;
        std::optional<bool> localized;  // none: the same for both
        std::string_view expected;
    };
    // Templates are filled from the left and stop at the last digit, so "+1555" ends as "+1 (555"
    // with the bracket open. For country 1 the digit count picks the template: seven digits give
    // "555-1234", an eighth moves to "(555) 123-45". With too many digits, as in "(555) 123-4567
    // x12" where x adds a 9, or an unknown country such as +999, the plain characters remain.
    const Case cases[] = {
        {"1", "5551234567", {}, "(555) 123-4567"},
        {"1", "+15551234567", true, "(555) 123-4567"},
        {"1", "+15551234567", false, "+1 (555) 123-4567"},
        {"1", "15551234567", {}, "1 (555) 123-4567"},
        {"1", "5551234", {}, "555-1234"},
        {"1", "555", {}, "555"},
        {"1", "5551", {}, "555-1"},
        {"1", "55512345", {}, "(555) 123-45"},
        {"1", "+1555", false, "+1 (555"},
        {"1", "+1555", true, "555"},
        {"1", "+442079460958", {}, "+44 2079 460958"},
        {"1", "011442079460958", {}, "011 44 2079 460958"},
        {"1", "+3312345678", {}, "+33 1 23 45 67 8"},
        {"1", "+79161234567", {}, "+7 (916) 123-45-67"},
        {"1", "+972501234567", {}, "+972 50-123-4567"},
        {"1", "+99912345", {}, "+99912345"},
        {"1", "*611", {}, "*611"},
        {"1", "(555) 123-4567 x12", {}, "5551234567912"},
        {"1", "restricted", {}, "restricted"},
        {"1", "", {}, ""},
        {"1", "1-800-FLOWERS", {}, "1 (800) 356-9377"},
        // The other countries with templates: international, then national with that country set.
        {"1", "+81312345678", {}, "+81 (3) 1234 5678"},
        {"81", "0312345678", {}, "(03) 1234 5678"},
        {"44", "02079460958", {}, "02079 460958"},
        {"44", "+442079460958", true, "+44 2079 460958"},  // only country 1 is localised
        {"44", "00442079460958", {}, "00 44 2079 460958"},
        {"1", "+33123456789", {}, "+33 1 23 45 67 89"},
        {"33", "0123456789", {}, "01 23 45 67 89"},
        {"1", "+493012345678", {}, "+49 (30) 1234 5678"},
        {"49", "03012345678", {}, "(030) 1234 5678"},
        {"1", "+5215512345678", {}, "+52 1 55 1234 5678"},
        {"52", "5512345678", {}, "55 1234 5678"},
        {"1", "+861012345678", {}, "+86 10 1234 - 5678"},
        {"86", "1012345678", {}, "10 1234 - 5678"},
        {"1", "+919812345678", {}, "+91 98 12 345678"},
        {"91", "1123456789", {}, "11 2345 6789"},
        {"1", "+46812345678", {}, "+46 8 123 456 78"},
        {"46", "0812345678", {}, "08 123 456 78"},
        {"7", "89161234567", {}, "8 (916) 123-45-67"},
        {"7", "9161234567", {}, "(916) 123-45-67"},
        {"1", "+375291234567", {}, "+375 (29) 123-45-67"},
        {"375", "291234567", {}, "(29) 123-45-67"},
        {"1", "+380501234567", {}, "+380 (50) 123 45 67"},
        {"380", "501234567", {}, "(50) 123 45 67"},
        {"972", "501234567", {}, "50-123-4567"},
    };
    for (const auto& c : cases) {
        auto formatter = formatterFor(c.country);
        for (const bool localized : {true, false}) {
            // A row without a flag runs for both values; a row with one runs only for that value,
            // since the other would give a different text.
            if (c.localized && *c.localized != localized) continue;
            EXPECT_EQ(formatter->formatNumber(c.input, localized), c.expected)
                << c.country << ": " << c.input << " localized " << localized;
            EXPECT_EQ(formatter->formatNumber(c.input, localized), c.expected) << "cached: " << c.input;
        }
    }
}

// Only a leading "+" is replaced, by the trunk prefix and a space. The formatter is on its default
// country, so that prefix is "011".
TEST(CUtilPhoneNumberFormatter, WritesTheTrunkPrefixForPlusWhenAsked) {
    CUtilPhoneNumberFormatter formatter;
    EXPECT_EQ(formatter.adjustFormattedNumber("+44 1", true), "011 44 1");
    EXPECT_EQ(formatter.adjustFormattedNumber("+44 1", false), "+44 1");
    EXPECT_EQ(formatter.adjustFormattedNumber("44 1", true), "44 1");
    EXPECT_EQ(formatter.adjustFormattedNumber("", true), "");
}

TEST(CUtilPhoneNumberFormatter, SmallCachesGiveTheSameAnswers) {
    // Ten numbers go round through caches of two entries, so later rounds keep meeting numbers
    // that no longer fit and have to be worked out again.
    CUtilPhoneNumberFormatter formatter(
        CUtilPhoneNumberFormatter::Options{.normalizationCacheCapacity = 2, .displayCacheCapacity = 2});
    for (int round = 0; round < 3; ++round) {
        for (int n = 0; n < 10; ++n) {
            const std::string number = "555123456" + std::to_string(n);
            EXPECT_EQ(formatter.normalizeNumber(number), "+1" + number);
            EXPECT_EQ(formatter.formatNumber(number, true), "(555) 123-456" + std::to_string(n));
        }
    }
}

TEST(CUtilPhoneNumberFormatter, NormalisesFromSeveralThreads) {
    CUtilPhoneNumberFormatter formatter(CUtilPhoneNumberFormatter::Options{.normalizationCacheCapacity = 8});
    std::vector<std::thread> threads;
    // Each thread counts in its own element, so the counters need no lock, and the comparison
    // waits until the threads are joined.
    std::vector<int> mismatches(4, 0);
    for (int t = 0; t < 4; ++t) {
        // `t` is captured by value because the loop goes on changing it; the rest is captured by
        // reference and outlives the threads, which are joined below.
        threads.emplace_back([&, t] {
            for (int n = 0; n < 500; ++n) {
                // The threads walk the same 20 numbers from shifted starts, so they ask for shared
                // entries while a cache of 8 keeps replacing them.
                const std::string number = "(555) 000-" + std::to_string(1000 + (n + t) % 20);
                // substr(11) skips "(555) 000-1" and leaves the last three digits: "(555)
                // 000-1007" must give "+15550001" followed by "007".
                if (formatter.normalizeNumber(number) != "+15550001" + number.substr(11)) ++mismatches[t];
            }
        });
    }
    // Joining comes before the counts are read, and before the vector goes: destroying a thread
    // that is still joinable ends the process.
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(mismatches, std::vector<int>(4, 0));
}

}  // namespace
}  // namespace qv
