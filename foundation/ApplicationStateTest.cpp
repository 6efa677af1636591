/*
 * Sets each state on the test's thread and reads it on another, checking both flags derived from
 * it.
 */
#include "foundation/ApplicationState.h"

#include <gtest/gtest.h>

#include <thread>

namespace qv {
namespace {

TEST(ApplicationState, ReadsTheStateSetFromAnyThread) {
    ApplicationState application;
    EXPECT_TRUE(application.isActive());
    struct Case {
        AppState state;
        bool active;
        bool backgrounded;
    };
    for (Case c : {Case{AppState::background, false, true}, Case{AppState::inactive, false, false},
                   Case{AppState::active, true, false}}) {
        application.setAppState(c.state);
        // Starts as the opposite of what is expected, so a reader that wrote nothing would fail
        // the test.
        bool active = !c.active;
        bool backgrounded = !c.backgrounded;
        std::thread reader([&] {
            active = application.isActive();
            backgrounded = application.isBackgrounded();
        });
        // After the join the reader's writes are visible here, so plain bools are enough.
        reader.join();
        EXPECT_EQ(active, c.active) << static_cast<int>(c.state);
        EXPECT_EQ(backgrounded, c.backgrounded) << static_cast<int>(c.state);
        EXPECT_EQ(application.appState(), c.state);
    }
    EXPECT_EQ(static_cast<int>(AppState::background), 2);
}

}  // namespace
}  // namespace qv
