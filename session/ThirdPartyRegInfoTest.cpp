/*
 * Checks how birthday text becomes a date, with its fallbacks, and how token type names are
 * matched letter for letter. The birthday cases share one fixed `now`, so no expected date depends
 * on the day the tests run.
 */
#include "session/ThirdPartyRegInfo.h"

#include <gtest/gtest.h>

#include <chrono>

namespace qv {
namespace {

using namespace std::chrono;

sys_days day(int y, unsigned m, unsigned d) { return sys_days(year_month_day{year(y), month(m), std::chrono::day(d)}); }

TEST(ThirdPartyRegInfoTest, TheBirthdayRule) {
    // Late in the evening of 14 June 2026 in UTC.
    const auto now = day(2026, 6, 14) + 23h + 30min;
    struct Case {
        std::optional<std::string> text;
        int yearsBack;
        sys_days expected;
    };
    // The sign in "+1990" is accepted because the year goes through `wholeNumber`. "2/30/1990"
    // fails as a date and, with its slashes, also as a whole number, so it ends in the same
    // `yearsBack` fallback as "soon" and the empty text.
    const Case cases[] = {
        {"5/23/1990", 0, day(1990, 5, 23)},
        {"05/23/1990", 16, day(1990, 5, 23)},
        {"1990", 16, day(1990, 6, 14)},
        {"+1990", 0, day(1990, 6, 14)},
        {std::nullopt, 16, day(2010, 6, 14)},
        {"2/30/1990", 0, day(2026, 6, 14)},  // no such day: today, 0 years back
        {"soon", 3, day(2023, 6, 14)},
        {"", 16, day(2010, 6, 14)},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ThirdPartyRegInfo::birthdayFrom(c.text, c.yearsBack, now), c.expected) << c.text.value_or("(none)");
    // 29 February sixteen years on has no such day; the rule keeps to February.
    EXPECT_EQ(ThirdPartyRegInfo::birthdayFrom(std::nullopt, 16, day(2024, 2, 29) + 1h), day(2008, 2, 29));
    // 2023 has no 29 February, so `sameDayIn` takes the last day of that month, the 28th.
    EXPECT_EQ(ThirdPartyRegInfo::birthdayFrom(std::nullopt, 1, day(2024, 2, 29)), day(2023, 2, 28));
}

TEST(ThirdPartyRegInfoTest, TokenTypesByTheirExactText) {
    EXPECT_EQ(ThirdPartyRegInfo::tokenTypeFromRaw("auth"), ThirdPartyRegInfo::TokenType::auth);
    EXPECT_EQ(ThirdPartyRegInfo::tokenTypeFromRaw("access"), ThirdPartyRegInfo::TokenType::access);
    EXPECT_EQ(ThirdPartyRegInfo::tokenTypeFromRaw("Access"), std::nullopt);
    EXPECT_STREQ(ThirdPartyRegInfo::rawValue(ThirdPartyRegInfo::TokenType::auth), "auth");
}

}  // namespace
}  // namespace qv
