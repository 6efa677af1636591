/*
 * Sorts a moment into today, yesterday or another day by comparing it with day starts from the
 * calendar, then joins the label with the calendar's text for that moment. The clock is read once
 * per call, so all three boundaries derive from the same instant. The free function goes through
 * the shared instance, which is built on first use.
 */
#include "foundation/HumanDateFormatter.h"

#include "platform/Runtime.h"

namespace qv {

HumanDateFormatter::HumanDateFormatter(const platform::Clock& clock, const StringTable& strings,
                                       const DateLocale& locale)
    : clock_(clock), strings_(strings), calendar_(std::make_shared<const LocalizedCalendar>(locale)) {}

HumanDateFormatter::HumanDateFormatter(const platform::Clock& clock, const StringTable& strings,
                                       std::shared_ptr<const LocalizedCalendar> calendar)
    : clock_(clock), strings_(strings), calendar_(std::move(calendar)) {}

HumanDateFormatter& HumanDateFormatter::shared() {
    static HumanDateFormatter formatter(platform::Runtime::shared().clock, StringTable::main());
    return formatter;
}

std::string HumanDateFormatter::humanFormattedString(platform::Clock::WallTime date) const {
    using Style = LocalizedCalendar::Style;
    const auto now = clock_.wallNow();
    // Whole calendar days, so that a day of 23 or 25 hours still has one "Yesterday".
    const auto today = calendar_->startOfDay(now);
    const auto tomorrow = calendar_->startOfDay(now, 1);
    const auto yesterday = calendar_->startOfDay(now, -1);
    std::string label;
    Style dateStyle = Style::shortStyle;
    // Both ranges include their start and exclude their end, so midnight itself belongs to the new
    // day. A moment from tomorrow onwards matches neither and gets the short date.
    if (date >= today && date < tomorrow) {
        label = strings_.localizedString("Today");
        dateStyle = Style::none;
    } else if (date >= yesterday && date < today) {
        label = strings_.localizedString("Yesterday");
        dateStyle = Style::none;
    }
    return label + " " + calendar_->format(date, dateStyle, Style::shortStyle);
}

std::string humanFormattedString(platform::Clock::WallTime date) {
    return HumanDateFormatter::shared().humanFormattedString(date);
}

}  // namespace qv
