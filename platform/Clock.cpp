#include "platform/Clock.h"

#include <algorithm>
#include <deque>

namespace qv::platform {

TimerHandle& TimerHandle::operator=(TimerHandle&& other) noexcept {
    if (this != &other) {
        cancel();
        state_ = std::move(other.state_);
    }
    return *this;
}

void TimerHandle::cancel() {
    if (!state_) return;
    auto state = std::move(state_);
    if (!state->active) return;
    state->active = false;
    auto task = std::move(state->task);  // released here, outside the state
    if (auto hook = std::move(state->cancelHook)) hook();
}

bool TimerHandle::isActive() const { return state_ && state_->active; }

namespace {
// The pending periods of a repeating timer; the outer handle's cancel hook drops them.
struct Repeater : std::enable_shared_from_this<Repeater> {
    Clock& clock;
    Clock::Duration interval;
    Clock::TimePoint due;  // of the last period scheduled
    Task task;
    std::deque<TimerHandle> periods;  // in due order
    std::weak_ptr<detail::TimerState> outer;

    Repeater(Clock& c, Clock::Duration i, Task t) : clock(c), interval(i), task(std::move(t)) {}

    void arm() {
        due += interval;
        std::weak_ptr<Repeater> weak = shared_from_this();
        periods.push_back(clock.scheduleAt(due, [weak] {
            auto self = weak.lock();
            if (!self) return;
            auto keepTask = self->task;  // the task may cancel the timer while it runs
            // The first pending period is the one firing; it is spent.
            if (!self->periods.empty()) self->periods.pop_front();
            self->arm();
            keepTask();
        }));
    }

    void cancel() {
        auto pending = std::move(periods);
        periods.clear();
        for (auto& period : pending) period.cancel();
    }
};
}  // namespace

TimerHandle Clock::scheduleRepeating(Duration interval, Task task) {
    if (interval <= Duration::zero()) interval = std::chrono::milliseconds(1);
    auto repeater = std::make_shared<Repeater>(*this, interval, std::move(task));
    auto state = std::make_shared<detail::TimerState>();
    // The state owns the repeater; cancelling the handle releases it and its pending periods.
    state->cancelHook = [repeater] { repeater->cancel(); };
    repeater->outer = state;
    repeater->due = now();
    for (int i = std::max(1, periodsScheduledAhead()); i > 0; --i) repeater->arm();
    return TimerHandle(state);
}

}  // namespace qv::platform
