/*
 * Checks the time stamp conversions and the duration text against literal expected values, mostly
 * at the edges: sub-millisecond, negative, out-of-range and non-finite input.
 */
#include "foundation/DateExtensions.h"

#include <gtest/gtest.h>

#include <cmath>

namespace qv {
namespace {

using namespace std::chrono;
using WallTime = platform::Clock::WallTime;

TEST(DateExtensions, JavaTimeTruncatesTowardZero) {
    struct Case {
        WallTime::duration sinceEpoch;
        int64_t expected;
    };
    // The -500 microsecond case tells truncation from flooring: the cast gives 0, where rounding
    // down would give -1.
    for (Case c : {Case{microseconds(500), 0}, Case{seconds(1), 1000}, Case{microseconds(-500), 0},
                   Case{milliseconds(-1500), -1500}, Case{milliseconds(1'700'000'000'123), 1'700'000'000'123}}) {
        EXPECT_EQ(javaTime(WallTime(c.sinceEpoch)), c.expected) << c.sinceEpoch.count();
    }
}

TEST(DateExtensions, WireStampsBecomeDates) {
    EXPECT_EQ(dateWithJavaTime(1'700'000'000'123), WallTime(milliseconds(1'700'000'000'123)));
    EXPECT_EQ(javaTime(dateWithJavaTime(0)), 0);
    // Exact equality holds because the text "1700000000.123" is parsed with a single rounding,
    // just like the literal here.
    EXPECT_EQ(javaTimeAsTimeInterval(1'700'000'000'123), 1700000000.123);
    EXPECT_EQ(javaTimeAsTimeInterval(1), 0.001);
    EXPECT_EQ(javaTimeAsTimeInterval(0), 0.0);
    // Stamps from the wire beyond what the clock holds stay at its ends instead of overflowing.
    EXPECT_EQ(dateWithJavaTime(INT64_MAX), dateWithJavaTime(duration_cast<milliseconds>(WallTime::duration::max()).count()));
    // INT64_MIN is clamped to the negative limit, so it still sorts before 1970 rather than
    // wrapping round.
    EXPECT_LT(dateWithJavaTime(INT64_MIN), dateWithJavaTime(0));
}

TEST(DateExtensions, PlaybackDurationDropsHours) {
    struct Case {
        double seconds;
        const char* expected;
    };
    // 3725 s is 62 whole minutes; taking off the hour's 60 leaves 2, with 5 s over. 59.999 is cut
    // to 59, never rounded up to a minute.
    for (Case c : {Case{65.9, "01:05"}, Case{3725, "02:05"}, Case{0, "00:00"}, Case{59.999, "00:59"},
                   Case{600, "10:00"}, Case{3599, "59:59"}, Case{std::nan(""), "00:00"}, Case{1e300, "00:00"},
                   Case{-65, "00:00"}, Case{-0.5, "00:00"}, Case{-1e300, "00:00"}}) {
        EXPECT_EQ(formatPlaybackDuration(c.seconds), c.expected) << c.seconds;
    }
}

}  // namespace
}  // namespace qv
