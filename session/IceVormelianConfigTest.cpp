/*
 * Tests how long a stored relay geography stays valid and when a new one may replace it, on a
 * virtual clock and defaults kept in a temporary folder. A config reads the defaults once, so each
 * new object on the same defaults plays the part of a new launch.
 */
#include "session/IceVormelianConfig.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <limits>
#include <memory>
#include <optional>
#include <string>

#include "foundation/ReferenceDate.h"
#include "platform/UserDefaults.h"
#include "platform/VirtualClock.h"

namespace qv {
namespace {

using namespace std::chrono_literals;

class IceVormelianConfigTest : public ::testing::Test {
protected:
    void SetUp() override {
        // `mkdtemp` overwrites the X's in place, so the pattern must be a writable string;
        // afterwards it holds the folder's real name.
        std::string pattern = (std::filesystem::temp_directory_path() / "qv-geo-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        folder_ = pattern;
        defaults_ = std::make_unique<platform::UserDefaults>(folder_, "standard");
    }
    void TearDown() override { std::filesystem::remove_all(folder_); }

    std::filesystem::path folder_;
    std::unique_ptr<platform::UserDefaults> defaults_;
    platform::VirtualClock clock_;
};

TEST_F(IceVormelianConfigTest, StoredGeographyLastsSixteenDays) {
    struct Case {
        double age;
        std::optional<std::string> geo;
    };
    // The limit is inclusive: an age of exactly 1,382,400 seconds still counts, one second more
    // does not.
    for (const Case& c : {Case{3600, "us|ca"}, Case{1'382'400, "us|ca"}, Case{1'382'401, std::nullopt}}) {
        defaults_->setObject(platform::Value("us|ca"), IceVormelianConfig::kGeoKey);
        defaults_->setDouble(absoluteTimeNow(clock_) - c.age, IceVormelianConfig::kGeoTimeKey);
        IceVormelianConfig config(*defaults_, clock_);
        EXPECT_EQ(config.geo(), c.geo) << c.age;
    }
    // The text is still stored, but without its time of receipt it is not used.
    defaults_->removeObjectForKey(IceVormelianConfig::kGeoTimeKey);
    EXPECT_EQ(IceVormelianConfig(*defaults_, clock_).geo(), std::nullopt);

    // A damaged time reads as none.
    for (double stored : {std::numeric_limits<double>::quiet_NaN(), -std::numeric_limits<double>::infinity(),
                          absoluteTimeNow(clock_) + 60}) {
        // Computed from these times, the age is NaN, which fails both comparisons, then infinite,
        // which exceeds the limit, then -60, which is below zero.
        defaults_->setDouble(stored, IceVormelianConfig::kGeoTimeKey);
        EXPECT_EQ(IceVormelianConfig(*defaults_, clock_).geo(), std::nullopt) << stored;
    }
}

TEST_F(IceVormelianConfigTest, CoarserGeographyReplacesOnlyAnOldOne) {
    IceVormelianConfig config(*defaults_, clock_);
    // Two separators give precision 2; "us" has 0 and is refused, while "de|be|be" has 2 as well,
    // and equal is enough.
    config.setGeo("us|ca|sf");
    config.setGeo("us");  // coarser: kept out
    EXPECT_EQ(config.geo(), "us|ca|sf");
    config.setGeo("de|be|be");  // as fine: replaces
    EXPECT_EQ(config.geo(), "de|be|be");

    // The clock has not moved since "de|be|be" was accepted, so the age is now exactly the
    // threshold, which already permits a coarser value.
    clock_.advanceBy(345'600s);  // four days later anything replaces it
    config.setGeo("fr");
    EXPECT_EQ(config.geo(), "fr");
    EXPECT_EQ(defaults_->stringForKey(IceVormelianConfig::kGeoKey), "fr");
    EXPECT_EQ(IceVormelianConfig(*defaults_, clock_).geo(), "fr");
    EXPECT_EQ(IceVormelianConfig::precision(""), -1);
}

}  // namespace
}  // namespace qv
