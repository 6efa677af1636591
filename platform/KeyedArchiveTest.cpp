/*
 * Pins the archive format byte for byte and checks that values survive a round trip, that the
 * class table filters coded objects, and that malformed input is refused. Valid archives come from
 * `archive` itself, while broken ones are mostly written by hand behind a correct header, so that
 * the fault under test lies in the body. The last test measures memory, since a small input can
 * claim very large counts.
 */
#include "platform/KeyedArchive.h"

#include <gtest/gtest.h>

#include <chrono>
#include <limits>

#include "platform/testing/AllocationMeter.h"

namespace qv::platform {
namespace {

using namespace std::chrono_literals;

// Puts the magic and version 1 in front of `body`, so a case reaches the decoding of the root
// value unless it has none.
Bytes withHeader(std::initializer_list<uint8_t> body) {
    Bytes out = {'Q', 'V', 'K', 'A', 0x01};
    out.insert(out.end(), body);
    return out;
}

TEST(KeyedArchive, WritesTheDocumentedLayout) {
    // "t" is added before "d" on purpose of order: the expected bytes list "d" earlier, which
    // shows that keys are written sorted and not as inserted.
    Value::Map map;
    map["a"] = Value(Value::Array{Value(), Value(true), Value(false), Value(-1), Value(300)});
    map["b"] = Value(Bytes{0xFF});
    map["r"] = Value(1.5);
    map["t"] = Value("hi");
    map["d"] = Value(Value::Date(1s));
    // In the list, -1 is zigzag 1 and so 03 01, and 300 is zigzag 600 and so 03 D8 04. The real
    // 1.5 has the bits 3FF8000000000000, written lowest byte first.
    const Bytes expected = withHeader({
        0x09, 0x05,                                                // map of five, keys in byte order
        0x01, 'a', 0x08, 0x05, 0x00, 0x02, 0x01, 0x03, 0x01, 0x03, 0xD8, 0x04,
        0x01, 'b', 0x06, 0x01, 0xFF,
        0x01, 'd', 0x07, 0x80, 0xA8, 0xD6, 0xB9, 0x07,             // 10^9 ns, zigzag 2 * 10^9
        0x01, 'r', 0x04, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xF8, 0x3F,
        0x01, 't', 0x05, 0x02, 'h', 'i',
    });
    EXPECT_EQ(KeyedArchive::archive(Value(map)), expected);
    EXPECT_EQ(KeyedArchive::unarchiveUnchecked(expected), Value(map));
}

TEST(KeyedArchive, EveryKindRoundTrips) {
    Value::Map nested;
    nested["empty text"] = Value("");
    nested["empty bytes"] = Value(Bytes{});
    nested["empty list"] = Value(Value::Array{});
    nested["empty map"] = Value(Value::Map{});
    // The explicit length of 4 keeps the zero byte and the letter after it, which a plain C string
    // would drop.
    nested["not utf-8"] = Value(std::string("\xC3\x28\x00z", 4));
    // The extreme integers need the longest form: the minimum becomes 2^64 - 1 in zigzag and fills
    // all ten varint bytes. The negative date lies before 1970 and takes the signed path too.
    const Value values[] = {
        Value(),
        Value(true),
        Value(std::numeric_limits<int64_t>::min()),
        Value(std::numeric_limits<int64_t>::max()),
        Value(-0.0),
        Value(std::numeric_limits<double>::infinity()),
        Value("grüße"),
        Value(Bytes{0, 1, 2, 0xFF}),
        Value(Value::Date(std::chrono::system_clock::time_point(-1234567891ns))),
        Value(Value::Date(std::chrono::system_clock::time_point(1734000000123456789ns))),
        Value(Value::Array{Value(1), Value(Value::Array{Value("x")}), Value(nested)}),
        Value(nested),
    };
    for (const Value& value : values) {
        auto back = KeyedArchive::unarchiveUnchecked(KeyedArchive::archive(value));
        ASSERT_TRUE(back);
        EXPECT_EQ(*back, value);
    }
}

TEST(KeyedArchive, OnlyNamedClassesAndKeysPass) {
    const KeyedArchive::ClassTable classes = {{"ZRUUID", {"UUID"}}, {"Box", {"items", "label"}}};
    auto uuid = KeyedArchive::object("ZRUUID", {{"UUID", Value(Bytes(16, 7))}});
    auto box = [](Value items) { return KeyedArchive::object("Box", {{"items", std::move(items)}}); };

    struct Case { const char* what; Value root; bool accepted; };
    // The case deep inside puts the unknown class in a plain map, in a list, in an accepted
    // object, so it fails if the check stops at plain data or at the root.
    const Case cases[] = {
        {"known class", uuid, true},
        {"known class without some keys", KeyedArchive::object("Box"), true},
        {"plain map with any keys", Value(Value::Map{{"anything", Value(1)}}), true},
        {"nested known classes", box(Value(Value::Array{uuid})), true},
        {"unknown class", KeyedArchive::object("Shell", {}), false},
        {"unknown key", KeyedArchive::object("ZRUUID", {{"UUID", Value(1)}, {"extra", Value(2)}}), false},
        {"unknown class deep inside", box(Value(Value::Array{Value(Value::Map{{"x", KeyedArchive::object("Shell")}})})), false},
        {"class name that is no text", Value(Value::Map{{"$class", Value(5)}}), false},
    };
    for (const Case& c : cases) {
        auto back = KeyedArchive::unarchive(KeyedArchive::archive(c.root), classes);
        EXPECT_EQ(back.has_value(), c.accepted) << c.what;
        if (back) {
            EXPECT_EQ(*back, c.root) << c.what;
        }
    }
    EXPECT_EQ(*KeyedArchive::classOf(uuid), "ZRUUID");
    EXPECT_EQ(KeyedArchive::classOf(Value(Value::Map{})), nullptr);
}

// The number in the middle does not count as a level: depth 2 gives [[1]], and depth 0 gives the
// bare 1.
Value nestedArrays(int depth) {
    Value value(1);
    for (int i = 0; i < depth; ++i) value = Value(Value::Array{value});
    return value;
}

TEST(KeyedArchive, RefusesMalformedInput) {
    struct Case { const char* what; Bytes data; };
    // The huge list count is a well-formed varint of 2^64 - 1, so it is the comparison with the
    // bytes left that refuses it. Changing its last group from 01 to 02 gives the varint beyond 64
    // bits, which fails while being read. The archive that is too deep is written without
    // complaint, so that refusal comes from the reader.
    const Case cases[] = {
        {"empty", {}},
        {"wrong magic", {'Q', 'V', 'K', 'B', 0x01, 0x00}},
        {"newer version", {'Q', 'V', 'K', 'A', 0x02, 0x00}},
        {"no root", withHeader({})},
        {"unknown tag", withHeader({0x0A})},
        {"trailing bytes", withHeader({0x00, 0x00})},
        {"text longer than the input", withHeader({0x05, 0xFF, 0xFF, 0xFF, 0xFF, 0x0F, 'a'})},
        {"bytes longer than the input", withHeader({0x06, 0x05, 1, 2})},
        {"huge list count", withHeader({0x08, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x01, 0x00})},
        {"huge map count", withHeader({0x09, 0xFF, 0xFF, 0xFF, 0xFF, 0x0F, 0x01, 'a', 0x00})},
        {"varint beyond 64 bits", withHeader({0x03, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x02})},
        {"unterminated varint", withHeader({0x03, 0x80})},
        {"short real", withHeader({0x04, 0x00, 0x00, 0x00})},
        {"repeated key", withHeader({0x09, 0x02, 0x01, 'a', 0x00, 0x01, 'a', 0x00})},
        {"keys out of order", withHeader({0x09, 0x02, 0x01, 'b', 0x00, 0x01, 'a', 0x00})},
        {"too deep", KeyedArchive::archive(nestedArrays(KeyedArchive::kMaxDepth + 1))},
    };
    for (const Case& c : cases) {
        // Both entry points must refuse each case. The empty class table adds no refusals of its
        // own here, because none of these inputs holds a coded object.
        EXPECT_FALSE(KeyedArchive::unarchiveUnchecked(c.data)) << c.what;
        EXPECT_FALSE(KeyedArchive::unarchive(c.data, {})) << c.what;
    }
    // Exactly the permitted depth must still pass, which fixes the limit from the other side.
    EXPECT_TRUE(KeyedArchive::unarchiveUnchecked(KeyedArchive::archive(nestedArrays(KeyedArchive::kMaxDepth))));
}

TEST(KeyedArchive, EveryTruncationIsRefused) {
    Value::Map map{{"list", Value(Value::Array{Value("abc"), Value(2.5), Value(Bytes{1, 2, 3})})}, {"n", Value(-70000)}};
    Bytes whole = KeyedArchive::archive(Value(map));
    // Every proper prefix is tried, from no bytes at all to one byte short, so cuts fall inside
    // the header, counts, keys and bodies alike.
    for (std::size_t length = 0; length < whole.size(); ++length) {
        EXPECT_FALSE(KeyedArchive::unarchiveUnchecked(Bytes(whole.begin(), whole.begin() + length))) << length;
    }
}

TEST(KeyedArchive, ReservesNoMoreThanTheRemainingBytesCanHold) {
    if (!testing::AllocationMeter::available()) GTEST_SKIP() << "allocations are counted in the sanitizer build only";
    // Lists nested as deep as allowed, each claiming as many elements as there are null bytes at
    // the end. Only the innermost can have them all; every outer one is owed at least one more.
    constexpr std::size_t kNulls = 64 * 1024;
    Bytes data = withHeader({});
    for (int level = 0; level < KeyedArchive::kMaxDepth; ++level) {
        // The count bytes 80 80 04 stand for 4 * 2^14. The outermost list fits and then holds back
        // 65535 bytes while its first element is read; the second list finds 65784 bytes left, of
        // which 249 are available, and is refused before it reserves anything.
        data.insert(data.end(), {0x08, 0x80, 0x80, 0x04});  // a list of 65536
    }
    data.resize(data.size() + kNulls, 0x00);

    testing::AllocationMeter meter;
    EXPECT_FALSE(KeyedArchive::unarchiveUnchecked(data));
    // One list's worth of elements at most, not one per level.
    EXPECT_LT(meter.bytes(), 2 * kNulls * sizeof(Value));

    // The same counts fit when every list holds what it claims.
    Bytes exact = withHeader({0x08, 0x02, 0x08, 0x01, 0x00, 0x09, 0x01, 0x01, 'k', 0x08, 0x00});
    // The inner list is read with 7 bytes left and 1 owed to the map after it, so its count of 1
    // fits in 6. The map's count of 1 then has 4 bytes available, enough for two entries.
    EXPECT_EQ(KeyedArchive::unarchiveUnchecked(exact),
              Value(Value::Array{Value(Value::Array{Value()}), Value(Value::Map{{"k", Value(Value::Array{})}})}));
}

}  // namespace
}  // namespace qv::platform
