#include "platform/RealClock.h"

#include <boost/asio/steady_timer.hpp>

namespace qv::platform {

TimerHandle RealClock::scheduleAt(TimePoint due, Task task) {
    auto state = std::make_shared<detail::TimerState>();
    state->task = std::move(task);
    auto timer = std::make_shared<boost::asio::steady_timer>(loop_.context(), due);
    state->cancelHook = [weak = std::weak_ptr(timer)] {
        if (auto timer = weak.lock()) timer->cancel();
    };
    // The pending wait owns the state and the timer; a handle only observes them.
    timer->async_wait([state, timer](const boost::system::error_code& error) {
        if (error || !state->active) return;
        if (auto task = state->take()) task();
    });
    return TimerHandle(state);
}

}  // namespace qv::platform
