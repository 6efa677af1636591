#pragma once

#include <cstdint>
#include <string>

#include "platform/Clock.h"

namespace qv {

// Wire time stamps (whole milliseconds since 1970-01-01 00:00:00 UTC) and the playback duration
// text. Pure functions; any thread.

// `date` as a wire time stamp: its milliseconds since 1970, truncated toward zero.
int64_t javaTime(platform::Clock::WallTime date);

// The date `javaTime` milliseconds after 1970. Stamps beyond the dates the clock can hold
// (about the years 1677 to 2262) give the nearest date it can.
platform::Clock::WallTime dateWithJavaTime(int64_t javaTime);

// The wire time stamp as seconds: the exact decimal milliseconds / 1000, then the nearest double.
double javaTimeAsTimeInterval(int64_t javaTime);

// "MM:SS" of a playback duration: minutes within the hour and seconds, both at least two digits;
// whole hours are dropped. A duration that is not finite, negative or beyond 64 bits gives "00:00".
std::string formatPlaybackDuration(double seconds);

}  // namespace qv
