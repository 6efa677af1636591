/*
 * Checks that a second configure call keeps the first identifier, and that a full event queue
 * drops its oldest entries.
 */
#include "platform/AnalyticsSdk.h"

#include <gtest/gtest.h>

#include <string>

namespace qv::platform {
namespace {

TEST(AnalyticsSdk, ConfiguringOnceMakesOneInstanceId) {
    AnalyticsSdk sdk;
    EXPECT_FALSE(sdk.appInstanceID());
    sdk.configure();
    const auto id = sdk.appInstanceID();
    ASSERT_TRUE(id);
    EXPECT_EQ(id->find_first_not_of("0123456789abcdef"), std::string::npos);
    sdk.configure();
    EXPECT_EQ(sdk.appInstanceID(), id);
}

TEST(AnalyticsSdk, KeepsTheLatestEvents) {
    AnalyticsSdk sdk;
    // Logs 1002 events, named 0 to 1001; the last two push out 0 and 1, so 2 is the oldest left.
    for (std::size_t i = 0; i < AnalyticsSdk::kMaxEvents + 2; ++i) sdk.logEvent(std::to_string(i), std::nullopt);
    const auto events = sdk.events();
    ASSERT_EQ(events.size(), AnalyticsSdk::kMaxEvents);
    EXPECT_EQ(events.front().name, "2");
    EXPECT_EQ(events.back().name, std::to_string(AnalyticsSdk::kMaxEvents + 1));
}

}  // namespace
}  // namespace qv::platform
