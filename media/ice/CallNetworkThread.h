#pragma once

#include <memory>
#include <string>
#include <thread>

#include "media/ice/NetworkThreadContext.h"
#include "platform/RealClock.h"
#include "platform/RunLoop.h"

namespace qv {

// A call's networking thread ("call.networking"): a run loop of its own on real time, serving
// the call's sockets and timers. Created and stopped by the call's owner; `stop` ends the loop
// behind the work already handed to it and waits for the thread (from the thread itself it
// does not wait: the thread finishes that work on its own, keeping its loop and clock). Objects
// that live on the thread must be released on it before `stop`, e.g. with `loop().async(...)`
// followed by `stop`: that work runs before the loop ends.
class CallNetworkThread {
public:
    static constexpr const char* kDefaultName = "call.networking";

    explicit CallNetworkThread(std::string name = kDefaultName);
    ~CallNetworkThread();
    CallNetworkThread(const CallNetworkThread&) = delete;
    CallNetworkThread& operator=(const CallNetworkThread&) = delete;

    NetworkThreadContext context() { return {*loop_, *clock_, loop_}; }
    platform::RunLoop& loop() { return *loop_; }
    platform::Clock& clock() { return *clock_; }
    std::shared_ptr<platform::Queue> queue() const { return loop_; }

    // Runs `task` on the thread and waits for it (at once when already there).
    void sync(const platform::Task& task) { loop_->sync(task); }
    void stop();

    // The call networking threads of this process whose loop has not ended yet, those stopped from
    // themselves (still finishing what they were handed) included: whoever owns the runtime
    // their work reaches waits for them before it lets it go.
    static int running();

private:
    // Shared with the thread, which may outlive this object after a stop from the thread itself.
    std::shared_ptr<platform::RunLoop> loop_;
    std::shared_ptr<platform::RealClock> clock_;
    std::thread thread_;
};

}  // namespace qv
