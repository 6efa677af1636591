#include "session/VormelianState.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/UserDefaults.h"
#include "platform/testing/TestRuntime.h"
#include "session/ZRUUID.h"

namespace qv {
namespace {

using platform::Value;

constexpr const char* kVendor = "6B1D0C9E-0000-4000-8000-00000000AB01";

class VormelianStateTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (std::filesystem::temp_directory_path() / "qv-state-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        folder_ = pattern;
        suite_ = std::make_unique<platform::UserDefaults>(folder_, "group.com.vormelian.main");
        standard_ = std::make_unique<platform::UserDefaults>(folder_, "standard");
    }
    void TearDown() override { std::filesystem::remove_all(folder_); }

    // A new launch on the same files.
    std::unique_ptr<VormelianState> launch(std::string version = "4.2.1") {
        return std::make_unique<VormelianState>(
            VormelianState::Parts{rt_.runtime, *suite_, *standard_, folder_, std::string(kVendor), std::move(version)});
    }

    platform::testing::TestRuntime rt_;
    std::filesystem::path folder_;
    std::unique_ptr<platform::UserDefaults> suite_;
    std::unique_ptr<platform::UserDefaults> standard_;
};

TEST_F(VormelianStateTest, FirstLaunchMakesAnInstallIdentifierAndTakesDefaults) {
    auto state = launch();
    const std::string& id = state->vormelianId();
    EXPECT_TRUE(ZRUUID::initWithString(id).serialize().has_value()) << id;
    EXPECT_EQ(ZRUUID::initWithString(id).serialize(), id);  // upper case
    EXPECT_EQ(suite_->stringForKey("qvrn.id"), id);
    EXPECT_EQ(state->fullClientID(), std::string(kVendor) + "|" + id);
    EXPECT_EQ(state->appGroupURL(), folder_);
    EXPECT_EQ(state->keepAliveInterval(), 300.0);
    EXPECT_EQ(state->pushToken(), std::nullopt);
    EXPECT_EQ(state->serverProxyString(), std::nullopt);
    EXPECT_FALSE(state->paidSubActive());
    EXPECT_EQ(state->ringtone(), "elation");
    EXPECT_EQ(state->incomingTextSound(), "ding");
    EXPECT_FALSE(state->showOnlyNotificationMessageSummary());
    EXPECT_EQ(state->previousVersion(), std::nullopt);

    EXPECT_EQ(launch()->vormelianId(), id);  // kept across launches
}

TEST_F(VormelianStateTest, InstallIdentifiersDoNotFollowTheSeededRandomSource) {
    // Two installs whose runtimes are seeded alike must still get different identifiers.
    const std::string first = launch()->vormelianId();
    const auto otherFolder = folder_ / "other-install";
    std::filesystem::create_directory(otherFolder);
    platform::UserDefaults otherSuite(otherFolder, "group.com.vormelian.main");
    platform::UserDefaults otherStandard(otherFolder, "standard");
    platform::testing::TestRuntime sameSeed;
    VormelianState second(
        VormelianState::Parts{sameSeed.runtime, otherSuite, otherStandard, otherFolder, std::string(kVendor), "4.2.1"});
    EXPECT_NE(second.vormelianId(), first);
}

TEST_F(VormelianStateTest, TakesOverTheOldInstallIdentifierUntilDataWasImported) {
    struct Case {
        const char* standardId;
        bool imported;
        const char* suiteId;
        const char* expected;
    };
    for (Case c : {Case{"OLD-ID", false, "SUITE-ID", "OLD-ID"}, Case{"OLD-ID", true, "SUITE-ID", "SUITE-ID"},
                   Case{"", false, "SUITE-ID", "SUITE-ID"}}) {
        standard_->setObject(Value(c.standardId), "qvrn.id");
        suite_->setBool(c.imported, "dta.impotr.ed");
        suite_->setObject(Value(c.suiteId), "qvrn.id");
        auto state = launch();
        EXPECT_EQ(state->vormelianId(), c.expected) << c.standardId << " " << c.imported;
        EXPECT_EQ(suite_->stringForKey("qvrn.id"), c.expected);
    }
}

TEST_F(VormelianStateTest, KeepAliveIsAtLeastAMinute) {
    struct Loaded {
        Value stored;
        double loaded;
    };
    // A stored value that is no usable number of seconds is damaged and loads as none.
    for (const Loaded& c : {Loaded{Value(), 300}, Loaded{Value(59.0), 300}, Loaded{Value(60.0), 60},
                            Loaded{Value(900.0), 900}, Loaded{Value(std::numeric_limits<double>::quiet_NaN()), 300},
                            Loaded{Value(std::numeric_limits<double>::infinity()), 300}, Loaded{Value(1e300), 300},
                            Loaded{Value("600"), 300}}) {
        suite_->setObject(c.stored, "keep.alive");
        EXPECT_EQ(launch()->keepAliveInterval(), c.loaded);
    }

    suite_->removeObjectForKey("keep.alive");
    auto state = launch();
    std::vector<double> seen;
    auto token = state->addPropertyObserver("keepAliveInterval", false, [&](const platform::PropertyChange& change) {
        seen.push_back(change.newValue.realOr(-1));
    });
    for (double set : {30.0, 30.0, 120.0, 300.0}) state->setKeepAliveInterval(set);
    EXPECT_EQ(state->keepAliveInterval(), 300.0);
    EXPECT_EQ(seen, (std::vector<double>{60, 120, 300}));  // only changes are announced
    EXPECT_EQ(suite_->doubleForKey("keep.alive"), 300.0);
}

TEST_F(VormelianStateTest, PushTokenBelongsToTheClientIdItWasStoredFor) {
    auto state = launch();
    std::vector<Value> seen;
    auto token = state->addPropertyObserver(
        "pushToken", false, [&](const platform::PropertyChange& change) { seen.push_back(change.newValue); });
    state->setPushToken("voip-1");
    state->setPushToken("voip-1");
    EXPECT_EQ(seen, std::vector<Value>{Value("voip-1")});
    EXPECT_EQ(suite_->stringForKey("push.token.for"), state->fullClientID());
    EXPECT_EQ(launch()->pushToken(), "voip-1");

    // A new install identifier makes the stored token someone else's.
    state->resetVormelianId();
    EXPECT_EQ(launch()->pushToken(), std::nullopt);

    state->setPushToken(std::nullopt);
    EXPECT_EQ(suite_->objectForKey("push.token.for"), std::nullopt);
    EXPECT_EQ(seen.back(), Value());
}

TEST_F(VormelianStateTest, RegularTokenIsReadAgainWhileNoneIsHeld) {
    auto state = launch();
    EXPECT_EQ(state->regularPushToken(), std::nullopt);
    platform::UserDefaults extension(folder_, "group.com.vormelian.main");
    extension.setObject(Value("alert-7"), "push.token.regular");
    EXPECT_EQ(state->regularPushToken(), "alert-7");

    state->setRegularPushToken("alert-8");
    EXPECT_EQ(extension.stringForKey("push.token.regular"), "alert-8");
}

TEST_F(VormelianStateTest, PreviousVersionStaysAsLoadedForTheRun) {
    suite_->setObject(Value("4.1.0"), "prv.vsr");
    auto state = launch("4.2.1");
    state->updatePreviousVersion();
    EXPECT_EQ(state->previousVersion(), "4.1.0");
    EXPECT_EQ(launch()->previousVersion(), "4.2.1");
}

TEST_F(VormelianStateTest, SettersReachTheSharedSuite) {
    auto state = launch();
    state->setPaidSubActive(true);
    state->setNotificationContentMode(2);
    platform::UserDefaults extension(folder_, "group.com.vormelian.main");
    EXPECT_TRUE(extension.boolForKey("paid.sub.active"));
    EXPECT_EQ(extension.integerForKey("notification.content.mode"), 2);
    EXPECT_TRUE(launch()->paidSubActive());
}

}  // namespace
}  // namespace qv

namespace qv {
namespace {

TEST_F(VormelianStateTest, DisabledAdPartnersSurviveALaunchAndNoneRemovesThem) {
    auto state = launch();
    EXPECT_FALSE(state->disabledAdPartners());
    state->setDisabledAdPartners(std::set<std::string>{"admob", "house"});
    EXPECT_EQ(launch()->disabledAdPartners(), (std::set<std::string>{"admob", "house"}));
    state->setDisabledAdPartners(std::nullopt);
    EXPECT_FALSE(launch()->disabledAdPartners());
    EXPECT_EQ(state->bannerAdPriceFloor(), 0.0F);  // in memory, zero at start
}

}  // namespace
}  // namespace qv
