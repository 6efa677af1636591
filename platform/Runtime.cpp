/*
 * Builds the process's one runtime; the loop is declared first because the clock and the
 * notification centre are constructed with it.
 */
#include "platform/Runtime.h"

#include "platform/RealClock.h"

namespace qv::platform {

namespace {
struct ProcessRuntime {
    RunLoop loop;
    RealClock clock{loop};
    NotificationCenter center{loop};
    SeededRandom random;
    Runtime runtime{loop, clock, center, random};
};
}  // namespace

Runtime& Runtime::shared() {
    static ProcessRuntime process;
    return process.runtime;
}

}  // namespace qv::platform
