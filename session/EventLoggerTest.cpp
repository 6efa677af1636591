/*
 * Checks how events are split between the two destinations and how their details are reshaped for
 * each. The fixture builds a local analytics SDK and tracker and passes them in as sinks, so the
 * shared ones stay out of it. Tests then read back the SDK's recorded events and the tracker's
 * queue, and a counter shows whether the tracker was requested at all.
 */
#include "session/EventLogger.h"

#include <gtest/gtest.h>

#include "platform/HttpSession.h"
#include "platform/testing/TestRuntime.h"
#include "session/CUtilDeviceProfile.h"
#include "session/QBTracker.h"

namespace qv {
namespace {

using platform::Value;

// The batch size of 100 is far above the few events a test sends; the tests look for those events
// in the queue.
struct QuietSettings : QBTrackerSettings {
    bool eventTrackingEnabled() const override { return true; }
    int64_t eventTrackingBatchSize() const override { return 100; }
    std::string appEventTrackingURL() const override { return {}; }
    std::string vormelianId() const override { return "I"; }
    std::optional<std::string> regularPushToken() const override { return std::nullopt; }
};

class EventLoggerTest : public ::testing::Test {
protected:
    // The callback captures the fixture and counts each request, which lets a test tell "not asked
    // for" from "asked for but sent nothing".
    EventLogger::Sinks sinks() {
        return {analytics, [this] {
                    ++trackerAsked;
                    return tracker;
                }};
    }

    const QBTrackerEvent& lastTrackerEvent() {
        EXPECT_FALSE(tracker->eventQueue().empty());
        return *tracker->eventQueue().back();
    }

    // Members are built in this order: the session and profile take parts of the runtime, and the
    // tracker takes all three, so the runtime has to come first.
    platform::testing::TestRuntime rt;
    platform::HttpSession session{rt.loop};
    CUtilDeviceProfile profile{DeviceInfo{}, rt.clock};
    std::shared_ptr<QBTracker> tracker =
        QBTracker::make({rt.runtime, session, profile, std::make_shared<QuietSettings>(), [] { return false; }});
    platform::AnalyticsSdk analytics;
    int trackerAsked = 0;
};

TEST_F(EventLoggerTest, AnalyticsGetsTheLowerCasedNameAndTrackIdAsTrackUnderscoreId) {
    EventLogger::trackEvent("Reg_Finished", Value::Map{{"trackID", "exit_back"}, {"count", 3}}, EventLogger::kToAnalytics, sinks());
    const auto events = analytics.events();
    // Stops the test here on a wrong count, because the next lines index the first event.
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].name, "reg_finished");
    EXPECT_EQ(events[0].parameters, (Value::Map{{"track_id", "exit_back"}, {"count", 3}}));
    EXPECT_EQ(trackerAsked, 0);

    // Missing info has to stay missing and not turn into an empty map.
    EventLogger::trackEvent("Plain", std::nullopt, EventLogger::kToAnalytics, sinks());
    EXPECT_EQ(analytics.events().back().parameters, std::nullopt);
}

TEST_F(EventLoggerTest, TheTrackerGetsAnActionWithReleaseAndTheInfoAsText) {
    // Both bits are set, so one call feeds both destinations and the two shapes can be compared.
    EventLogger::trackEvent("Stickers",
                            Value::Map{{EventLogger::kActionNameKey, "start"}, {"count", 42}, {"trackID", "t"}},
                            EventLogger::kToTracker | EventLogger::kToAnalytics, sinks());
    const auto& event = lastTrackerEvent();
    EXPECT_EQ(event.category(), "ACT");
    EXPECT_EQ(event.pageKey(), "Stickers");  // not lower-cased on this path
    EXPECT_EQ(event.trackingCode(), "start");
    // The action name is sent twice, as the tracking code and as an ordinary parameter, and
    // "trackID" keeps its spelling here.
    EXPECT_EQ(event.parameters(), (QBTrackerEvent::Parameters{{EventLogger::kConfigurationKey, "Release"},
                                                              {EventLogger::kActionNameKey, "start"},
                                                              {"count", "42"},
                                                              {"trackID", "t"}}));
    // The analytics side saw its own copy, renamed.
    EXPECT_EQ(analytics.events().back().parameters->count("track_id"), 1u);
}

TEST_F(EventLoggerTest, TrackerActionsDefaultToResponseAndInfoOverridesRelease) {
    struct Case { std::optional<Value::Map> info; const char* action; QBTrackerEvent::Parameters parameters; };
    for (const Case& c : {
             Case{std::nullopt, "response", {{EventLogger::kConfigurationKey, "Release"}}},
             Case{Value::Map{{EventLogger::kActionNameKey, 7}}, "response",
                  {{EventLogger::kConfigurationKey, "Release"}, {EventLogger::kActionNameKey, "7"}}},
             Case{Value::Map{{EventLogger::kConfigurationKey, "Debug"}, {"ok", true}}, "response",
                  {{EventLogger::kConfigurationKey, "Debug"}, {"ok", "1"}}},
         }) {
        EventLogger::trackEvent("call", c.info, EventLogger::kToTracker, sinks());
        const auto& event = lastTrackerEvent();
        EXPECT_EQ(event.trackingCode(), c.action);
        EXPECT_EQ(event.parameters(), c.parameters);
    }
    EXPECT_TRUE(analytics.events().empty());
}

// Covers the two ways to send nothing: a mask without a known bit (4 is neither 1 nor 2), and an
// empty name even though mask 3 selects both destinations.
TEST_F(EventLoggerTest, NoDestinationOrNoNameSendsNothing) {
    EventLogger::trackEvent("named", std::nullopt, 0, sinks());
    EventLogger::trackEvent("named", std::nullopt, 4, sinks());  // unknown bits only
    EventLogger::trackEvent("", Value::Map{{"a", 1}}, 3, sinks());
    EXPECT_TRUE(analytics.events().empty());
    EXPECT_TRUE(tracker->eventQueue().empty());
    // The tracker callback must not even run, since asking for the tracker is what creates it in
    // the app.
    EXPECT_EQ(trackerAsked, 0);
}

TEST(EventLoggerDescribe, ValuesThatAreNotTextReadAsTheirDescription) {
    struct Case { Value value; const char* text; };
    // The five bytes show the grouping by four, and 86400 seconds is exactly one day after the
    // epoch, hence 2 January 1970.
    for (const Case& c : {Case{Value(-12), "-12"}, Case{Value(2.5), "2.5"}, Case{Value(false), "0"},
                          Case{Value(), "<null>"}, Case{Value(Bytes{1, 2, 3, 4, 5}), "<01020304 05>"},
                          Case{Value(Value::Array{1, "x"}), "(1, x)"},
                          Case{Value(Value::Date{std::chrono::seconds(86400)}), "1970-01-02 00:00:00 +0000"}}) {
        EXPECT_EQ(EventLogger::describe(c.value), c.text);
    }
}

}  // namespace
}  // namespace qv
