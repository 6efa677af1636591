#pragma once

#include <functional>

namespace qv::platform {

using Task = std::function<void()>;

// Somewhere to run work: the main queue or a named serial queue. Tasks run one at a time, in
// the order they were given. `async` may be called from any thread.
class Queue {
public:
    virtual ~Queue() = default;

    virtual void async(Task task) = 0;
    // True on the thread that runs this queue's tasks.
    virtual bool isCurrent() const = 0;
    // Runs `task` on the queue and waits for it; runs it at once when already on the queue.
    // Never call it for a queue that is itself waiting for the caller.
    void sync(const Task& task);
};

}  // namespace qv::platform
