#pragma once

#include <chrono>

#include "platform/Clock.h"

namespace qv {

// Absolute time as the stored formats of the app write it: seconds since the reference date,
// 2001-01-01 00:00:00 UTC. Pure functions; any thread.

inline constexpr double kReferenceDateSince1970 = 978307200.0;

inline double timeIntervalSinceReferenceDate(platform::Clock::WallTime date) {
    return std::chrono::duration<double>(date.time_since_epoch()).count() - kReferenceDateSince1970;
}

// "Now" of `clock` as absolute time.
inline double absoluteTimeNow(const platform::Clock& clock) { return timeIntervalSinceReferenceDate(clock.wallNow()); }

}  // namespace qv
