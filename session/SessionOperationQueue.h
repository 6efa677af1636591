#pragma once

#include <cstddef>
#include <deque>
#include <functional>
#include <memory>

#include "platform/Queue.h"

namespace qv {

// A step of work that runs on the main queue once its queue starts it and ends with an explicit
// `finish`: the session's member queries, for one. States go ready, executing, finished.
// Main queue only.
class SessionOperation : public std::enable_shared_from_this<SessionOperation> {
public:
    enum class State { ready = 0, executing = 1, finished = 2 };

    virtual ~SessionOperation() = default;

    State state() const { return state_; }
    // Ends the operation; only the first call counts. The queue then starts the next one.
    void finish();

protected:
    // The work, called once when the queue starts the operation.
    virtual void execute() = 0;

private:
    friend class SessionOperationQueue;
    void start(std::function<void()> finished);

    State state_ = State::ready;
    std::function<void()> finished_;
};

// Runs its operations one at a time, in the order they were added, each on the main queue; the
// next starts (on a later turn of the queue) once the running one has finished. Holds each
// operation until it finishes. Main queue only.
class SessionOperationQueue {
public:
    explicit SessionOperationQueue(platform::Queue& mainQueue) : mainQueue_(mainQueue) {}
    ~SessionOperationQueue();
    SessionOperationQueue(const SessionOperationQueue&) = delete;
    SessionOperationQueue& operator=(const SessionOperationQueue&) = delete;

    void addOperation(std::shared_ptr<SessionOperation> operation);
    // Waiting and running operations.
    std::size_t operationCount() const { return waiting_.size() + (running_ ? 1 : 0); }
    const std::shared_ptr<SessionOperation>& running() const { return running_; }

private:
    void startNextSoon();
    void startNext();

    platform::Queue& mainQueue_;
    std::deque<std::shared_ptr<SessionOperation>> waiting_;
    std::shared_ptr<SessionOperation> running_;
    bool startScheduled_ = false;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace qv
