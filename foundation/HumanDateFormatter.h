#pragma once

#include <memory>
#include <string>

#include "foundation/LocalizedCalendar.h"
#include "foundation/StringTable.h"
#include "platform/Clock.h"

namespace qv {

// The chat section header text of a moment: "Today" or "Yesterday" (by calendar day in the
// formatter's time zone) and the short time, or else the short date and time. Any thread.
// Borrows the clock and the string table, which must outlive it; shares its calendar.
class HumanDateFormatter {
public:
    HumanDateFormatter(const platform::Clock& clock, const StringTable& strings, const DateLocale& locale = {});
    // On a calendar shared with other date texts (the phone's).
    HumanDateFormatter(const platform::Clock& clock, const StringTable& strings,
                       std::shared_ptr<const LocalizedCalendar> calendar);

    // The app's formatter: the shared runtime's clock, the app's table, the process's locale and
    // time zone at first use.
    static HumanDateFormatter& shared();

    // "Today 3:04 PM", "Yesterday 3:04 PM", or " 1/2/26, 3:04 PM" (one leading space) for any
    // other day.
    std::string humanFormattedString(platform::Clock::WallTime date) const;

private:
    const platform::Clock& clock_;
    const StringTable& strings_;
    std::shared_ptr<const LocalizedCalendar> calendar_;
};

// `HumanDateFormatter::shared().humanFormattedString(date)`.
std::string humanFormattedString(platform::Clock::WallTime date);

}  // namespace qv
