/*
 * Checks by small integer values which entry a full cache gives up and that a cache without
 * capacity stores nothing.
 */
#include "foundation/BoundedCache.h"

#include <gtest/gtest.h>

namespace qv {
namespace {

TEST(BoundedCache, DropsTheLeastRecentlyUsedEntryWhenFull) {
    BoundedCache<int> cache(2);
    cache.insert("a", 1);
    cache.insert("b", 2);
    // The lookup itself reorders the entries, leaving "b" as the oldest, so it is "b" that "c"
    // pushes out.
    EXPECT_EQ(cache.find("a"), 1);  // "a" is now the most recently used
    cache.insert("c", 3);
    EXPECT_EQ(cache.size(), 2u);
    EXPECT_EQ(cache.find("b"), std::nullopt);
    EXPECT_EQ(cache.find("a"), 1);
    EXPECT_EQ(cache.find("c"), 3);

    cache.insert("a", 10);  // replacing keeps the size
    EXPECT_EQ(cache.size(), 2u);
    EXPECT_EQ(cache.find("a"), 10);
}

TEST(BoundedCache, KeepsNothingWithoutCapacity) {
    BoundedCache<int> cache(0);
    cache.insert("a", 1);
    EXPECT_EQ(cache.find("a"), std::nullopt);
    EXPECT_EQ(cache.size(), 0u);
}

}  // namespace
}  // namespace qv
