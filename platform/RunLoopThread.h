#pragma once

#include <memory>
#include <string>
#include <thread>

#include "platform/RunLoop.h"

namespace qv::platform {

// A named thread that runs a run loop of its own until the object goes away: what a call's
// "call.networking" thread is. Tasks, sockets and run loop sources are given to `loop()`.
// Create and destroy it from another thread; destroying it stops the loop, drops the tasks not
// yet run and joins the thread.
class RunLoopThread {
public:
    explicit RunLoopThread(std::string name);
    ~RunLoopThread();
    RunLoopThread(const RunLoopThread&) = delete;
    RunLoopThread& operator=(const RunLoopThread&) = delete;

    // Held weakly by those who hand work to the thread: once the thread is gone they drop it.
    const std::shared_ptr<RunLoop>& loop() const { return loop_; }
    const std::string& name() const { return name_; }

private:
    std::string name_;
    std::shared_ptr<RunLoop> loop_;
    std::thread thread_;
};

}  // namespace qv::platform
