#include "foundation/MainQueueBaseOperation.h"

#include "foundation/MainOperationQueue.h"

namespace qv {

void MainQueueBaseOperation::start() {
    const bool wasExecuting = isExecuting() || isFinished();
    BaseOperation::start();
    if (wasExecuting || !isExecuting()) return;
    // The queue holds the operation until `execute` has run. One cancelled meanwhile (its owner
    // going away) has nothing left to do.
    mainQueue().async([self = std::static_pointer_cast<MainQueueBaseOperation>(shared_from_this())] {
        if (!self->isCancelled()) self->execute();
    });
}

void MainQueueBaseOperation::enqueue() { mainOperationQueue().addOperation(shared_from_this()); }

}  // namespace qv
