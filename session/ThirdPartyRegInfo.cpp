#include "session/ThirdPartyRegInfo.h"

#include <chrono>
#include <limits>

#include "session/GroupMemberInfo.h"

namespace qv {

namespace {

using namespace std::chrono;

// A whole decimal number with an optional sign and nothing else, within the range of `int`.
std::optional<int> wholeNumber(std::string_view text) {
    const auto value = parseDecimalInteger(text);
    if (!value || *value < std::numeric_limits<int>::min() || *value > std::numeric_limits<int>::max()) return std::nullopt;
    return static_cast<int>(*value);
}

// "MM/dd/yyyy" (one or two digits for month and day), a real calendar day.
std::optional<sys_days> monthDayYear(std::string_view text) {
    const auto first = text.find('/');
    const auto second = first == std::string_view::npos ? first : text.find('/', first + 1);
    if (second == std::string_view::npos) return std::nullopt;
    const auto month = wholeNumber(text.substr(0, first));
    const auto day = wholeNumber(text.substr(first + 1, second - first - 1));
    const auto year = wholeNumber(text.substr(second + 1));
    if (!month || !day || !year || *month < 1 || *day < 1 || text.substr(0, first).starts_with('+')) return std::nullopt;
    const year_month_day date{std::chrono::year(*year), std::chrono::month(static_cast<unsigned>(*month)),
                              std::chrono::day(static_cast<unsigned>(*day))};
    if (!date.ok()) return std::nullopt;
    return sys_days(date);
}

// The year with today's month and day; 29 February falls back to the last day of February.
sys_days sameDayIn(int year, const year_month_day& today) {
    year_month_day date{std::chrono::year(year), today.month(), today.day()};
    if (!date.ok()) date = year_month_day(year_month_day_last(std::chrono::year(year), month_day_last(today.month())));
    return sys_days(date);
}

}  // namespace

std::optional<ThirdPartyRegInfo::TokenType> ThirdPartyRegInfo::tokenTypeFromRaw(std::string_view raw) {
    if (raw == "auth") return TokenType::auth;
    if (raw == "access") return TokenType::access;
    return std::nullopt;
}

platform::Clock::WallTime ThirdPartyRegInfo::birthdayFrom(const std::optional<std::string>& text, int yearsBack,
                                                      platform::Clock::WallTime now) {
    const year_month_day today{floor<days>(now)};
    if (text) {
        if (auto date = monthDayYear(*text)) return *date;
        if (auto year = wholeNumber(*text)) return sameDayIn(*year, today);
    }
    return sameDayIn(static_cast<int>(today.year()) - yearsBack, today);
}

}  // namespace qv
