/*
 * Passes control back and forth between a queue and its operations so that one runs at a time. The
 * queue starts an operation with a callback, and `finish` calls it to free the running slot and
 * schedule the next start. Starts are posted to the main queue, so adding an operation doesn't run
 * its work inside the caller. The callbacks hold `alive_` weakly and do nothing once the queue is
 * gone.
 */
#include "session/SessionOperationQueue.h"

namespace qv {

void SessionOperation::start(std::function<void()> finished) {
    // Set before `execute`, which may call `finish` itself; set afterwards, it would turn a
    // finished operation back to executing.
    state_ = State::executing;
    finished_ = std::move(finished);
    execute();
}

void SessionOperation::finish() {
    if (state_ == State::finished) return;
    auto keepAlive = weak_from_this().lock();  // the queue may hold the last other reference
    state_ = State::finished;
    if (auto finished = std::move(finished_)) finished();
}

SessionOperationQueue::~SessionOperationQueue() { alive_.reset(); }

void SessionOperationQueue::addOperation(std::shared_ptr<SessionOperation> operation) {
    if (!operation || operation->state() != SessionOperation::State::ready) return;
    waiting_.push_back(std::move(operation));
    startNextSoon();
}

void SessionOperationQueue::startNextSoon() {
    if (running_ || startScheduled_ || waiting_.empty()) return;
    startScheduled_ = true;
    mainQueue_.async([this, alive = std::weak_ptr<bool>(alive_)] {
        if (!alive.lock()) return;
        startScheduled_ = false;
        startNext();
    });
}

void SessionOperationQueue::startNext() {
    if (running_ || waiting_.empty()) return;
    running_ = std::move(waiting_.front());
    waiting_.pop_front();
    // Weak because the operation stores this callback: a strong pointer would make it own itself.
    std::weak_ptr<SessionOperation> started = running_;
    running_->start([this, alive = std::weak_ptr<bool>(alive_), started] {
        if (!alive.lock()) return;
        if (running_ && running_ == started.lock()) running_.reset();
        startNextSoon();
    });
}

}  // namespace qv
