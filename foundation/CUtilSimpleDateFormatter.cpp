#include "foundation/CUtilSimpleDateFormatter.h"

#include "platform/Runtime.h"

namespace qv {

namespace {

// The list rows' texts follow the current locale when it changes, as the platform's formatters
// of the current locale do.
DateLocale followingChanges(DateLocale locale) {
    locale.followsLocaleChanges = true;
    return locale;
}

}  // namespace

CUtilSimpleDateFormatter::CUtilSimpleDateFormatter(const platform::Clock& clock, const StringTable& strings,
                                                   const DateLocale& locale)
    : clock_(clock), strings_(strings), formatter_(std::make_shared<const LocalizedCalendar>(followingChanges(locale))) {}

CUtilSimpleDateFormatter::CUtilSimpleDateFormatter(const platform::Clock& clock, const StringTable& strings,
                                                   std::shared_ptr<const LocalizedCalendar> calendar)
    : clock_(clock), strings_(strings), formatter_(std::move(calendar)) {}

CUtilSimpleDateFormatter& CUtilSimpleDateFormatter::defaultFormatter() {
    static CUtilSimpleDateFormatter formatter(platform::Runtime::shared().clock, StringTable::main());
    return formatter;
}

std::string CUtilSimpleDateFormatter::formatDate(platform::Clock::WallTime date) const {
    using Style = LocalizedCalendar::Style;
    const auto now = clock_.wallNow();
    if (date > now + std::chrono::hours(1)) return formatter_->format(date, Style::shortStyle, Style::none);
    const auto today = formatter_->startOfDay(now);
    if (date >= today) return formatter_->format(date, Style::none, Style::shortStyle);
    // Whole calendar days back from today, so that days of 23 or 25 hours count as one day.
    if (date >= formatter_->startOfDay(now, -1)) return strings_.localizedString("Yesterday");
    if (date >= formatter_->startOfDay(now, -6)) return formatter_->weekdayName(date);
    return formatter_->format(date, Style::shortStyle, Style::none);
}

}  // namespace qv
