#pragma once

#include "platform/Clock.h"
#include "platform/NotificationCenter.h"
#include "platform/Random.h"
#include "platform/RunLoop.h"

namespace qv::platform {

// The core services every object of the app is built from: the main queue, the clock, the
// default notification centre and the random source. The app has one, `shared()`, on real
// time; a test builds its own on a virtual clock (platform/testing/TestRuntime.h), so tests
// never share state.
struct Runtime {
    RunLoop& mainQueue;
    Clock& clock;
    NotificationCenter& notificationCenter;
    Random& random;

    // The process's runtime on real time, created on first use.
    static Runtime& shared();
};

}  // namespace qv::platform
