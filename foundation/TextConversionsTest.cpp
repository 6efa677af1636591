/*
 * Checks the UTF-8 test, the digest, the case conversions and the ASCII reduction against fixed
 * results. Inputs are written as byte escapes, partly because several of them are deliberately not
 * UTF-8.
 */
#include "foundation/TextConversions.h"

#include <gtest/gtest.h>

#include <string>

namespace qv {
namespace {

using namespace std::string_literals;

TEST(TextConversions, IsValidUtf8AcceptsOnlyWellFormedSequences) {
    struct Case {
        const char* what;
        std::string text;
        bool valid;
    };
    // The refused rows sit just past the rules: C0 AF spells "/" in two bytes, ED A0 80 would be
    // U+D800, and F4 90 80 80 would be U+110000, one above the accepted F4 8F BF BF. E2 82 is the
    // euro sign without its last byte.
    const Case cases[] = {
        {"empty", "", true},
        {"ASCII with a zero byte", std::string("a\0b", 3), true},
        {"two, three and four byte characters", "caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x93\x9E", true},
        {"the highest code point", "\xF4\x8F\xBF\xBF", true},
        {"overlong slash", "\xC0\xAF", false},
        {"surrogate", "\xED\xA0\x80", false},
        {"above U+10FFFF", "\xF4\x90\x80\x80", false},
        {"cut short", "\xE2\x82", false},
        {"stray continuation byte", "a\x80", false},
        {"Latin-1, not UTF-8", "caf\xE9", false},
    };
    // Failures are labelled with `what`, since the ill-formed texts would not print readably.
    for (const Case& c : cases) EXPECT_EQ(isValidUtf8(c.text), c.valid) << c.what;
}

TEST(TextConversions, Sha256HexStringIsTheStandardDigestOfTheWholeText) {
    struct Case { std::string text; const char* digest; };
    for (const Case& c : {
             // Published test vectors of the secure hash standard.
             Case{"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
             Case{"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
             // UTF-8 bytes of "é" (c3 a9), digest from sha256sum.
             Case{"\xC3\xA9", "4a99557e4033c3539de2eb65472017cad5f9557f7a0625a09f1c3f6e2ba69c4c"},
         }) {
        EXPECT_EQ(sha256HexString(c.text), c.digest) << c.text;
    }
}

TEST(TextConversions, Sha256HexStringDoesNotStopAtAZeroByte) {
    // Digest of the seven bytes 61 62 63 00 64 65 66, from sha256sum.
    EXPECT_EQ(sha256HexString("abc\0def"s), "516a5e926ce20c5f4d80f00e1a01abdf14986def6588d6abeed9fce090bc660c");
    // The `s` suffix keeps all seven bytes of the literal. Converted from a plain C string it
    // would end at the zero byte, and both sides would hash "abc".
    EXPECT_NE(sha256HexString("abc\0def"s), sha256HexString("abc"));
}

TEST(TextConversions, LowercasedStringFollowsFullUnicodeRules) {
    EXPECT_EQ(lowercasedString("Reg_Finished"), "reg_finished");
    EXPECT_EQ(lowercasedString("\xC3\x89T\xC3\x89"), "\xC3\xA9t\xC3\xA9");     // ÉTÉ -> été
    // The sigma begins the word, so it becomes the ordinary σ and not the form used at the end of
    // a word.
    EXPECT_EQ(lowercasedString("\xCE\xA3\xCE\x9F\xCE\xA6"), "\xCF\x83\xCE\xBF\xCF\x86");  // ΣΟΦ -> σοφ
    EXPECT_EQ(lowercasedString(""), "");
}

TEST(TextConversions, UppercasedStringFollowsFullUnicodeRules) {
    EXPECT_EQ(uppercasedString("British Columbia"), "BRITISH COLUMBIA");
    // The literals are split because a hex escape takes every hex digit after it, and "b", "e" and
    // "c" are hex digits. The "e" in the next case needs the same.
    EXPECT_EQ(uppercasedString("Qu\xC3\xA9" "bec"), "QU\xC3\x89" "BEC");  // Québec -> QUÉBEC
    // One letter becomes two, which a character-by-character mapping could not do.
    EXPECT_EQ(uppercasedString("stra\xC3\x9F" "e"), "STRASSE");
    EXPECT_EQ(uppercasedString(""), "");
}

TEST(TextConversions, LossyAsciiDropsAccentsAndWhatAsciiCannotHold) {
    struct Case { std::string text; std::string ascii; };
    // "é", "ñ", "Å" and "ö" decompose into an ASCII letter and a mark, so the letter remains. The
    // euro sign and the emoji have no such base and vanish. The byte FF is decoded as U+FFFD,
    // which is not ASCII either.
    for (const Case& c : {
             Case{"plain <&> text", "plain <&> text"},
             Case{"caf\xC3\xA9 Se\xC3\xB1or", "cafe Senor"},        // café Señor
             Case{"\xC3\x85ngstr\xC3\xB6m", "Angstrom"},             // Ångström
             Case{"a\xE2\x82\xAC" "b\xF0\x9F\x98\x80" "c", "abc"},  // a€b😀c
             Case{"x\xFFy", "xy"},                                  // ill-formed byte
         }) {
        const Bytes bytes = lossyAsciiData(c.text);
        EXPECT_EQ(std::string(bytes.begin(), bytes.end()), c.ascii) << c.text;
    }
}

}  // namespace
}  // namespace qv
