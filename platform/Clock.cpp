#include "platform/Clock.h"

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
// One period of a repeating timer; the outer handle's cancel hook drops the pending period.
struct Repeater : std::enable_shared_from_this<Repeater> {
    Clock& clock;
    Clock::Duration interval;
    Clock::TimePoint due;
    Task task;
    TimerHandle period;
    std::weak_ptr<detail::TimerState> outer;

    Repeater(Clock& c, Clock::Duration i, Task t) : clock(c), interval(i), task(std::move(t)) {}

    void arm() {
        due += interval;
        std::weak_ptr<Repeater> weak = shared_from_this();
        period = clock.scheduleAt(due, [weak] {
            auto self = weak.lock();
            if (!self) return;
            auto keepTask = self->task;  // the task may cancel the timer while it runs
            self->arm();
            keepTask();
        });
    }
};
}  // namespace

TimerHandle Clock::scheduleRepeating(Duration interval, Task task) {
    if (interval <= Duration::zero()) interval = std::chrono::milliseconds(1);
    auto repeater = std::make_shared<Repeater>(*this, interval, std::move(task));
    auto state = std::make_shared<detail::TimerState>();
    // The state owns the repeater; cancelling the handle releases it and its pending period.
    state->cancelHook = [repeater] { repeater->period.cancel(); };
    repeater->outer = state;
    repeater->due = now();
    repeater->arm();
    return TimerHandle(state);
}

}  // namespace qv::platform
