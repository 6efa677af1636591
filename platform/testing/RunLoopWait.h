#pragma once

#include <algorithm>
#include <chrono>
#include <functional>

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>

#include "platform/RunLoop.h"

namespace qv::platform::testing {

// Runs the main loop on the test's thread until `done` is true or `limit` of real time has
// passed; gives whether `done` became true. For tests whose work comes from real loopback I/O
// (a worker thread posting back, a socket on the loop): the wait blocks on the loop, it does not sleep.
// `done` is also asked every 50 ms, for what changes on another thread without waking the loop.
inline bool runLoopUntil(RunLoop& loop, const std::function<bool()>& done,
                         std::chrono::milliseconds limit = std::chrono::seconds(10)) {
    auto& context = loop.context();
    auto guard = boost::asio::make_work_guard(context);
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        const auto now = std::chrono::steady_clock::now();
        if (now >= deadline) return false;
        if (context.stopped()) context.restart();
        context.run_one_until(std::min(deadline, now + std::chrono::milliseconds(50)));
    }
    return true;
}

}  // namespace qv::platform::testing
