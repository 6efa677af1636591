/*
 * Builds a blocking call on top of `async`, with a flag and a condition variable on the caller's
 * stack.
 */
#include "platform/Queue.h"

#include <condition_variable>
#include <mutex>

namespace qv::platform {

void Queue::sync(const Task& task) {
    if (isCurrent()) {
        task();
        return;
    }
    std::mutex mutex;
    std::condition_variable finished;
    bool done = false;
    async([&] {
        task();
        std::lock_guard lock(mutex);
        done = true;
        // Notified under the lock, so the waiter cannot return and destroy these locals during the
        // call.
        finished.notify_one();
    });
    std::unique_lock lock(mutex);
    finished.wait(lock, [&] { return done; });
}

}  // namespace qv::platform
