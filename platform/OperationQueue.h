#pragma once

#include <cstddef>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "platform/Operation.h"
#include "platform/Queue.h"

namespace qv::platform {

// Runs operations one at a time, in the order they were added: the first ready one is started
// (on `queue`) once the one before has finished. An operation that is not ready waits, and
// lets later ready ones go first; one that finished before its turn is dropped. The queue holds
// each operation until it has finished. `addOperation` and `cancelAllOperations` may be called
// from any thread.
class OperationQueue : public std::enable_shared_from_this<OperationQueue> {
public:
    struct ConstructionKey {
        explicit ConstructionKey() = default;
    };
    static std::shared_ptr<OperationQueue> make(Queue& queue, std::string name);
    OperationQueue(ConstructionKey, Queue& queue, std::string name);
    OperationQueue(const OperationQueue&) = delete;
    OperationQueue& operator=(const OperationQueue&) = delete;

    void addOperation(std::shared_ptr<Operation> operation);
    // Marks every operation in the queue cancelled: the waiting ones are started at once (so
    // they finish without running, without waiting for their turn), and the running one is asked
    // to `cancel` and ends when it says so. Operations added afterwards run as usual. An owner
    // going away calls this so that no queued work reaches it afterwards.
    void cancelAllOperations();
    // Operations waiting or executing.
    std::size_t operationCount() const;
    const std::string& name() const { return name_; }

private:
    void schedulePump();
    void pump();

    Queue& queue_;
    std::string name_;
    mutable std::mutex mutex_;
    std::deque<std::shared_ptr<Operation>> waiting_;
    std::shared_ptr<Operation> current_;
    std::map<const Operation*, OperationStateToken> observations_;
};

}  // namespace qv::platform
