#include "calls/screens/NameGuess.h"

#include <gtest/gtest.h>

#include "foundation/CUtilPhoneNumberFormatter.h"

namespace qv {
namespace {

using namespace KeypadRules;

TEST(NameGuess, OnlyGuessesForMoreThanFiveCharactersWithATextAreKeptOnce) {
    std::vector<NameGuess> guesses;
    struct Case {
        NameGuess guess;
        bool kept;
    };
    const Case cases[] = {
        {{"Boston, MA", "61755"}, false},   // 5 characters
        {{"", "6175550"}, false},           // nothing returned
        {{"Boston, MA", "617555"}, true},
        {{"Boston, MA", "617555"}, false},  // the same again
        {{"Boston, MA", "617555", true}, true},
        {{"Cambridge, MA", "617555"}, true},
    };
    for (const Case& c : cases) EXPECT_EQ(addNameGuess(guesses, c.guess), c.kept) << c.guess.nameGuess << " " << c.guess.forText;
    EXPECT_EQ(guesses.size(), 3U);
}

TEST(NameGuess, TheCoveringGuessForTheLongestTextWins) {
    const std::vector<NameGuess> guesses = {{"Massachusetts", "617555"}, {"Boston, MA", "61755501"}, {"Other", "61755501"},
                                            {",Cambridge", "7181234"}, {",", "2125550"}};
    struct Case {
        const char* text;
        const char* shown;
    };
    const Case cases[] = {
        {"61755", ""},                  // nothing made for so short a text
        {"617555", "Massachusetts"},
        {"6175550", "Massachusetts"},   // back from 8 to 7 characters
        {"61755501", "Boston, MA"},     // the earlier of two equal lengths
        {"6175550199", "Boston, MA"},
        {"6185550199", ""},
        {"71812349", "Cambridge"},      // without its leading comma
        {"21255501", ""},               // a lone comma shows nothing
    };
    for (const Case& c : cases) EXPECT_EQ(pickBestName(guesses, c.text), c.shown) << c.text;
    EXPECT_TRUE(anyCovers(guesses, "6175550"));
    EXPECT_FALSE(anyCovers(guesses, "61755"));
}

TEST(NameGuess, ALocationIsAskedForFromEightCharactersWithAPlusAndSixWithout) {
    struct Case {
        const char* normalized;
        bool ask;
    };
    for (Case c : {Case{"+161755", false}, Case{"+1617555", true}, Case{"61755", false}, Case{"617555", true}, Case{"", false}}) {
        EXPECT_EQ(longEnoughToResolve(c.normalized), c.ask) << c.normalized;
    }
}

TEST(NameGuess, PastingTakesTheLongerOfTheServiceCodeAndTheDetectedNumber) {
    struct Case {
        std::optional<std::string> special, detected, chosen;
    };
    const Case cases[] = {
        {"*611", "6175550100", "6175550100"},
        {"+16175550100", "(617) 555-0100", "(617) 555-0100"},
        {"+16175550100", "617 555 0100", "+16175550100"},  // equal lengths: the service code
        {"*611", std::nullopt, "*611"},
        {std::nullopt, "6175550100", "6175550100"},
        {std::nullopt, std::nullopt, std::nullopt},
        // The detector answers an empty text when it finds nothing: that is no number.
        {std::nullopt, "", std::nullopt},
        {"*611", "", "*611"},
    };
    for (const Case& c : cases) EXPECT_EQ(pasteChoice(c.special, c.detected), c.chosen) << c.special.value_or("-");

    // A sentence with a number written with parentheses, blanks and dashes.
    CUtilPhoneNumberFormatter formatter;
    const std::string pasted = "Call me at (617) 555-0100 tonight";
    const auto special = CUtilPhoneNumberFormatter::firstSpecialPhoneNumberInString(pasted);
    const auto detected = formatter.firstPhoneNumberInString(pasted);
    EXPECT_EQ(special, "6175550100");
    EXPECT_EQ(detected, "(617) 555-0100");  // found in the text as pasted
    EXPECT_EQ(pasteChoice(special, detected), "(617) 555-0100");
}

}  // namespace
}  // namespace qv
