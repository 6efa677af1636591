#include "platform/OperationQueue.h"

#include <vector>

namespace qv::platform {

std::shared_ptr<OperationQueue> OperationQueue::make(Queue& queue, std::string name) {
    return std::make_shared<OperationQueue>(ConstructionKey{}, queue, std::move(name));
}

OperationQueue::OperationQueue(ConstructionKey, Queue& queue, std::string name) : queue_(queue), name_(std::move(name)) {}

void OperationQueue::addOperation(std::shared_ptr<Operation> operation) {
    if (!operation) return;
    // A change of readiness, a cancel or an end lets the next operation go; the queue looks on
    // its own queue.
    auto token = operation->addStateObserver([weak = weak_from_this()](std::string_view key, Operation::Phase phase) {
        if (phase != Operation::Phase::DidChange ||
            (key != Operation::kIsFinished && key != Operation::kIsReady && key != Operation::kIsCancelled)) {
            return;
        }
        if (auto queue = weak.lock()) queue->schedulePump();
    });
    {
        std::lock_guard lock(mutex_);
        observations_[operation.get()] = std::move(token);
        waiting_.push_back(std::move(operation));
    }
    schedulePump();
}

std::size_t OperationQueue::operationCount() const {
    std::lock_guard lock(mutex_);
    return waiting_.size() + (current_ ? 1 : 0);
}

void OperationQueue::cancelAllOperations() {
    std::vector<std::shared_ptr<Operation>> waiting;
    std::shared_ptr<Operation> running;
    {
        std::lock_guard lock(mutex_);
        waiting.assign(waiting_.begin(), waiting_.end());
        running = current_;
    }
    for (const auto& operation : waiting) {
        if (!operation->isFinished()) operation->markCancelled();
    }
    // One that has just finished is not running any more, though the queue has not looked yet.
    if (running && !running->isFinished()) {
        running->markCancelled();
        running->cancel();
    }
    schedulePump();
}

void OperationQueue::schedulePump() {
    queue_.async([weak = weak_from_this()] {
        if (auto queue = weak.lock()) queue->pump();
    });
}

void OperationQueue::pump() {
    std::shared_ptr<Operation> next;
    // Cancelled ones run nothing: they need not wait for their turn to finish.
    std::vector<std::shared_ptr<Operation>> cancelled;
    {
        std::lock_guard lock(mutex_);
        for (auto it = waiting_.begin(); it != waiting_.end();) {
            if (!(*it)->isCancelled()) {
                ++it;
                continue;
            }
            observations_.erase(it->get());
            if (!(*it)->isFinished()) cancelled.push_back(*it);
            it = waiting_.erase(it);
        }
    }
    for (const auto& operation : cancelled) operation->start();
    {
        std::lock_guard lock(mutex_);
        if (current_) {
            if (!current_->isFinished()) return;
            observations_.erase(current_.get());
            current_.reset();
        }
        for (auto it = waiting_.begin(); it != waiting_.end();) {
            if ((*it)->isFinished()) {
                observations_.erase(it->get());
                it = waiting_.erase(it);
                continue;
            }
            if ((*it)->isReady()) {
                next = *it;
                waiting_.erase(it);
                break;
            }
            ++it;
        }
        if (!next) return;
        current_ = next;
    }
    next->start();
    // An operation that ended inside `start` has told the queue already; nothing waits on it.
}

}  // namespace qv::platform
