/*
 * Pins down the text helpers on edge cases: which lines count as key=value pairs, what trimming
 * removes, and how random numbers become characters. The line tests go through keyValues, which
 * gathers the callback's views into owned strings, while the random test first feeds fixed numbers
 * so that the text is known in advance.
 */
#include "foundation/TextExtensions.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

namespace qv {
namespace {

using Pairs = std::vector<std::pair<std::string, std::string>>;

Pairs keyValues(std::string_view text, std::size_t stopAfter = SIZE_MAX, KeyValueEnd end = KeyValueEnd::secondEquals) {
    Pairs seen;
    enumerateKeyValueLines(
        text,
        [&](std::string_view key, std::string_view value, bool& stop) {
            seen.emplace_back(key, value);
            // Set after the pair is stored, so the pair that stops the run is kept: stopAfter 2
            // yields a and b, not c.
            stop = seen.size() == stopAfter;
        },
        end);
    return seen;
}

TEST(TextExtensions, EnumeratesKeyValueLines) {
    EXPECT_EQ(keyValues("a=1\nb=\nc=2=3"), (Pairs{{"a", "1"}, {"c", "2"}}));
    // The line with an empty key and the one without an equals sign are skipped, and the spaces
    // around sp and its value survive.
    EXPECT_EQ(keyValues("k=v\r\n=x\rplain\xC2\x85 sp = a b \xE2\x80\xA8z=9\xE2\x80\xA9y=8\n"),
              (Pairs{{"k", "v"}, {" sp ", " a b "}, {"z", "9"}, {"y", "8"}}));
    EXPECT_EQ(keyValues(""), Pairs{});
    EXPECT_EQ(keyValues("a=1\nb=2\nc=3", 2), (Pairs{{"a", "1"}, {"b", "2"}}));
}

TEST(TextExtensions, KeyValueLinesMayKeepEveryEqualsSignOfTheValue) {
    EXPECT_EQ(keyValues("k=AAE=\npassword=a=b==\n=x\ne=", SIZE_MAX, KeyValueEnd::lineEnd),
              (Pairs{{"k", "AAE="}, {"password", "a=b=="}}));
}

TEST(TextExtensions, TrimsWhiteSpaceAndLineBreaks) {
    struct Case {
        std::string_view input;
        std::string_view expected;
    };
    const Case cases[] = {
        {"", ""},
        {" \n\r\t \n", ""},
        {"  a b \n", "a b"},
        {"\xC2\xA0\xE3\x80\x80word\xE2\x80\xA8", "word"},  // no-break, ideographic space, line separator
        {"caf\xC3\xA9 ", "caf\xC3\xA9"},
        {"\xC3\xA9", "\xC3\xA9"},
        {"x\x80", "x\x80"},  // a stray continuation byte is not white space
    };
    for (const auto& c : cases) {
        EXPECT_EQ(whiteSpaceTrimmed(c.input), c.expected) << c.input;
    }
}

TEST(TextExtensions, RandomStringTakesFiveCharactersPerNumber) {
    // 6-bit groups from the low end: 0 ('A'), 1 ('B'), 26 ('a'), 52 ('0'), 63 ('/'); the top
    // two bits are never used.
    const uint32_t first = 0u | 1u << 6 | 26u << 12 | 52u << 18 | 63u << 24 | 3u << 30;
    // Characters 6 and 7 come from here as + and Z; the third group, 7, is left over.
    const uint32_t second = 62u | 25u << 6 | 7u << 12;
    std::vector<uint32_t> numbers{first, second};
    std::size_t draws = 0;
    // at() throws on a third draw, so drawing too often fails the test.
    const auto draw = [&] { return numbers.at(draws++); };
    EXPECT_EQ(randomStringOfLength(7, draw), "ABa0/+Z");
    EXPECT_EQ(draws, 2u);
    EXPECT_EQ(randomStringOfLength(0, draw), "");
    EXPECT_EQ(draws, 2u);

    const auto random = randomStringOfLength(64);
    ASSERT_EQ(random.size(), 64u);
    EXPECT_EQ(random.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/"),
              std::string::npos);
    EXPECT_NE(random, randomStringOfLength(64));
}

}  // namespace
}  // namespace qv
