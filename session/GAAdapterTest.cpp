/*
 * Exercises the adapter on local SDK objects and a temporary folder, posting notifications through
 * the test runtime and reading back what the analytics SDK and the log file received.
 */
#include "session/GAAdapter.h"

#include <gtest/gtest.h>

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/testing/TestRuntime.h"

namespace qv {
namespace {

using platform::Value;

class GAAdapterTest : public ::testing::Test {
protected:
    static std::filesystem::path makeFolder() {
        std::string pattern = (std::filesystem::temp_directory_path() / "qv-gaadapter-XXXXXX").string();
        // mkdtemp fills in the X characters in place, so afterwards the pattern holds the real
        // folder path.
        EXPECT_NE(::mkdtemp(pattern.data()), nullptr);
        return pattern;
    }
    ~GAAdapterTest() override { std::filesystem::remove_all(folder); }

    void post(platform::NotificationObject object, Value userInfo = {}) {
        rt.center.post(EventLogger::kTrackEventNotification, std::move(object), std::move(userInfo));
        // Runs the loop until idle so that a relayed event has been handled before the test looks
        // at the SDK.
        rt.runUntilIdle();
    }

    platform::testing::TestRuntime rt;
    // Declared before the crash log, whose path is built from it.
    std::filesystem::path folder = makeFolder();
    platform::AnalyticsSdk analytics;
    platform::CrashReportLog crashLog{folder / "logs" / "crash.log"};
};

TEST_F(GAAdapterTest, StartConfiguresBothSdks) {
    // Before configuration there is no identifier, which shows that the one read later comes from
    // start.
    EXPECT_EQ(GAAdapter::appInstanceId(analytics), std::nullopt);
    auto relay = GAAdapter::start(rt.runtime, analytics, crashLog);
    EXPECT_TRUE(analytics.isConfigured());
    EXPECT_TRUE(crashLog.isConfigured());
    const auto id = GAAdapter::appInstanceId(analytics);
    ASSERT_TRUE(id);
    EXPECT_EQ(id->size(), 32u);
}

TEST_F(GAAdapterTest, PostedEventsReachTheAnalyticsSdk) {
    auto relay = GAAdapter::start(rt.runtime, analytics, crashLog);
    post(std::make_shared<Value>("Chat_Exit"), Value(Value::Map{{"trackID", "back"}}));
    // User info that is not a map does not block the event; it just arrives without parameters.
    post(std::make_shared<Value>("plain"), Value("not a map"));
    post(std::make_shared<Value>(42));                 // not a text: ignored
    post(std::make_shared<std::string>("raw string"));  // not a value: ignored, never reinterpreted
    post(nullptr);
    const auto events = analytics.events();
    // Five posts give two events, as the last three have no text value for a name.
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].name, "chat_exit");
    EXPECT_EQ(events[0].parameters, (Value::Map{{"track_id", "back"}}));
    EXPECT_EQ(events[1].name, "plain");
    EXPECT_EQ(events[1].parameters, std::nullopt);

    relay.reset();  // the relay ends with its owner
    post(std::make_shared<Value>("later"));
    // The count stays at two, so the post made after the reset was not relayed.
    EXPECT_EQ(analytics.events().size(), 2u);
}

TEST_F(GAAdapterTest, LogWritesToTheCrashReportLog) {
    // Logs without calling start first, and expects the line break to be added by the log.
    GAAdapter::log("session started", crashLog);
    std::ifstream in(crashLog.file());
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_EQ(text.str(), "session started\n");
}

}  // namespace
}  // namespace qv
