/*
 * Checks the stored push record against a defaults suite in a temporary folder and against a
 * virtual clock. The fixture makes a new folder and suite for each test, so nothing saved carries
 * over. The storage tests go through the raw keys as well as the class, which pins the key names
 * that both processes depend on.
 */
#include "foundation/APNStoredPayload.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "foundation/ReferenceDate.h"
#include "platform/UserDefaults.h"
#include "platform/VirtualClock.h"

namespace qv {
namespace {

using namespace std::chrono_literals;
using platform::Value;

class APNStoredPayloadTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (std::filesystem::temp_directory_path() / "qv-apn-XXXXXX").string();
        // mkdtemp replaces the X's in place, so it needs a writable string, and `pattern` holds
        // the real folder name afterwards.
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        folder_ = pattern;
        suite_ = std::make_unique<platform::UserDefaults>(folder_, "group.com.vormelian.main");
    }
    void TearDown() override { std::filesystem::remove_all(folder_); }

    std::filesystem::path folder_;
    std::unique_ptr<platform::UserDefaults> suite_;
};

TEST_F(APNStoredPayloadTest, SavedRecordReadsBack) {
    APNStoredPayload("sip7.example", 790'000'000.5).save(*suite_);
    EXPECT_EQ(suite_->objectForKey("rn.key.host"), Value("sip7.example"));
    EXPECT_EQ(suite_->objectForKey("rn.key.timestamp"), Value(790'000'000.5));

    // Another store on the same file (the app, while the extension saved) sees it.
    platform::UserDefaults app(folder_, "group.com.vormelian.main");
    auto stored = APNStoredPayload::stored(app);
    ASSERT_NE(stored, nullptr);
    EXPECT_EQ(stored->hostString(), "sip7.example");
    EXPECT_EQ(stored->timestamp(), 790'000'000.5);
}

TEST_F(APNStoredPayloadTest, NoRecordWithoutAHostOrAPositiveTime) {
    struct Case {
        Value host;
        Value timestamp;
    };
    // Three cases spoil the host (no value, empty text, a number) and three the time (no value,
    // zero, negative). The other key stays good, so each refusal has a single cause.
    for (const Case& c : {Case{Value(), Value(5.0)}, Case{Value(""), Value(5.0)}, Case{Value(7), Value(5.0)},
                          Case{Value("h"), Value()}, Case{Value("h"), Value(0.0)}, Case{Value("h"), Value(-1.0)}}) {
        suite_->setObject(c.host, "rn.key.host");
        suite_->setObject(c.timestamp, "rn.key.timestamp");
        EXPECT_EQ(APNStoredPayload::stored(*suite_), nullptr);
    }
}

TEST_F(APNStoredPayloadTest, ActiveForTwentySecondsAndNeverFromTheFuture) {
    platform::VirtualClock clock;
    double now = absoluteTimeNow(clock);
    struct Case {
        double age;
        bool active;
    };
    for (Case c : {Case{0.0, true}, Case{19.9, true}, Case{20.0, false}, Case{3600.0, false}, Case{-0.5, false},
                   Case{-86400.0 * 365, false}}) {
        // The age is subtracted from now, so -0.5 gives a time stamp half a second ahead and a
        // negative elapsed time.
        EXPECT_EQ(APNStoredPayload("h", now - c.age).isActive(clock), c.active) << c.age;
    }
}

}  // namespace
}  // namespace qv
