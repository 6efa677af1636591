#include "foundation/MainQueueBaseOperation.h"

#include "foundation/MainOperationQueue.h"

namespace qv {

void MainQueueBaseOperation::start() {
    const bool wasExecuting = isExecuting() || isFinished();
    BaseOperation::start();
    if (wasExecuting || !isExecuting()) return;
    // The queue holds the operation until `execute` has run.
    mainQueue().async([self = std::static_pointer_cast<MainQueueBaseOperation>(shared_from_this())] { self->execute(); });
}

void MainQueueBaseOperation::enqueue() { mainOperationQueue().addOperation(shared_from_this()); }

}  // namespace qv
