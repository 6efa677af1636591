#include "foundation/DateExtensions.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>

namespace qv {

using std::chrono::milliseconds;
using WallTime = platform::Clock::WallTime;

int64_t javaTime(WallTime date) {
    return std::chrono::duration_cast<milliseconds>(date.time_since_epoch()).count();
}

WallTime dateWithJavaTime(int64_t stamp) {
    // The clock counts finer than milliseconds; keep the conversion from overflowing.
    constexpr auto kLimit = std::chrono::duration_cast<milliseconds>(WallTime::duration::max()).count();
    const auto clamped = std::clamp<int64_t>(stamp, -kLimit, kLimit);
    return WallTime(std::chrono::duration_cast<WallTime::duration>(milliseconds(clamped)));
}

double javaTimeAsTimeInterval(int64_t stamp) {
    // Three decimals hold the milliseconds exactly; reading the decimal text rounds once.
    const bool negative = stamp < 0;
    const uint64_t magnitude = negative ? 0 - static_cast<uint64_t>(stamp) : static_cast<uint64_t>(stamp);
    char text[32];
    const int length = std::snprintf(text, sizeof text, "%s%llu.%03llu", negative ? "-" : "",
                                     static_cast<unsigned long long>(magnitude / 1000),
                                     static_cast<unsigned long long>(magnitude % 1000));
    double seconds = 0;
    std::from_chars(text, text + length, seconds);
    return seconds;
}

std::string formatPlaybackDuration(double seconds) {
    // A position before the start (a player that briefly reports one) shows as the start.
    int64_t whole = 0;
    if (std::isfinite(seconds) && seconds > 0 && seconds < 0x1.0p63) whole = static_cast<int64_t>(seconds);
    const auto minutes = static_cast<int>(whole / 60 - (whole / 3600) * 60);
    const auto rest = static_cast<int>(whole % 60);
    char text[16];
    std::snprintf(text, sizeof text, "%.2d:%.2d", minutes, rest);
    return text;
}

}  // namespace qv
