/*
 * Wraps the shared runtime's main queue in one operation queue that every call returns.
 */
#include "foundation/MainOperationQueue.h"

#include "platform/Runtime.h"

namespace qv {

platform::OperationQueue& mainOperationQueue() {
    static const auto queue = platform::OperationQueue::make(platform::Runtime::shared().mainQueue, "mainOperationQueue");
    return *queue;
}

}  // namespace qv
