#pragma once

#include <memory>

#include "platform/Clock.h"
#include "platform/Queue.h"
#include "platform/RunLoop.h"

namespace qv {

// The thread a call's NAT traversal runs on, as its objects see it: the run loop that serves
// their sockets and runs posted work, the clock whose timers fire on that loop, and the same
// loop as a queue that other threads hand work to (held weakly: a hand-off to a thread that
// has ended is dropped). The call's "call.networking" thread in the app; a test's own loop on
// virtual time in tests.
struct NetworkThreadContext {
    platform::RunLoop& loop;
    platform::Clock& clock;
    std::weak_ptr<platform::Queue> queue;
};

}  // namespace qv
