#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <string>

#include "media/ice/CallNetworkThread.h"
#include "media/ice/NetworkThreadContext.h"
#include "platform/Queue.h"

namespace qv {

// The thread a call's networking runs on, as the call sees it: its loop, clock and queue for
// the ICE agent and the voice engine, and `invokeBlock` for handing work to it (run at once on
// the thread, queued without waiting from elsewhere, dropped once the thread has stopped).
// Any thread may invoke; `stop` ends the thread without waiting when called on it. Work
// invoked before `stop` still runs; work invoked after it is dropped.
class RTPCallThread {
public:
    virtual ~RTPCallThread() = default;
    virtual NetworkThreadContext context() = 0;
    // The loop as the voice engine takes it.
    virtual std::shared_ptr<platform::RunLoop> runLoop() = 0;
    bool isExecuting() const { return executing_.load(std::memory_order_acquire); }
    // True when the task ran or was queued to run; false when it was dropped.
    bool invokeBlock(platform::Task task) {
        {
            // Queued under the lock `endHandOffs` takes: nothing lands behind the loop's end.
            std::lock_guard lock(handOff_);
            if (!isExecuting()) return false;
            auto loop = runLoop();
            if (!loop) return false;
            if (!loop->isCurrent()) {
                loop->async(std::move(task));
                return true;
            }
        }
        task();
        return true;
    }
    // Ends the thread: later work is dropped.
    virtual void stop() = 0;

protected:
    void endHandOffs() {
        std::lock_guard lock(handOff_);
        executing_.store(false, std::memory_order_release);
    }

    std::atomic<bool> executing_{true};

private:
    std::mutex handOff_;
};

// The app's: a "call.networking" thread of its own on real time.
class RTPCallNetworkThread : public RTPCallThread {
public:
    RTPCallNetworkThread() : thread_(std::make_unique<CallNetworkThread>()) {}
    NetworkThreadContext context() override { return thread_->context(); }
    std::shared_ptr<platform::RunLoop> runLoop() override {
        return std::static_pointer_cast<platform::RunLoop>(thread_->queue());
    }
    void stop() override {
        endHandOffs();
        thread_->stop();
    }

private:
    std::unique_ptr<CallNetworkThread> thread_;
};

// A test's: the test's own loop and clock (virtual time), so that a call runs on one thread.
class RTPCallBorrowedThread : public RTPCallThread {
public:
    RTPCallBorrowedThread(platform::RunLoop& loop, platform::Clock& clock)
        : loop_(std::shared_ptr<platform::RunLoop>(&loop, [](platform::RunLoop*) {})), clock_(clock) {}
    NetworkThreadContext context() override { return {*loop_, clock_, loop_}; }
    std::shared_ptr<platform::RunLoop> runLoop() override { return isExecuting() ? loop_ : nullptr; }
    void stop() override { endHandOffs(); }

private:
    std::shared_ptr<platform::RunLoop> loop_;
    platform::Clock& clock_;
};

}  // namespace qv
