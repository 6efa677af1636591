#pragma once

#include <cstdint>
#include <queue>
#include <vector>

#include "platform/Clock.h"

namespace qv::platform {

class RunLoop;

// A clock that moves only when told to. Tests advance it; timers fire in order of their due
// time (then of scheduling) on the calling thread, each one seeing `now()` equal to its due
// time. Given a run loop, it also runs the loop's ready tasks before and after every timer, so
// work posted to the main queue happens "at" the virtual moment it was posted.
class VirtualClock : public Clock {
public:
    // The calendar time at virtual time zero: 2026-01-01 00:00:00 UTC unless given.
    static WallTime defaultStart();

    explicit VirtualClock(RunLoop* loop = nullptr, WallTime wallStart = defaultStart());

    TimePoint now() const override { return now_; }
    WallTime wallNow() const override;
    TimerHandle scheduleAt(TimePoint due, Task task) override;

    void advanceBy(Duration delta);
    void advanceTo(TimePoint target);
    // Runs posted tasks and timers that are due now, without moving time.
    void runUntilIdle() { advanceTo(now_); }
    // Number of live timers still waiting.
    std::size_t pendingTimers() const;

private:
    struct Entry {
        TimePoint due;
        uint64_t sequence;
        std::shared_ptr<detail::TimerState> state;
        bool operator>(const Entry& other) const {
            return due != other.due ? due > other.due : sequence > other.sequence;
        }
    };

    void drainLoop();

    RunLoop* loop_;
    WallTime wallStart_;
    TimePoint now_{};
    uint64_t sequence_ = 0;
    std::priority_queue<Entry, std::vector<Entry>, std::greater<>> timers_;
};

}  // namespace qv::platform
