/*
 * Turns moments into localized texts and day boundaries through ICU objects that are built
 * together for one locale and zone. The constructor settles the hour cycle and zone and then
 * builds the set; each later query takes the mutex, lets followLocale rebuild the set if the
 * default locale has changed, and only then uses a formatter or the calendar. ICU failures do not
 * surface as errors: texts come back empty and startOfDay returns its input.
 */
#include "foundation/LocalizedCalendar.h"

#include <unicode/datefmt.h>
#include <unicode/dtptngen.h>
#include <unicode/gregocal.h>
#include <unicode/locid.h>
#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>
#include <unicode/unistr.h>

namespace qv {
namespace {

using Date = LocalizedCalendar::Date;

UDate toUDate(Date date) { return std::chrono::duration<double, std::milli>(date.time_since_epoch()).count(); }

// Rounds to the nearest tick, since a double can land just below the intended value and truncation
// would then lose a tick.
Date fromUDate(UDate milliseconds) {
    return Date(std::chrono::round<Date::duration>(std::chrono::duration<double, std::milli>(milliseconds)));
}

std::string utf8Of(const icu::UnicodeString& text) {
    std::string out;
    text.toUTF8String(out);
    return out;
}

// Takes ownership of the raw pointer from ICU's factory. A null format passes through as null,
// which the callers later answer with an empty text.
std::unique_ptr<icu::DateFormat> withZone(icu::DateFormat* format, const icu::TimeZone& zone) {
    std::unique_ptr<icu::DateFormat> owned(format);
    if (owned) owned->setTimeZone(zone);
    return owned;
}

// The locale's short time on the chosen clock: the locale's best hours-and-minutes pattern
// ("Hm" or "hm" skeleton), put in place of the short time pattern, also inside the short date
// and time pattern. Formats whose patterns cannot be read are kept as the locale has them.
void applyHourCycle(const icu::Locale& locale, HourCycle cycle, icu::DateFormat* time, icu::DateFormat* dateTime) {
    auto* timePattern = dynamic_cast<icu::SimpleDateFormat*>(time);
    if (cycle == HourCycle::asLocale || !timePattern) return;
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::DateTimePatternGenerator> generator(icu::DateTimePatternGenerator::createInstance(locale, status));
    if (U_FAILURE(status) || !generator) return;
    const icu::UnicodeString wanted =
        generator->getBestPattern(icu::UnicodeString(cycle == HourCycle::twentyFourHour ? "Hm" : "hm"), status);
    if (U_FAILURE(status) || wanted.isEmpty()) return;
    icu::UnicodeString own;
    // The old time pattern has to be read before it is overwritten, because it is the text
    // searched for in the combined pattern. For example, with "h:mm a" as the old pattern and
    // "HH:mm" wanted, "M/d/yy, h:mm a" becomes "M/d/yy, HH:mm".
    timePattern->toPattern(own);
    timePattern->applyPattern(wanted);
    if (auto* both = dynamic_cast<icu::SimpleDateFormat*>(dateTime)) {
        icu::UnicodeString pattern;
        both->toPattern(pattern);
        // When the combined pattern does not contain the time pattern literally, it stays
        // unchanged, so date-and-time texts keep the locale's own clock while time-only texts use
        // the chosen one.
        if (pattern.indexOf(own) >= 0) both->applyPattern(pattern.findAndReplace(own, wanted));
    }
}

}  // namespace

struct LocalizedCalendar::Icu {
    HourCycle hourCycle = HourCycle::asLocale;
    icu::Locale locale;
    std::unique_ptr<icu::TimeZone> zone;
    // Working state as well as configuration: startOfDay moves it to a new time on each call, so
    // it may be used only with the mutex held.
    std::unique_ptr<icu::Calendar> calendar;
    std::unique_ptr<icu::DateFormat> shortDate;
    std::unique_ptr<icu::DateFormat> shortTime;
    std::unique_ptr<icu::DateFormat> shortDateTime;
    std::unique_ptr<icu::DateFormat> weekday;

    // Makes the calendar and the formatters for `newLocale` in the kept zone.
    void build(const icu::Locale& newLocale) {
        locale = newLocale;
        UErrorCode status = U_ZERO_ERROR;
        calendar = std::make_unique<icu::GregorianCalendar>(*zone, locale, status);
        // A null calendar is the signal on which startOfDay hands back its input.
        if (U_FAILURE(status)) calendar.reset();
        shortDate = withZone(icu::DateFormat::createDateInstance(icu::DateFormat::kShort, locale), *zone);
        shortTime = withZone(icu::DateFormat::createTimeInstance(icu::DateFormat::kShort, locale), *zone);
        shortDateTime = withZone(
            icu::DateFormat::createDateTimeInstance(icu::DateFormat::kShort, icu::DateFormat::kShort, locale), *zone);
        applyHourCycle(locale, hourCycle, shortTime.get(), shortDateTime.get());
        // ICU calls do nothing when handed a failed status, so without this reset a calendar
        // failure would cost the weekday formatter too.
        status = U_ZERO_ERROR;
        auto weekdayFormat = std::make_unique<icu::SimpleDateFormat>(icu::UnicodeString("EEEE"), locale, status);
        weekday = U_SUCCESS(status) ? withZone(weekdayFormat.release(), *zone) : nullptr;
    }
};

// An explicit locale identifier wins over followsLocaleChanges. The hour cycle and zone must be
// stored before build runs, because it reads both.
LocalizedCalendar::LocalizedCalendar(const DateLocale& locale)
    : followsLocaleChanges_(locale.followsLocaleChanges && locale.localeIdentifier.empty()),
      icu_(std::make_unique<Icu>()) {
    icu_->hourCycle = locale.hourCycle;
    // An unknown zone name gives ICU's "unknown" zone, which behaves as UTC.
    icu_->zone.reset(locale.timeZoneIdentifier.empty()
                         ? icu::TimeZone::createDefault()
                         : icu::TimeZone::createTimeZone(icu::UnicodeString::fromUTF8(locale.timeZoneIdentifier)));
    icu_->build(locale.localeIdentifier.empty() ? icu::Locale::getDefault()
                                                : icu::Locale::createCanonical(locale.localeIdentifier.c_str()));
}

LocalizedCalendar::~LocalizedCalendar() = default;

void LocalizedCalendar::followLocale() const {
    if (!followsLocaleChanges_) return;
    const icu::Locale& current = icu::Locale::getDefault();
    // Rebuilding is costly, so it happens only on a real difference. The zone and hour cycle carry
    // over from construction.
    if (current != icu_->locale) icu_->build(current);
}

std::string LocalizedCalendar::format(Date date, Style dateStyle, Style timeStyle) const {
    const bool withDate = dateStyle != Style::none;
    const bool withTime = timeStyle != Style::none;
    std::lock_guard lock(mutex_);
    followLocale();
    const icu::DateFormat* formatter = withDate && withTime ? icu_->shortDateTime.get()
                                       : withDate           ? icu_->shortDate.get()
                                       : withTime           ? icu_->shortTime.get()
                                                            : nullptr;
    if (!formatter) return {};
    icu::UnicodeString text;
    formatter->format(toUDate(date), text);
    return utf8Of(text);
}

std::string LocalizedCalendar::weekdayName(Date date) const {
    std::lock_guard lock(mutex_);
    followLocale();
    if (!icu_->weekday) return {};
    icu::UnicodeString text;
    icu_->weekday->format(toUDate(date), text);
    return utf8Of(text);
}

// The offset moves by calendar days before the time is cleared, not by multiples of 24 hours. In
// New York, 24 hours before 00:30 on 9 March 2026 is 23:30 on 7 March, because the 8th has 23
// hours; an offset of -1 gives the start of the 8th.
Date LocalizedCalendar::startOfDay(Date date, int dayOffset) const {
    std::lock_guard lock(mutex_);
    followLocale();
    if (!icu_->calendar) return date;
    auto& calendar = *icu_->calendar;
    UErrorCode status = U_ZERO_ERROR;
    calendar.setTime(toUDate(date), status);
    calendar.add(UCAL_DATE, dayOffset, status);
    calendar.set(UCAL_HOUR_OF_DAY, 0);
    calendar.set(UCAL_MINUTE, 0);
    calendar.set(UCAL_SECOND, 0);
    calendar.set(UCAL_MILLISECOND, 0);
    // The fields set above take effect here, when the calendar recomputes its time from them.
    const UDate start = calendar.getTime(status);
    return U_SUCCESS(status) ? fromUDate(start) : date;
}

}  // namespace qv
