#pragma once

#include "platform/NotificationCenter.h"
#include "platform/Random.h"
#include "platform/RunLoop.h"
#include "platform/Runtime.h"
#include "platform/VirtualClock.h"

namespace qv::platform::testing {

// An isolated runtime on virtual time for one test: its own main loop, clock, notification
// centre and a seeded random source. Advancing the clock runs due timers and posted tasks.
struct TestRuntime {
    RunLoop loop;
    VirtualClock clock{&loop};
    NotificationCenter center{loop};
    SeededRandom random{20261214};
    Runtime runtime{loop, clock, center, random};

    void advanceBy(Clock::Duration delta) { clock.advanceBy(delta); }
    void runUntilIdle() { clock.runUntilIdle(); }
};

}  // namespace qv::platform::testing
