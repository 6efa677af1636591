#pragma once

#include <atomic>
#include <memory>

#include <boost/asio/io_context.hpp>

#include "platform/Clock.h"
#include "platform/Queue.h"
#include "platform/testing/RunLoopWait.h"
#include "platform/testing/TestRuntime.h"

namespace qv::testing {

// Lets the test's main loop and "audiomanager.queue" (a real serial queue) run until both are
// idle, since work on one may queue work on the other; then moves virtual time by `time` and
// settles again. The wait for the queue runs the main loop, so queued work that waits for the
// main thread goes on.
inline void settle(platform::testing::TestRuntime& rt, platform::Queue& queue, platform::Clock::Duration time = {}) {
    for (int round = 0; round < 4; ++round) {
        rt.runUntilIdle();
        auto done = std::make_shared<std::atomic<bool>>(false);
        queue.async([done, &rt] {
            *done = true;
            rt.loop.async([] {});  // wakes the loop's wait
        });
        platform::testing::runLoopUntil(rt.loop, [done] { return done->load(); });
    }
    rt.runUntilIdle();
    if (time != platform::Clock::Duration{}) {
        rt.advanceBy(time);
        settle(rt, queue);
    }
}

}  // namespace qv::testing
