/*
 * Checks the version texts against the dictionary they are read from, so the tests hold for
 * whatever version the build is given. It also covers the bounds check of `safeObjectAtIndex`.
 */
#include "foundation/CUtilAppInfo.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/ArrayExtensions.h"

namespace qv {
namespace {

TEST(CUtilAppInfo, FullVersionIsVersionThenBuildInParentheses) {
    EXPECT_EQ(CUtilAppInfo::fullVersion("7.1", "42"), "7.1 (42)");
    EXPECT_EQ(CUtilAppInfo::fullVersion(), CUtilAppInfo::appVersion() + " (" + CUtilAppInfo::buildVersion() + ")");
}

TEST(CUtilAppInfo, ValuesComeFromTheBuildsInformationDictionary) {
    const auto& info = CUtilAppInfo::infoDictionary();
    EXPECT_EQ(CUtilAppInfo::appVersion(), CUtilAppInfo::infoValue(info, "CFBundleShortVersionString"));
    EXPECT_EQ(CUtilAppInfo::buildVersion(), CUtilAppInfo::infoValue(info, "CFBundleVersion"));
    EXPECT_EQ(CUtilAppInfo::displayName(), CUtilAppInfo::infoValue(info, "CFBundleDisplayName"));
    // The comparisons above would also pass if both sides were empty, so presence is checked
    // separately.
    EXPECT_FALSE(CUtilAppInfo::appVersion().empty());
    EXPECT_FALSE(CUtilAppInfo::displayName().empty());
    // A missing entry or one that is not a text reads as empty.
    const platform::Value odd(platform::Value::Map{{"CFBundleVersion", 42}});
    // Here the entry exists but holds a number, while the next key is absent.
    EXPECT_EQ(CUtilAppInfo::infoValue(odd, "CFBundleVersion"), "");
    EXPECT_EQ(CUtilAppInfo::infoValue(odd, "CFBundleDisplayName"), "");
}

TEST(ArrayExtensions, SafeObjectAtIndexGivesNoneFromTheCountOn) {
    const std::vector<std::string> list{"a", "b"};
    ASSERT_NE(safeObjectAtIndex(list, 1), nullptr);
    EXPECT_EQ(*safeObjectAtIndex(list, 1), "b");
    EXPECT_EQ(safeObjectAtIndex(list, 2), nullptr);
    // This is the largest index there is; a check that added one to it would wrap to 0 and accept
    // it.
    EXPECT_EQ(safeObjectAtIndex(list, static_cast<std::size_t>(-1)), nullptr);
    EXPECT_EQ(safeObjectAtIndex(std::vector<int>{}, 0), nullptr);
}

}  // namespace
}  // namespace qv
