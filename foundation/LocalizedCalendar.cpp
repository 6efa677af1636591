#include "foundation/LocalizedCalendar.h"

#include <unicode/datefmt.h>
#include <unicode/gregocal.h>
#include <unicode/locid.h>
#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>
#include <unicode/unistr.h>

namespace qv {
namespace {

using Date = LocalizedCalendar::Date;

UDate toUDate(Date date) { return std::chrono::duration<double, std::milli>(date.time_since_epoch()).count(); }

Date fromUDate(UDate milliseconds) {
    return Date(std::chrono::round<Date::duration>(std::chrono::duration<double, std::milli>(milliseconds)));
}

std::string utf8Of(const icu::UnicodeString& text) {
    std::string out;
    text.toUTF8String(out);
    return out;
}

std::unique_ptr<icu::DateFormat> withZone(icu::DateFormat* format, const icu::TimeZone& zone) {
    std::unique_ptr<icu::DateFormat> owned(format);
    if (owned) owned->setTimeZone(zone);
    return owned;
}

}  // namespace

struct LocalizedCalendar::Icu {
    icu::Locale locale;
    std::unique_ptr<icu::TimeZone> zone;
    std::unique_ptr<icu::Calendar> calendar;
    std::unique_ptr<icu::DateFormat> shortDate;
    std::unique_ptr<icu::DateFormat> shortTime;
    std::unique_ptr<icu::DateFormat> shortDateTime;
    std::unique_ptr<icu::DateFormat> weekday;
};

LocalizedCalendar::LocalizedCalendar(const DateLocale& locale) : icu_(std::make_unique<Icu>()) {
    auto& icu = *icu_;
    icu.locale = locale.localeIdentifier.empty() ? icu::Locale::getDefault()
                                                 : icu::Locale::createCanonical(locale.localeIdentifier.c_str());
    // An unknown zone name gives ICU's "unknown" zone, which behaves as UTC.
    icu.zone.reset(locale.timeZoneIdentifier.empty()
                       ? icu::TimeZone::createDefault()
                       : icu::TimeZone::createTimeZone(icu::UnicodeString::fromUTF8(locale.timeZoneIdentifier)));
    UErrorCode status = U_ZERO_ERROR;
    icu.calendar = std::make_unique<icu::GregorianCalendar>(*icu.zone, icu.locale, status);
    if (U_FAILURE(status)) icu.calendar.reset();
    icu.shortDate = withZone(icu::DateFormat::createDateInstance(icu::DateFormat::kShort, icu.locale), *icu.zone);
    icu.shortTime = withZone(icu::DateFormat::createTimeInstance(icu::DateFormat::kShort, icu.locale), *icu.zone);
    icu.shortDateTime = withZone(
        icu::DateFormat::createDateTimeInstance(icu::DateFormat::kShort, icu::DateFormat::kShort, icu.locale),
        *icu.zone);
    status = U_ZERO_ERROR;
    auto weekday = std::make_unique<icu::SimpleDateFormat>(icu::UnicodeString("EEEE"), icu.locale, status);
    if (U_SUCCESS(status)) icu.weekday = withZone(weekday.release(), *icu.zone);
}

LocalizedCalendar::~LocalizedCalendar() = default;

std::string LocalizedCalendar::format(Date date, Style dateStyle, Style timeStyle) const {
    const bool withDate = dateStyle != Style::none;
    const bool withTime = timeStyle != Style::none;
    const icu::DateFormat* formatter = withDate && withTime ? icu_->shortDateTime.get()
                                       : withDate           ? icu_->shortDate.get()
                                       : withTime           ? icu_->shortTime.get()
                                                            : nullptr;
    if (!formatter) return {};
    std::lock_guard lock(mutex_);
    icu::UnicodeString text;
    formatter->format(toUDate(date), text);
    return utf8Of(text);
}

std::string LocalizedCalendar::weekdayName(Date date) const {
    if (!icu_->weekday) return {};
    std::lock_guard lock(mutex_);
    icu::UnicodeString text;
    icu_->weekday->format(toUDate(date), text);
    return utf8Of(text);
}

Date LocalizedCalendar::startOfDay(Date date, int dayOffset) const {
    if (!icu_->calendar) return date;
    std::lock_guard lock(mutex_);
    auto& calendar = *icu_->calendar;
    UErrorCode status = U_ZERO_ERROR;
    calendar.setTime(toUDate(date), status);
    calendar.add(UCAL_DATE, dayOffset, status);
    calendar.set(UCAL_HOUR_OF_DAY, 0);
    calendar.set(UCAL_MINUTE, 0);
    calendar.set(UCAL_SECOND, 0);
    calendar.set(UCAL_MILLISECOND, 0);
    const UDate start = calendar.getTime(status);
    return U_SUCCESS(status) ? fromUDate(start) : date;
}

}  // namespace qv
