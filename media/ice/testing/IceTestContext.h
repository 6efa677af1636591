#pragma once

#include <memory>

#include "media/ice/NetworkThreadContext.h"
#include "media/ice/SocketAddress.h"
#include "platform/testing/TestRuntime.h"

namespace qv::testing {

// The test's own loop on virtual time as a call's networking thread: sockets are served and
// timers fire while the test advances the clock.
struct IceTestContext {
    platform::testing::TestRuntime rt;
    std::shared_ptr<platform::Queue> queue{&rt.loop, [](platform::Queue*) {}};
    NetworkThreadContext context{rt.loop, rt.clock, queue};

    // Runs what the loop has ready, received datagrams included, without moving time.
    void settle() { rt.runUntilIdle(); }
};

inline LocalAddress loopbackInterface(const char* name = "lo") {
    return LocalAddress(*SocketAddress::addressWithIp("127.0.0.1", 0), name);
}

}  // namespace qv::testing
