/*
 * Pins down how a value reports its kind, converts on lenient reads and behaves as a nested map.
 * Strict views answer with null on a kind mismatch, while the lenient reads return the caller's
 * fallback. Each test builds its own values, so no order between them matters.
 */
#include <gtest/gtest.h>

#include <limits>

#include "platform/Value.h"

namespace qv::platform {
namespace {

TEST(Value, KindsAndTypedViews) {
    using K = Value::Kind;
    struct Case {
        Value value;
        K kind;
    };
    const Case cases[] = {
        {Value(), K::Null},
        {Value(true), K::Bool},
        {Value(42), K::Integer},
        {Value(int64_t{1} << 40), K::Integer},
        {Value(1.5), K::Real},
        {Value("text"), K::Text},
        {Value(Bytes{1, 2}), K::Bytes},
        {Value(Value::Date{}), K::Date},
        {Value(Value::Array{1, "a"}), K::Array},
        {Value(Value::Map{{"k", 1}}), K::Map},
    };
    for (const auto& c : cases) EXPECT_EQ(c.value.kind(), c.kind);
    EXPECT_EQ(*Value("x").asText(), "x");
    EXPECT_EQ(Value("x").asInteger(), nullptr);
}

TEST(Value, LenientReadsConvertNumbersAndFallBack) {
    EXPECT_EQ(Value(2.9).integerOr(0), 2);
    EXPECT_DOUBLE_EQ(Value(3).realOr(0), 3.0);
    EXPECT_TRUE(Value(1).boolOr(false));
    EXPECT_EQ(Value("7").integerOr(-1), -1);  // text is not parsed
    EXPECT_EQ(Value().textOr("none"), "none");
}

TEST(Value, ARealOutsideTheIntegersReadsAsTheFallback) {
    struct Case {
        double real;
        int64_t expected;
    };
    // The fallback -1 differs from every converted result here, so a refused read cannot pass for
    // a converted one. Doubles just below 2^63 lie 1024 apart, so 2^63 - 1024 is exact and equals
    // INT64_MAX - 1023. Conversion drops the fraction towards zero, so -2.9 gives -2.
    const Case cases[] = {
        {1e300, -1},
        {-1e300, -1},
        {0x1p63, -1},  // one past the largest integer
        {std::numeric_limits<double>::infinity(), -1},
        {-std::numeric_limits<double>::infinity(), -1},
        {std::numeric_limits<double>::quiet_NaN(), -1},
        {-0x1p63, INT64_MIN},
        {0x1p63 - 1024, INT64_MAX - 1023},  // the largest double below 2^63
        {-2.9, -2},
    };
    for (const Case& c : cases) EXPECT_EQ(Value(c.real).integerOr(-1), c.expected) << c.real;
}

TEST(Value, MapAccessAndDeepEquality) {
    Value root;
    // root starts null: the first subscript makes it a map, and the new user entry becomes one the
    // same way.
    root["user"]["name"] = "ann";
    root["user"]["tags"] = Value::Array{"a", "b"};
    ASSERT_NE(root.find("user"), nullptr);
    EXPECT_EQ(root.find("user")->find("name")->textOr(""), "ann");
    EXPECT_EQ(root.find("missing"), nullptr);
    EXPECT_EQ(Value(5).find("x"), nullptr);

    Value copy = root;
    EXPECT_EQ(copy, root);
    copy["user"]["name"] = "bob";
    EXPECT_NE(copy, root);  // copies are deep
    EXPECT_NE(Value(1), Value(1.0));  // kinds differ
}

TEST(Value, SubscriptTurnsANonMapIntoAMap) {
    Value number(3);
    number["k"] = 1;
    ASSERT_NE(number.asMap(), nullptr);
    EXPECT_EQ(number.find("k")->integerOr(0), 1);
}

}  // namespace
}  // namespace qv::platform
