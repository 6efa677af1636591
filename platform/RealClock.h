#pragma once

#include "platform/Clock.h"
#include "platform/RunLoop.h"

namespace qv::platform {

// The clock of a running app: steady and system time, timers as Asio timers on the main loop.
class RealClock : public Clock {
public:
    explicit RealClock(RunLoop& loop) : loop_(loop) {}

    TimePoint now() const override { return std::chrono::steady_clock::now(); }
    WallTime wallNow() const override { return std::chrono::system_clock::now(); }
    TimerHandle scheduleAt(TimePoint due, Task task) override;

protected:
    // The loop's timers share one kernel timer, which the loop moves to the next due timer after
    // each firing: with the next period already scheduled, a repeating timer costs that one move
    // per period and no second one for scheduling its next period.
    int periodsScheduledAhead() const override { return 2; }

private:
    RunLoop& loop_;
};

}  // namespace qv::platform
