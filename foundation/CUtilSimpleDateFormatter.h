#pragma once

#include <memory>
#include <string>

#include "foundation/LocalizedCalendar.h"
#include "foundation/StringTable.h"
#include "platform/Clock.h"

namespace qv {

// The date text of list rows: a time for today (and the coming hour), "Yesterday", a weekday
// name within the last week, else a short date. Any thread. Borrows the clock and the string
// table, which must outlive it; shares its calendar.
class CUtilSimpleDateFormatter {
public:
    // Without a locale identifier the texts follow the current locale, also when it changes.
    CUtilSimpleDateFormatter(const platform::Clock& clock, const StringTable& strings, const DateLocale& locale = {});
    // On a calendar shared with other date texts (the phone's: one locale, zone and clock for all).
    CUtilSimpleDateFormatter(const platform::Clock& clock, const StringTable& strings,
                             std::shared_ptr<const LocalizedCalendar> calendar);

    // The app's formatter: the shared runtime's clock, the app's table, the current locale and
    // the process's time zone at first use.
    static CUtilSimpleDateFormatter& defaultFormatter();

    std::string formatDate(platform::Clock::WallTime date) const;

private:
    const platform::Clock& clock_;
    const StringTable& strings_;
    std::shared_ptr<const LocalizedCalendar> formatter_;
};

}  // namespace qv
