#pragma once

#include <chrono>
#include <functional>
#include <memory>

namespace qv::platform {

using Task = std::function<void()>;

namespace detail {
struct TimerState;
}

// A pending timer. Destroying the handle (or calling `cancel`) drops the task and its captures;
// `detach` lets the timer run without anyone holding it. Main loop only.
class TimerHandle {
public:
    TimerHandle() = default;
    explicit TimerHandle(std::shared_ptr<detail::TimerState> state) : state_(std::move(state)) {}
    TimerHandle(TimerHandle&& other) noexcept = default;
    TimerHandle& operator=(TimerHandle&& other) noexcept;
    TimerHandle(const TimerHandle&) = delete;
    TimerHandle& operator=(const TimerHandle&) = delete;
    ~TimerHandle() { cancel(); }

    void cancel();
    void detach() { state_.reset(); }
    // True until the timer has fired (one-shot) or was cancelled.
    bool isActive() const;

private:
    std::shared_ptr<detail::TimerState> state_;
};

// The source of all time of the app: "now" on a monotonic and on a calendar scale, and timers.
// Timers fire on the main loop; schedule them from the main loop. `RealClock` runs on the
// wall clock, `VirtualClock` only moves when a test advances it.
class Clock {
public:
    using Duration = std::chrono::steady_clock::duration;
    using TimePoint = std::chrono::steady_clock::time_point;
    using WallTime = std::chrono::system_clock::time_point;
    using TimerHandle = platform::TimerHandle;

    virtual ~Clock() = default;

    virtual TimePoint now() const = 0;
    virtual WallTime wallNow() const = 0;

    // Runs `task` once at `due` (at once, on the next turn of the loop, when `due` has passed).
    [[nodiscard]] virtual TimerHandle scheduleAt(TimePoint due, Task task) = 0;

    [[nodiscard]] TimerHandle schedule(Duration delay, Task task) { return scheduleAt(now() + delay, std::move(task)); }
    // Runs `task` every `interval`, the first time one interval from now, without drift. A
    // repeating timer lives as long as its handle (detaching it stops it).
    [[nodiscard]] TimerHandle scheduleRepeating(Duration interval, Task task);
    // "Run after a delay": a one-shot timer nobody holds.
    void runAfter(Duration delay, Task task) { schedule(delay, std::move(task)).detach(); }

protected:
    // How many periods of a repeating timer are kept scheduled at once (at least one). With
    // two, the next period is already waiting when one fires, so a clock whose timers share
    // one kernel timer moves it once per period instead of twice.
    virtual int periodsScheduledAhead() const { return 1; }
};

namespace detail {
// Shared by a handle and the clock that will fire it. `cancelHook` lets a clock release what
// it keeps for the timer (an Asio timer, the next period of a repeating one).
struct TimerState {
    Task task;
    bool active = true;
    std::function<void()> cancelHook;

    // Takes the task for running: a one-shot timer is spent once it fires.
    Task take() {
        active = false;
        cancelHook = nullptr;
        return std::move(task);
    }
};
}  // namespace detail

// Converts a count of seconds as the app's settings write them (a double) into a clock duration.
inline Clock::Duration seconds(double count) {
    return std::chrono::duration_cast<Clock::Duration>(std::chrono::duration<double>(count));
}

}  // namespace qv::platform
