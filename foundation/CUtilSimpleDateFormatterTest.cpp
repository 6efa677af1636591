#include "foundation/CUtilSimpleDateFormatter.h"

#include <gtest/gtest.h>
#include <unicode/locid.h>

#include "foundation/HumanDateFormatter.h"
#include "platform/RealClock.h"
#include "platform/RunLoop.h"
#include "platform/VirtualClock.h"

namespace qv {
namespace {

using namespace std::chrono;
using WallTime = platform::Clock::WallTime;

// A local wall-clock time in New York, given as UTC with its offset (-5 in winter, -4 in summer).
WallTime newYork(year_month_day day, hours hour, minutes minute, int utcOffsetHours) {
    return sys_days(day) + hour + minute - hours(utcOffsetHours);
}

constexpr auto kNarrowSpace = "\u202F";  // CLDR puts a narrow no-break space before AM/PM

TEST(CUtilSimpleDateFormatter, ListRowTexts) {
    // Thursday 2026-01-15, 12:00 in New York.
    platform::VirtualClock clock(nullptr, newYork(2026y / 1 / 15, 12h, 0min, -5));
    const StringTable strings;
    const CUtilSimpleDateFormatter formatter(clock, strings, {"en_US", "America/New_York"});
    const auto now = clock.wallNow();
    struct Case {
        WallTime date;
        std::string expected;
    };
    const Case cases[] = {
        {now + 30min, std::string("12:30") + kNarrowSpace + "PM"},
        {now + 2h, "1/15/26"},
        {newYork(2026y / 1 / 15, 0h, 0min, -5), std::string("12:00") + kNarrowSpace + "AM"},
        {newYork(2026y / 1 / 14, 23h, 59min, -5), "Yesterday"},
        {newYork(2026y / 1 / 14, 0h, 0min, -5), "Yesterday"},
        {newYork(2026y / 1 / 12, 12h, 0min, -5), "Monday"},
        {newYork(2026y / 1 / 9, 0h, 0min, -5), "Friday"},
        {newYork(2026y / 1 / 8, 23h, 59min, -5), "1/8/26"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(formatter.formatDate(c.date), c.expected) << c.expected;
    }
}

TEST(CUtilSimpleDateFormatter, YesterdayIsACalendarDayAcrossDaylightSavingChanges) {
    // 2026-11-01 in New York has 25 hours; the next day at noon, its first hour is still yesterday.
    platform::VirtualClock clock(nullptr, newYork(2026y / 11 / 2, 12h, 0min, -5));
    const StringTable strings(StringTable::Entries{{"Yesterday", "Hier"}});
    const CUtilSimpleDateFormatter formatter(clock, strings, {"en_US", "America/New_York"});
    EXPECT_EQ(formatter.formatDate(newYork(2026y / 11 / 1, 0h, 30min, -4)), "Hier");
    EXPECT_EQ(formatter.formatDate(newYork(2026y / 10 / 31, 23h, 30min, -4)), "Saturday");
}

// On the real clock, a moment a minute old reads as its time of day (or "Yesterday" in the first
// minute after midnight), and the moment itself as its time: "now" is the clock's, whatever day it is.
TEST(CUtilSimpleDateFormatter, ReadsTheRealClocksNow) {
    platform::RunLoop loop;
    const platform::RealClock clock(loop);
    const StringTable strings;
    const DateLocale zone{"en_US", "America/New_York"};
    const CUtilSimpleDateFormatter formatter(clock, strings, zone);
    const LocalizedCalendar calendar(zone);
    const auto now = clock.wallNow();
    const auto minuteAgo = now - minutes(1);
    const auto shownNow = formatter.formatDate(now);
    const auto shownMinuteAgo = formatter.formatDate(minuteAgo);
    if (calendar.startOfDay(clock.wallNow()) != calendar.startOfDay(now)) GTEST_SKIP() << "midnight passed during the test";
    EXPECT_EQ(shownNow, calendar.format(now, LocalizedCalendar::Style::none, LocalizedCalendar::Style::shortStyle));
    if (minuteAgo < calendar.startOfDay(now)) {
        EXPECT_EQ(shownMinuteAgo, "Yesterday");
    } else {
        EXPECT_EQ(shownMinuteAgo, calendar.format(minuteAgo, LocalizedCalendar::Style::none, LocalizedCalendar::Style::shortStyle));
    }
}

TEST(CUtilSimpleDateFormatter, FollowsTheGivenLocale) {
    platform::VirtualClock clock(nullptr, newYork(2026y / 1 / 15, 12h, 0min, -5));
    const StringTable strings;
    const CUtilSimpleDateFormatter formatter(clock, strings, {"fr_FR", "America/New_York"});
    EXPECT_EQ(formatter.formatDate(newYork(2026y / 1 / 12, 12h, 0min, -5)), "lundi");
    EXPECT_EQ(formatter.formatDate(newYork(2026y / 1 / 15, 8h, 5min, -5)), "08:05");
    EXPECT_EQ(formatter.formatDate(newYork(2026y / 1 / 1, 8h, 5min, -5)), "01/01/2026");
}

// Makes `identifier` the current locale for one scope, as a change of the user's settings would.
class ScopedCurrentLocale {
public:
    explicit ScopedCurrentLocale(const char* identifier) : saved_(icu::Locale::getDefault()) {
        set(icu::Locale(identifier));
    }
    ~ScopedCurrentLocale() { set(saved_); }
    ScopedCurrentLocale(const ScopedCurrentLocale&) = delete;
    ScopedCurrentLocale& operator=(const ScopedCurrentLocale&) = delete;

private:
    static void set(const icu::Locale& locale) {
        UErrorCode status = U_ZERO_ERROR;
        icu::Locale::setDefault(locale, status);
        ASSERT_TRUE(U_SUCCESS(status));
    }
    icu::Locale saved_;
};

TEST(CUtilSimpleDateFormatter, FollowsTheCurrentLocaleWhenItChanges) {
    platform::VirtualClock clock(nullptr, newYork(2026y / 1 / 15, 12h, 0min, -5));
    const StringTable strings;
    const auto monday = newYork(2026y / 1 / 12, 12h, 0min, -5);
    ScopedCurrentLocale english("en_US");
    const CUtilSimpleDateFormatter formatter(clock, strings, {"", "America/New_York"});
    const HumanDateFormatter header(clock, strings, {"", "America/New_York"});
    EXPECT_EQ(formatter.formatDate(monday), "Monday");
    {
        ScopedCurrentLocale french("fr_FR");
        EXPECT_EQ(formatter.formatDate(monday), "lundi");
        EXPECT_EQ(formatter.formatDate(newYork(2026y / 1 / 15, 8h, 5min, -5)), "08:05");
        EXPECT_EQ(formatter.formatDate(newYork(2026y / 1 / 1, 8h, 5min, -5)), "01/01/2026");
        // The section headers keep the locale they were made with.
        EXPECT_EQ(header.humanFormattedString(newYork(2026y / 1 / 15, 9h, 41min, -5)),
                  std::string("Today 9:41") + kNarrowSpace + "AM");
    }
    EXPECT_EQ(formatter.formatDate(monday), "Monday");
}

// The phone's 12/24-hour setting writes every time of day on its clock, over the locale's own,
// in the short time and in the short date with time; the list rows and the section headers made
// on one shared calendar follow it too.
TEST(LocalizedCalendar, TimesOfDayFollowThePhonesHourCycle) {
    const auto late = newYork(2026y / 1 / 15, 23h, 59min, -5);
    platform::VirtualClock clock(nullptr, late + 30s);
    const StringTable strings;
    const std::string pm = std::string(kNarrowSpace) + "PM", gbPm = std::string(kNarrowSpace) + "pm";
    struct Case {
        const char* locale;
        HourCycle cycle;
        std::string time;
        std::string dateAndTime;
    };
    const Case cases[] = {
        {"en_US", HourCycle::asLocale, "11:59" + pm, "1/15/26, 11:59" + pm},
        {"en_US", HourCycle::twentyFourHour, "23:59", "1/15/26, 23:59"},
        {"en_US", HourCycle::twelveHour, "11:59" + pm, "1/15/26, 11:59" + pm},
        {"en_GB", HourCycle::asLocale, "23:59", "15/01/2026, 23:59"},
        {"en_GB", HourCycle::twelveHour, "11:59" + gbPm, "15/01/2026, 11:59" + gbPm},
        {"de_DE", HourCycle::twelveHour, "11:59" + pm, "15.01.26, 11:59" + pm},
    };
    using Style = LocalizedCalendar::Style;
    for (const auto& c : cases) {
        auto calendar = std::make_shared<const LocalizedCalendar>(DateLocale{c.locale, "America/New_York", false, c.cycle});
        EXPECT_EQ(calendar->format(late, Style::none, Style::shortStyle), c.time) << c.locale;
        EXPECT_EQ(calendar->format(late, Style::shortStyle, Style::shortStyle), c.dateAndTime) << c.locale;
        EXPECT_EQ(CUtilSimpleDateFormatter(clock, strings, calendar).formatDate(late), c.time) << c.locale;
        EXPECT_EQ(HumanDateFormatter(clock, strings, calendar).humanFormattedString(late), "Today " + c.time) << c.locale;
    }
}

TEST(HumanDateFormatter, SectionHeaderTexts) {
    platform::VirtualClock clock(nullptr, newYork(2026y / 1 / 15, 12h, 0min, -5));
    const StringTable strings;
    const HumanDateFormatter formatter(clock, strings, {"en_US", "America/New_York"});
    struct Case {
        WallTime date;
        std::string expected;
    };
    const Case cases[] = {
        {newYork(2026y / 1 / 15, 9h, 41min, -5), std::string("Today 9:41") + kNarrowSpace + "AM"},
        {newYork(2026y / 1 / 14, 23h, 59min, -5), std::string("Yesterday 11:59") + kNarrowSpace + "PM"},
        {newYork(2025y / 1 / 15, 9h, 41min, -5), std::string(" 1/15/25, 9:41") + kNarrowSpace + "AM"},
        {newYork(2026y / 1 / 13, 23h, 59min, -5), std::string(" 1/13/26, 11:59") + kNarrowSpace + "PM"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(formatter.humanFormattedString(c.date), c.expected) << c.expected;
    }
}

TEST(HumanDateFormatter, YesterdayIsACalendarDayAcrossDaylightSavingChanges) {
    // 2026-03-08 in New York has 23 hours: half an hour into the next day, 24 hours back lands on
    // the day before it, yet the 8th is still yesterday.
    platform::VirtualClock clock(nullptr, newYork(2026y / 3 / 9, 0h, 30min, -4));
    const StringTable strings;
    const HumanDateFormatter formatter(clock, strings, {"en_US", "America/New_York"});
    EXPECT_EQ(formatter.humanFormattedString(newYork(2026y / 3 / 8, 12h, 0min, -4)),
              std::string("Yesterday 12:00") + kNarrowSpace + "PM");
    EXPECT_EQ(formatter.humanFormattedString(newYork(2026y / 3 / 7, 23h, 30min, -5)),
              std::string(" 3/7/26, 11:30") + kNarrowSpace + "PM");
}

}  // namespace
}  // namespace qv
