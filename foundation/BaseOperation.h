#pragma once

#include <atomic>
#include <functional>

#include "platform/Operation.h"
#include "platform/Queue.h"

namespace qv {

// The base of the app's asynchronous steps: it keeps its own ready, executing and finished
// states and ends only when the subclass calls `finish` (from any thread), exactly once: a
// second finish, or one before `start`, changes nothing. `start` and `finish` announce each
// state change ("isReady", "isExecuting", "isFinished") before and after it. Finished is final.
// The completion handler runs on the main queue after the finish. One marked cancelled before
// it starts finishes at its start without executing (its completion handler still runs).
class BaseOperation : public platform::Operation {
public:
    explicit BaseOperation(platform::Queue& mainQueue) : mainQueue_(mainQueue) {}

    bool isReady() const override { return ready_.load(); }
    bool isExecuting() const override { return executing_.load(); }
    bool isFinished() const override { return finished_.load(); }

    void start() override;
    virtual void finish();
    // Finishes an executing operation; leaves a waiting one ready, to run in its turn.
    void cancel() override { finish(); }

    void setCompletionHandler(std::function<void()> handler) { completionHandler_ = std::move(handler); }

protected:
    platform::Queue& mainQueue() const { return mainQueue_; }

private:
    void finished();

    platform::Queue& mainQueue_;
    std::function<void()> completionHandler_;
    std::atomic<bool> ready_{true};
    std::atomic<bool> executing_{false};
    std::atomic<bool> finished_{false};
    // Claimed by the one call that starts, and the one that finishes.
    std::atomic<bool> started_{false};
    std::atomic<bool> finishing_{false};
};

}  // namespace qv
