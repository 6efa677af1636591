/*
 * Checks the lock-out against a virtual clock and preferences kept in a temporary folder. A
 * restart is played by building another PinLockout over the same suite, so whatever it knows must
 * have come from the stored keys. Sent events are collected in `events`, in order.
 */
#include "settings/PinLockout.h"

#include <gtest/gtest.h>

#include "platform/testing/StoreTestSupport.h"
#include "platform/testing/TestRuntime.h"
#include "platform/VirtualClock.h"

namespace qv {
namespace {

using namespace std::chrono_literals;

class PinLockoutTest : public ::testing::Test {
protected:
    platform::testing::TestRuntime rt;
    platform::testing::TemporaryFolder folder;
    // Built from the folder's path, so the folder has to be declared before it.
    platform::UserDefaults suite{folder.path(), "group.com.vormelian.main"};
    std::vector<std::string> events;
    std::function<void(const std::string&)> track = [this](const std::string& e) { events.push_back(e); };
};

TEST_F(PinLockoutTest, EachWrongPasscodeLocksForItsRowsTime) {
    PinLockout lockout(rt.clock, suite, track);
    EXPECT_EQ(lockout.wrongAttempts(), -1);
    EXPECT_FALSE(lockout.isLocked());
    const double expected[] = {0, 1, 2, 3, 5, 60, 300, 900, 3600};
    for (double seconds : expected) {
        auto row = lockout.registerWrongAttempt(true);
        ASSERT_TRUE(row);
        EXPECT_EQ(row->lockTimeout, seconds);
        if (seconds > 0) {
            EXPECT_TRUE(lockout.isLocked()) << seconds;
            // Stops 1 ms short of the end to show that the lock still holds; the last millisecond
            // then ends it exactly on time.
            rt.advanceBy(std::chrono::duration_cast<platform::Clock::Duration>(std::chrono::duration<double>(seconds)) -
                         1ms);
            EXPECT_TRUE(lockout.isLocked()) << seconds;
            rt.advanceBy(1ms);
        }
        EXPECT_FALSE(lockout.isLocked()) << seconds;
    }
    auto last = lockout.registerWrongAttempt(true);
    EXPECT_TRUE(last->isFinal);
    EXPECT_EQ(last->message, "Too many failed attempts, please reinstall the app");
    // Twice the final row's 86400 s, so only the final flag still locks.
    rt.advanceBy(48h);
    EXPECT_TRUE(lockout.isLocked());
    EXPECT_EQ(events, (std::vector<std::string>{"pin_attempt_1m", "pin_attempt_5m", "pin_attempt_15m",
                                                "pin_attempt_1h", "pin_attempt_final"}));
    EXPECT_EQ(PinLockout::stateForCount(57).isFinal, true);
}

TEST_F(PinLockoutTest, TheCountAndTheLockSurviveARestartAndIgnoreTheCalendar) {
    {
        PinLockout lockout(rt.clock, suite, track);
        for (int i = 0; i < 6; ++i) lockout.registerWrongAttempt(true);  // the one-minute lock
        rt.advanceBy(20s);
        lockout.saveLockFireDate();
    }
    // Relaunched a year later by the calendar: the lock keeps the time it had left.
    platform::VirtualClock later(nullptr, platform::VirtualClock::defaultStart() + std::chrono::hours(24 * 365));
    // 60 s less the 20 s gone leaves 40 s in the suite. The new clock has its own start, so that
    // remainder is all that carries the lock over.
    PinLockout relaunched(later, suite, track);
    EXPECT_EQ(relaunched.wrongAttempts(), 5);
    EXPECT_EQ(relaunched.remaining(), 40s);
    later.advanceBy(39s);
    EXPECT_TRUE(relaunched.isLocked());
    later.advanceBy(1s);
    EXPECT_FALSE(relaunched.isLocked());

    relaunched.unlockSucceeded();
    // A third object over the suite shows that the reset was stored, not just made in memory.
    PinLockout clean(rt.clock, suite, track);
    EXPECT_EQ(clean.wrongAttempts(), -1);
    EXPECT_FALSE(clean.isLocked());
}

TEST_F(PinLockoutTest, BiometricFailureReappliesARecordedCountOnly) {
    PinLockout lockout(rt.clock, suite, track);
    EXPECT_FALSE(lockout.registerWrongAttempt(false));
    for (int i = 0; i < 6; ++i) lockout.registerWrongAttempt(true);
    // One second is left of the 60. Applying the count again starts the full 60 s anew, keeps the
    // count at 5 and sends the row's event a second time.
    rt.advanceBy(59s);
    auto again = lockout.registerWrongAttempt(false);
    ASSERT_TRUE(again);
    EXPECT_EQ(lockout.wrongAttempts(), 5);
    EXPECT_EQ(lockout.remaining(), 60s);
    EXPECT_EQ(events, (std::vector<std::string>{"pin_attempt_1m", "pin_attempt_1m"}));
}

}  // namespace
}  // namespace qv
