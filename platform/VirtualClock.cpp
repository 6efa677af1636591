/*
 * Simulates time with a heap of timers: scheduling pushes an entry, and advancing pops the due
 * ones, setting the time to each live entry's due moment before running its task.
 */
#include "platform/VirtualClock.h"

#include <algorithm>

#include "platform/RunLoop.h"

namespace qv::platform {

Clock::WallTime VirtualClock::defaultStart() {
    using namespace std::chrono;
    return sys_days{year{2026} / January / 1};
}

VirtualClock::VirtualClock(RunLoop* loop, WallTime wallStart) : loop_(loop), wallStart_(wallStart) {}

Clock::WallTime VirtualClock::wallNow() const {
    return wallStart_ + std::chrono::duration_cast<WallTime::duration>(now_.time_since_epoch());
}

TimerHandle VirtualClock::scheduleAt(TimePoint due, Task task) {
    auto state = std::make_shared<detail::TimerState>();
    state->task = std::move(task);
    // A due time already past is raised to now, so firing it never moves time back.
    timers_.push(Entry{std::max(due, now_), sequence_++, state});
    return TimerHandle(state);
}

void VirtualClock::advanceBy(Duration delta) { advanceTo(now_ + delta); }

void VirtualClock::advanceTo(TimePoint target) {
    drainLoop();
    while (!timers_.empty() && timers_.top().due <= target) {
        // Copied and popped before the task runs, because the task may push new timers; those due
        // by target fire in this same loop.
        Entry entry = timers_.top();
        timers_.pop();
        if (!entry.state->active) continue;
        now_ = entry.due;
        if (auto task = entry.state->take()) task();
        drainLoop();
    }
    now_ = std::max(now_, target);
    drainLoop();
}

std::size_t VirtualClock::pendingTimers() const {
    // Cancelled entries stay in the heap until their time; count only live ones.
    auto copy = timers_;
    std::size_t live = 0;
    for (; !copy.empty(); copy.pop()) live += copy.top().state->active ? 1 : 0;
    return live;
}

void VirtualClock::drainLoop() {
    if (!loop_) return;
    // A task may post more work, so passes repeat until one runs nothing.
    while (loop_->runPending() > 0) {
    }
}

}  // namespace qv::platform
