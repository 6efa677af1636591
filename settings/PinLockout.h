#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/Clock.h"
#include "platform/UserDefaults.h"

namespace qv {

// The wrong-passcode lock-out of the passcode screen: each wrong passcode is counted, and the
// count picks how long the entry stays locked, up to a final lock that never ends. The count
// ("pinCodeWrongAttempts", -1 when none) and the time the running lock still has
// ("pinCodeWrongUnlockRemaining", seconds) are kept in the app-group suite, so that both
// survive a restart. The lock is measured on the monotonic clock: changing the device's date
// neither ends nor lengthens it. Main queue only.
class PinLockout {
public:
    static constexpr const char* kWrongAttemptsKey = "pinCodeWrongAttempts";
    static constexpr const char* kRemainingKey = "pinCodeWrongUnlockRemaining";

    // One row of the lock-out table.
    struct WrongAttempState {
        double lockTimeout = 0;  // seconds
        std::string message;
        std::string messageAfterTimeout;
        bool isFinal = false;
        std::optional<std::string> trackEvent;
    };

    // Rows by count (0 for the first wrong passcode); the last row also serves every count
    // beyond the table.
    static const std::vector<WrongAttempState>& wrongAttemptStates();
    static const WrongAttempState& stateForCount(int64_t count);

    // Reads the stored count and, when one is recorded, starts the rest of its lock (at least
    // half a second) from now.
    PinLockout(platform::Clock& clock, platform::UserDefaults& suite,
               std::function<void(const std::string&)> trackEvent = {});

    int64_t wrongAttempts() const { return wrongAttempts_; }
    // Counts a wrong passcode (with `increment`), or applies the recorded count again (without;
    // nothing when none is recorded): the row's event is sent and its lock starts in full.
    std::optional<WrongAttempState> registerWrongAttempt(bool increment);
    // A correct passcode: no count, no lock.
    void unlockSucceeded();

    // Locked while the running lock has time left, and for good after the final row.
    bool isLocked() const;
    bool isFinal() const { return final_; }
    platform::Clock::Duration remaining() const;
    // Stores the time the running lock still has (the app leaves the foreground).
    void saveLockFireDate();

private:
    void store();

    platform::Clock& clock_;
    platform::UserDefaults& suite_;
    std::function<void(const std::string&)> trackEvent_;
    int64_t wrongAttempts_ = -1;
    std::optional<platform::Clock::TimePoint> lockEnd_;
    bool final_ = false;
};

}  // namespace qv
