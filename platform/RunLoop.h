#pragma once

#include <atomic>
#include <cstddef>
#include <thread>

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>

#include "platform/Queue.h"

namespace qv::platform {

// The main run loop, on Boost.Asio: the main queue of the app. Screens, the session, stanza
// handlers and timers run here. The thread that constructs the loop is its thread until `run`
// is called on another one. `async` is thread-safe; everything else belongs to the loop's thread.
class RunLoop : public Queue {
public:
    RunLoop();
    ~RunLoop() override;

    void async(Task task) override;
    bool isCurrent() const override;

    // Runs tasks and I/O until `stop` (from any thread).
    void run();
    void stop();
    // Runs the tasks and I/O handlers that are ready now, without waiting; gives their number.
    std::size_t runPending();

    boost::asio::io_context& context() { return context_; }

private:
    boost::asio::io_context context_{1};
    std::atomic<std::thread::id> thread_;
};

}  // namespace qv::platform
