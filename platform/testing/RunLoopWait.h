#pragma once

#include <algorithm>
#include <chrono>
#include <functional>

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>

#include "platform/RunLoop.h"

namespace qv::platform::testing {

// How long a test waits for work that comes over real loopback I/O before it fails. Usually such
// work takes well under a second, but the test command runs a sanitizer build with a test on
// every core at once, and a sign-in over TLS then has been seen to take over 10 s. The limit
// only bounds a failing test: a wait ends as soon as what it waits for has happened.
inline constexpr std::chrono::seconds kLoopbackWaitLimit{30};

// Runs the main loop on the test's thread until `done` is true or `limit` of real time has
// passed; gives whether `done` became true. For tests whose work comes from real loopback I/O
// (a worker thread posting back, a socket on the loop): the wait blocks on the loop, it does not sleep.
// `done` is also asked every 50 ms, for what changes on another thread without waking the loop.
inline bool runLoopUntil(RunLoop& loop, const std::function<bool()>& done,
                         std::chrono::milliseconds limit = kLoopbackWaitLimit) {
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
