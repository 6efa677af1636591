/*
 * Moves an operation through its ready, executing and finished flags, with atomic exchanges
 * deciding which call makes a move. A normal finish and a cancelled start both end in finished(),
 * which posts the completion handler.
 */
#include "foundation/BaseOperation.h"

namespace qv {

void BaseOperation::start() {
    if (started_.exchange(true)) return;
    if (isCancelled()) {
        // Nothing to run: straight to finished.
        if (finishing_.exchange(true)) return;
        return finished();
    }
    willChangeValueForKey(kIsReady);
    ready_ = false;
    didChangeValueForKey(kIsReady);
    willChangeValueForKey(kIsExecuting);
    executing_ = true;
    didChangeValueForKey(kIsExecuting);
    willChangeValueForKey(kIsFinished);
    finished_ = false;
    didChangeValueForKey(kIsFinished);
}

void BaseOperation::finish() {
    // Testing executing_ first keeps a finish made before start from claiming finishing_ and
    // blocking the real one.
    if (!executing_.load() || finishing_.exchange(true)) return;
    willChangeValueForKey(kIsExecuting);
    executing_ = false;
    didChangeValueForKey(kIsExecuting);
    finished();
}

void BaseOperation::finished() {
    willChangeValueForKey(kIsFinished);
    finished_ = true;
    didChangeValueForKey(kIsFinished);
    if (completionHandler_) {
        mainQueue_.async([handler = completionHandler_] { handler(); });
    }
}

}  // namespace qv
