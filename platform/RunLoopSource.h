#pragma once

#include <memory>

#include "platform/Queue.h"

namespace qv::platform {

class RunLoop;

// A wake-up for a run loop that a real-time thread may signal: `signal` writes to an event
// counter (no lock, no allocation, never blocks) and the loop then runs `perform` once for all
// signals given since it last ran. Created, invalidated and destroyed on the loop's thread (or
// before the loop runs); `signal` from any thread.
class RunLoopSource {
public:
    // Keeps the loop alive as long as the source's own state lives (its I/O object belongs to
    // the loop).
    RunLoopSource(std::shared_ptr<RunLoop> loop, Task perform);
    ~RunLoopSource();
    RunLoopSource(const RunLoopSource&) = delete;
    RunLoopSource& operator=(const RunLoopSource&) = delete;

    void signal();
    // Stops performing; later signals do nothing.
    void invalidate();
    bool isValid() const;

private:
    struct State;
    std::shared_ptr<State> state_;
};

}  // namespace qv::platform
