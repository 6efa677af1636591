/*
 * Runs the text helpers over fixed inputs and compares whole results, using tables of cases where
 * a helper has many edges. Non-ASCII text is spelled as UTF-8 byte escapes, so the expected bytes
 * can be read directly.
 */
#include "foundation/StringHelpers.h"

#include <gtest/gtest.h>

#include "foundation/PhoneNumberDetector.h"

namespace qv {
namespace {

TEST(StringHelpers, NamesSoundFiles) {
    EXPECT_EQ(soundFileFullName("ring"), "ring.caf");
    EXPECT_EQ(soundFileFullName("ring.m4a"), "ring.m4a");
    // An empty name has no dot, so it gets the suffix too.
    EXPECT_EQ(soundFileFullName(""), ".caf");
}

TEST(StringHelpers, FindsPhoneNumbersInText) {
    // The first text below has no country code while the second brings a foreign one, and the same
    // detector must find both.
    const PhoneNumberDetector detector("US");
    EXPECT_TRUE(isPhoneNumber("my number is (212) 555-0100, call me", detector));
    EXPECT_TRUE(isPhoneNumber("+44 20 7946 0958", detector));
    EXPECT_FALSE(isPhoneNumber("no digits at all", detector));
    EXPECT_FALSE(isPhoneNumber("", detector));
    EXPECT_FALSE(isPhoneNumber("555-1234 \xFF", detector));  // not UTF-8
}

TEST(StringHelpers, WritesTextsAsSentences) {
    struct Case {
        std::string_view text;
        std::string_view language;
        std::string_view sentence;
    };
    // The blank row comes back with its three spaces and gains no full stop. The two "istanbul"
    // rows differ only in language, which shows that the case rules come from the argument. The
    // emoji has no case, so its eight bytes pass through and only the full stop is added.
    const Case cases[] = {
        {"  hello world ", "", "Hello world."},
        {"Done.", "", "Done."},
        {"   ", "", "   "},
        {"\n\tsee you\n", "", "See you."},
        {"\xC3\xA9t\xC3\xA9", "", "\xC3\x89t\xC3\xA9."},                // été -> Été.
        {"istanbul", "tr", "\xC4\xB0stanbul."},                           // Turkish dotted capital I
        {"istanbul", "", "Istanbul."},
        {"\xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD ok", "", "\xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD ok."},  // emoji first
    };
    for (const auto& c : cases) EXPECT_EQ(asSentence(c.text, c.language), c.sentence) << c.text;
}

TEST(StringHelpers, TellsBlankTexts) {
    EXPECT_TRUE(isBlank(std::nullopt));
    EXPECT_TRUE(isBlank(""));
    EXPECT_TRUE(isBlank("   "));
    EXPECT_TRUE(isBlank("\t\xC2\xA0"));  // tab and no-break space
    // Here isBlank differs from asSentence, which does strip line breaks.
    EXPECT_FALSE(isBlank("\n"));          // line breaks are not trimmed
    EXPECT_FALSE(isBlank(" a "));
}

TEST(StringHelpers, CountsUserPerceivedCharacters) {
    EXPECT_EQ(characterCount(std::nullopt), 0u);
    EXPECT_EQ(characterCount(""), 0u);
    EXPECT_EQ(characterCount("abc"), 3u);
    EXPECT_EQ(characterCount("e\xCC\x81"), 1u);                      // e and a combining accent
    // Thumbs up and skin tone are two code points of four bytes each but one character, and "!"
    // makes the second.
    EXPECT_EQ(characterCount("\xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD!"), 2u);  // thumbs up with skin tone
}

TEST(StringHelpers, PercentEncodesUrlParts) {
    EXPECT_EQ(htmlEncodedForPath("a/b c"), "a%2Fb%20c");
    // The path form encodes even "-", "_", "." and "~", which the query form leaves alone.
    EXPECT_EQ(htmlEncodedForPath("A-z_0.~"), "A%2Dz%5F0%2E%7E");
    EXPECT_EQ(htmlEncodedForPath("\xC3\xA9"), "%C3%A9");
    // "&", "=", "/" and "?" stay, so a query keeps its structure, while "#" would start a fragment
    // and "%" an escape.
    EXPECT_EQ(htmlEncodedForQuery("a b&c=d/e?f#g%"), "a%20b&c=d/e?f%23g%25");
    EXPECT_EQ(htmlEncodedForQuery("-._~!$'()*+,;:@"), "-._~!$'()*+,;:@");
    // Together with the space, "#" and "%" above, these are the printable ASCII characters the
    // query form encodes.
    EXPECT_EQ(htmlEncodedForQuery("\"<>[]\\^`{|}"), "%22%3C%3E%5B%5D%5C%5E%60%7B%7C%7D");
    EXPECT_EQ(htmlEncodedForQuery("caf\xC3\xA9"), "caf%C3%A9");
}

TEST(StringHelpers, TellsIPv6Literals) {
    struct Case {
        std::string_view text;
        bool isIPv6;
    };
    // Brackets belong to the URL notation and not to the literal, so "[::1]" is refused. The last
    // row needs its explicit length of 8: built from the bare literal, the view would end at the
    // zero byte and hold the valid "::1".
    const Case cases[] = {
        {"::1", true},
        {"fe80::1", true},
        {"2001:db8::8a2e:370:7334", true},
        {"::ffff:192.0.2.1", true},
        {"127.0.0.1", false},
        {"example.com", false},
        {"", false},
        {"[::1]", false},
        {std::string_view("::1\0junk", 8), false},
    };
    for (const auto& c : cases) EXPECT_EQ(isIPv6Address(c.text), c.isIPv6) << c.text;
}

TEST(StringHelpers, TellsUrlSchemes) {
    struct Case {
        std::string_view url;
        std::string_view scheme;
        bool has;
    };
    // "fb1234" and "fb12" have no colon at index 5, and "fb123" ends before it. In ":rest" a colon
    // does stand where an empty scheme would end, so that row passes only because empty schemes
    // are refused outright.
    const Case cases[] = {
        {"fb123://authorize?code=1", "fb123", true},
        {"FB123://authorize", "fb123", true},
        {"fb123:", "fb123", true},
        {"fb1234://authorize", "fb123", false},
        {"fb12://authorize", "fb123", false},
        {"xfb123://authorize", "fb123", false},
        {"fb123", "fb123", false},
        {"anything:", "", false},
        {":rest", "", false},
    };
    for (const auto& c : cases) EXPECT_EQ(hasURLScheme(c.url, c.scheme), c.has) << c.url << " " << c.scheme;
}

}  // namespace
}  // namespace qv
