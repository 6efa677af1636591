/*
 * Turns a count of wrong passcodes into a lock. wrongAttempts_ picks a row of a fixed table, which
 * gives the lock time, the texts, the event and whether the lock is final; lockEnd_ is a moment on
 * the clock and exists only in memory. What is stored is the count and the seconds left, so a new
 * object can rebuild the end from its own clock's now. lockEnd_ must be up to date before store()
 * runs, because store() measures the time left from it.
 */
#include "settings/PinLockout.h"

#include <algorithm>

namespace qv {
namespace {

constexpr const char* kWrong = "Wrong passcode, please try again";

platform::Clock::Duration secondsOf(double seconds) {
    return std::chrono::duration_cast<platform::Clock::Duration>(std::chrono::duration<double>(seconds));
}

}  // namespace

// A row's position is the count it serves, so inserting or moving a row changes what an already
// stored count means. The sixth wrong passcode has count 5 and gets the row with 60 s.
const std::vector<PinLockout::WrongAttempState>& PinLockout::wrongAttemptStates() {
    static const std::vector<WrongAttempState> states{
        {0, kWrong, kWrong, false, std::nullopt},
        {1, kWrong, kWrong, false, std::nullopt},
        {2, kWrong, kWrong, false, std::nullopt},
        {3, kWrong, kWrong, false, std::nullopt},
        {5, kWrong, kWrong, false, std::nullopt},
        {60, "Too many failed attempts, locked out for one minute", kWrong, false, "pin_attempt_1m"},
        {300, "Too many failed attempts, locked out for five minutes", kWrong, false, "pin_attempt_5m"},
        {900, "Too many failed attempts, locked out for fifteen minutes", kWrong, false, "pin_attempt_15m"},
        {3600, "Too many failed attempts, locked out for one hour", kWrong, false, "pin_attempt_1h"},
        {86400, "Too many failed attempts, please reinstall the app", kWrong, true, "pin_attempt_final"},
    };
    return states;
}

const PinLockout::WrongAttempState& PinLockout::stateForCount(int64_t count) {
    const auto& states = wrongAttemptStates();
    // A negative count gets the final row too, so callers rule out -1 before asking.
    if (count < 0 || count >= static_cast<int64_t>(states.size())) return states.back();
    return states[static_cast<std::size_t>(count)];
}

PinLockout::PinLockout(platform::Clock& clock, platform::UserDefaults& suite,
                       std::function<void(const std::string&)> trackEvent)
    : clock_(clock), suite_(suite), trackEvent_(std::move(trackEvent)) {
    auto stored = suite_.objectForKey(kWrongAttemptsKey);
    wrongAttempts_ = stored && stored->asInteger() ? *stored->asInteger() : -1;
    if (wrongAttempts_ < -1) wrongAttempts_ = -1;
    if (wrongAttempts_ == -1) return;
    const auto& state = stateForCount(wrongAttempts_);
    final_ = state.isFinal;
    // The upper bound is raised to 0.5 for the row with no lock time, as std::clamp needs low <=
    // high. With count 5, a stored 40 gives 40 s, 500 gives 60 s and 0 gives half a second.
    const double left = std::clamp(suite_.doubleForKey(kRemainingKey), 0.5, state.lockTimeout < 0.5 ? 0.5 : state.lockTimeout);
    lockEnd_ = clock_.now() + secondsOf(left);
}

std::optional<PinLockout::WrongAttempState> PinLockout::registerWrongAttempt(bool increment) {
    if (increment) {
        wrongAttempts_ = wrongAttempts_ + 1;
    } else if (wrongAttempts_ == -1) {
        return std::nullopt;
    }
    const auto& state = stateForCount(wrongAttempts_);
    if (state.trackEvent && trackEvent_) trackEvent_(*state.trackEvent);
    final_ = state.isFinal;
    lockEnd_ = clock_.now() + secondsOf(state.lockTimeout);
    store();
    return state;
}

void PinLockout::unlockSucceeded() {
    wrongAttempts_ = -1;
    lockEnd_.reset();
    final_ = false;
    suite_.removeObjectForKey(kRemainingKey);
    store();
}

// The final row's 86400 s may run out, but final_ keeps the lock, and the constructor sets it
// again from the stored count.
bool PinLockout::isLocked() const { return final_ || remaining() > platform::Clock::Duration::zero(); }

platform::Clock::Duration PinLockout::remaining() const {
    if (!lockEnd_) return platform::Clock::Duration::zero();
    return std::max(*lockEnd_ - clock_.now(), platform::Clock::Duration::zero());
}

void PinLockout::saveLockFireDate() {
    // The stored seconds do not run down by themselves: without this call a restart resumes from
    // the value of the last store().
    suite_.setDouble(std::chrono::duration<double>(remaining()).count(), kRemainingKey);
    suite_.synchronize();
}

void PinLockout::store() {
    suite_.setInteger(wrongAttempts_, kWrongAttemptsKey);
    suite_.setDouble(std::chrono::duration<double>(remaining()).count(), kRemainingKey);
    suite_.synchronize();
}

}  // namespace qv
