#pragma once

#include <memory>
#include <mutex>
#include <string>

#include "platform/Clock.h"

namespace qv {

// The phone's 12/24-hour setting: the locale's own clock, or the one the user chose over it.
enum class HourCycle { asLocale = 0, twelveHour = 1, twentyFourHour = 2 };

// The locale and time zone that date texts and calendar days follow. An empty identifier means
// the process's current one (from the environment: LANG/LC_*, TZ or /etc/localtime); the current
// locale is ICU's default locale, which a locale change sets with `icu::Locale::setDefault`.
struct DateLocale {
    std::string localeIdentifier;    // e.g. "en_US", "fr_FR"
    std::string timeZoneIdentifier;  // e.g. "America/New_York", "UTC"
    // With an empty locale identifier: follow the current locale as it changes, instead of
    // keeping the one that was current when the calendar was made.
    bool followsLocaleChanges = false;
    // Times of day read on this clock ("23:59" or "11:59 PM"), whatever the locale's own.
    HourCycle hourCycle = HourCycle::asLocale;
};

// Localized date and time texts and calendar-day arithmetic of the Gregorian calendar for one
// locale and time zone, fixed when it is made (unless it follows locale changes). Any thread
// (calls are serialized). Owns its formatters and calendar.
class LocalizedCalendar {
public:
    using Date = platform::Clock::WallTime;
    enum class Style { none = 0, shortStyle = 1 };

    explicit LocalizedCalendar(const DateLocale& locale);
    ~LocalizedCalendar();
    LocalizedCalendar(const LocalizedCalendar&) = delete;
    LocalizedCalendar& operator=(const LocalizedCalendar&) = delete;

    // The locale's short date and/or time form of `date` (e.g. "1/2/26", "3:04 PM").
    std::string format(Date date, Style dateStyle, Style timeStyle) const;
    // The full weekday name of `date` ("EEEE": "Friday").
    std::string weekdayName(Date date) const;
    // The first moment of the calendar day `dayOffset` days after the day of `date` (before
    // it when negative), whatever the length of the days in between.
    Date startOfDay(Date date, int dayOffset = 0) const;

private:
    struct Icu;

    // With `mutex_` held: rebuilds the formatters when the current locale has changed.
    void followLocale() const;

    const bool followsLocaleChanges_;
    mutable std::mutex mutex_;
    std::unique_ptr<Icu> icu_;
};

}  // namespace qv
