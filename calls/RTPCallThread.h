#pragma once

#include <atomic>
#include <memory>
#include <string>

#include "media/ice/CallNetworkThread.h"
#include "media/ice/NetworkThreadContext.h"
#include "platform/Queue.h"

namespace qv {

// The thread a call's networking runs on, as the call sees it: its loop, clock and queue for
// the ICE agent and the voice engine, and `invokeBlock` for handing work to it (run at once on
// the thread, queued without waiting from elsewhere, dropped once the thread has stopped).
// Any thread may invoke; `stop` ends the thread without waiting when called on it.
class RTPCallThread {
public:
    virtual ~RTPCallThread() = default;
    virtual NetworkThreadContext context() = 0;
    // The loop as the voice engine takes it.
    virtual std::shared_ptr<platform::RunLoop> runLoop() = 0;
    bool isExecuting() const { return executing_.load(std::memory_order_acquire); }
    void invokeBlock(platform::Task task) {
        if (!isExecuting()) return;
        auto loop = runLoop();
        if (!loop) return;
        if (loop->isCurrent()) {
            task();
        } else {
            loop->async(std::move(task));
        }
    }
    // Ends the thread: later work is dropped.
    virtual void stop() = 0;

protected:
    std::atomic<bool> executing_{true};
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
        executing_.store(false, std::memory_order_release);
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
    void stop() override { executing_.store(false, std::memory_order_release); }

private:
    std::shared_ptr<platform::RunLoop> loop_;
    platform::Clock& clock_;
};

}  // namespace qv
