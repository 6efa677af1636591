#pragma once

#include <atomic>
#include <cstddef>
#include <memory>
#include <thread>

#include "platform/Queue.h"

namespace boost::asio {
class io_context;
}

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

    // The loop's I/O context, for sockets and timers that live on the main queue.
    boost::asio::io_context& context() { return *context_; }

private:
    std::unique_ptr<boost::asio::io_context> context_;
    std::atomic<std::thread::id> thread_;
};

}  // namespace qv::platform
