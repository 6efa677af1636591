/*
 * Routes a block to a weakly held queue, locking it once so that the current-queue test and the
 * hand-off see one live object.
 */
#include "foundation/ThreadHelpers.h"

namespace qv {

void invokeBlock(const std::weak_ptr<platform::Queue>& queue, platform::Task block) {
    const auto target = queue.lock();
    if (!target || !block) return;
    if (target->isCurrent()) {
        invokeWithBlock(block);
        return;
    }
    target->async([block = std::move(block)] { invokeWithBlock(block); });
}

void invokeWithBlock(const platform::Task& block) {
    if (block) block();
}

}  // namespace qv
