#pragma once

#include <memory>

#include "platform/Queue.h"

namespace qv {

// Hands a block to a particular queue (a call's network queue, the main queue). Any thread.
//
// Called on `queue` itself, the block runs at once, before the call returns. Otherwise, while
// the queue is alive the block is given to it without waiting; once the queue is gone (its
// owner released it) the block is dropped. The queue is held only for the hand-off.
void invokeBlock(const std::weak_ptr<platform::Queue>& queue, platform::Task block);

// Runs `block` on the calling thread: what a handed-off block runs as on its queue.
void invokeWithBlock(const platform::Task& block);

}  // namespace qv
