/*
 * Checks that signals given between two runs of the loop lead to one perform, that an invalidated
 * source stays silent, and that a signal from another thread is performed on the loop's own.
 */
#include <atomic>
#include <chrono>
#include <future>
#include <thread>

#include <gtest/gtest.h>

#include "platform/RunLoopSource.h"
#include "platform/RunLoopThread.h"
#include "platform/testing/TestRuntime.h"

namespace qv::platform {
namespace {

using namespace std::chrono_literals;

TEST(RunLoopSource, PerformsOnceForTheSignalsGivenSinceItLastRan) {
    testing::TestRuntime rt;
    int performed = 0;
    // The loop belongs to `rt`, so the shared pointer gets a deleter that does nothing.
    RunLoopSource source(std::shared_ptr<RunLoop>(&rt.loop, [](RunLoop*) {}), [&] { ++performed; });
    source.signal();
    source.signal();
    rt.runUntilIdle();
    EXPECT_EQ(performed, 1);
    source.signal();
    rt.runUntilIdle();
    EXPECT_EQ(performed, 2);
    source.invalidate();
    source.signal();
    rt.runUntilIdle();
    EXPECT_EQ(performed, 2);
    EXPECT_FALSE(source.isValid());
}

// A thread of its own signals; the source performs on the loop's thread.
TEST(RunLoopSource, WakesARunLoopThreadFromAnotherThread) {
    RunLoopThread thread("test.source");
    std::promise<std::thread::id> performedOn;
    std::atomic<bool> once = false;
    std::unique_ptr<RunLoopSource> source;
    thread.loop()->sync([&] {
        source = std::make_unique<RunLoopSource>(thread.loop(), [&] {
            // Setting a promise twice throws, so only the first perform sets it.
            if (!once.exchange(true)) performedOn.set_value(std::this_thread::get_id());
        });
    });
    std::thread signaller([&] { source->signal(); });
    signaller.join();
    auto result = performedOn.get_future();
    ASSERT_EQ(result.wait_for(5s), std::future_status::ready);
    std::thread::id loopThread;
    thread.loop()->sync([&] { loopThread = std::this_thread::get_id(); });
    EXPECT_EQ(result.get(), loopThread);
    // The source has to be destroyed on the loop's thread, so it is reset there before the test's
    // locals go out of scope on this one.
    thread.loop()->sync([&] { source.reset(); });
}

}  // namespace
}  // namespace qv::platform
