/*
 * Checks the SRV record type and the cache that stores its answers. The record tests cover the
 * random draw, sorting, the domain match and reading damaged numbers. The cache tests write
 * through saveCached, updateCached or a hand-made archive and read back through cached, on a
 * defaults store in a temporary folder. Time comes from a test clock, so ages are exact and no
 * test waits.
 */
#include "session/SRVQueryRecordCache.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <limits>

#include "platform/KeyedArchive.h"
#include "platform/testing/TestRuntime.h"

namespace qv {
namespace {

using namespace std::chrono_literals;
using platform::Value;

// A record with a given random number: FixedRandom(u) draws floor(u * 2^64), of which the
// record keeps the low 12 bits; u = r / 2^64 makes them r.
SRVQueryRecord record(std::string target, uint64_t priority, uint64_t weight, int64_t random, int32_t ttl = 60) {
    platform::FixedRandom source(static_cast<double>(random) * 0x1.0p-64);
    // The helper takes priority before weight while the constructor takes them the other way
    // round. The fixed port 5222 shows up in the expected descriptions below.
    return SRVQueryRecord(source, std::move(target), 5222, weight, priority, ttl);
}

// The seeded draws check the range; the two fixed draws check that a value passes through
// unchanged, up to 4095, the largest that twelve bits hold.
TEST(SRVQueryRecord, DrawsItsRandomNumberFromTheInjectedSourceWithinTwelveBits) {
    platform::SeededRandom seeded(7);
    for (int i = 0; i < 64; ++i) {
        SRVQueryRecord drawn(seeded, "h.", 1, 1, 1, 1);
        EXPECT_GE(drawn.random(), 0);
        EXPECT_LE(drawn.random(), 0xFFF);
    }
    EXPECT_EQ(record("h.", 1, 1, 100).random(), 100);
    EXPECT_EQ(record("h.", 1, 1, 4095).random(), 4095);
}

TEST(SRVQueryRecord, OrdersByPriorityThenByWeightTimesRandom) {
    struct Case {
        const char* what;
        SRVQueryRecord a;
        SRVQueryRecord b;
        int expected;
    };
    // The lower priority value goes first whatever the rest. With equal priorities the larger
    // product of weight and random number goes first: 5 x 100 = 500 loses to 1 x 1000, hence 1,
    // while 2 x 50 and 4 x 25 are both 100, hence 0. Weight 0 gives 0 even with the largest random
    // number.
    const Case cases[] = {
        {"priority 10 before 20 whatever the weights", record("a.", 10, 1, 1), record("b.", 20, 65535, 4095), -1},
        {"priority 20 after 10", record("a.", 20, 65535, 4095), record("b.", 10, 1, 1), 1},
        {"weight 5 x 100 = 500 after weight 1 x 1000", record("a.", 1, 5, 100), record("b.", 1, 1, 1000), 1},
        {"equal products are the same", record("a.", 1, 2, 50), record("b.", 1, 4, 25), 0},
        {"weight 0 goes last", record("a.", 1, 0, 4095), record("b.", 1, 1, 1), 1},
    };
    for (const Case& c : cases) EXPECT_EQ(c.a.compare(c.b), c.expected) << c.what;
}

TEST(SRVQueryRecord, DescribesItselfForDiagnostics) {
    EXPECT_EQ(record("a.example.test.", 10, 5, 1, 300).description(),
              "{\"a.example.test.\", port: 5222, ttl: 300, weight: 5, priority: 10}");
}

TEST(SRVQueryRecord, KnowsWhetherItsTargetIsWithinTheServiceDomain) {
    struct Case {
        const char* target;
        bool within;
    };
    // The match ignores case and a closing dot and takes the domain itself as well as names below
    // it. It has to begin at a label boundary: "evilexample.test." ends in the right letters but
    // is another domain.
    for (Case c : {Case{"a.example.test.", true}, Case{"A.EXAMPLE.TEST", true}, Case{"example.test.", true},
                   Case{"a.b.example.test.", true}, Case{"evilexample.test.", false}, Case{"example.test.evil.", false},
                   Case{"other.test.", false}, Case{".", false}}) {
        EXPECT_EQ(record(c.target, 1, 1, 1).isTargetWithinDomain("example.test"), c.within) << c.target;
    }
}

TEST(SRVQueryRecord, ArchivesEveryFieldAndNeedsATarget) {
    SRVQueryRecord original = record("h.example.test.", 7, 9, 1234, 120);
    auto coded = original.encode();
    ASSERT_TRUE(coded);
    EXPECT_EQ(*platform::KeyedArchive::classOf(*coded), "SRVQueryRecord");
    for (const char* key : {"tt", "t", "p", "w", "pr", "r"}) EXPECT_TRUE(coded->find(key)) << key;
    auto decoded = SRVQueryRecord::decode(*coded);
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->description(), original.description());
    // The description leaves the random number out, so comparing descriptions would not notice its
    // loss.
    EXPECT_EQ(decoded->random(), 1234);

    // The target is required in both directions: without one a record is neither coded nor
    // decoded.
    EXPECT_FALSE(record("", 1, 1, 1).encode());
    Value withoutTarget = *coded;
    withoutTarget.asMap()->erase("t");
    EXPECT_FALSE(SRVQueryRecord::decode(withoutTarget));
}

// Gives each test a defaults store of its own. The folder name holds the process id and the test
// name, so tests run side by side do not read each other's entry.
class SRVQueryRecordCacheTest : public ::testing::Test {
protected:
    void SetUp() override {
        folder_ = std::filesystem::temp_directory_path() /
                  ("srv-cache-" + std::to_string(::getpid()) + "-" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // Clears what an interrupted run with the same process id may have left, since the first
        // test expects to find nothing stored.
        std::filesystem::remove_all(folder_);
        std::filesystem::create_directories(folder_);
        defaults_ = std::make_unique<platform::UserDefaults>(folder_, "standard");
    }
    void TearDown() override {
        // The store goes before its folder, so no store is left that refers to removed files.
        defaults_.reset();
        std::filesystem::remove_all(folder_);
    }

    platform::testing::TestRuntime rt;
    std::filesystem::path folder_;
    std::unique_ptr<platform::UserDefaults> defaults_;
};

TEST_F(SRVQueryRecordCacheTest, KeepsTheLastAnswerWithItsOrderAndRandomNumbers) {
    EXPECT_FALSE(SRVQueryRecordCache::cached(*defaults_));
    // Priority and weight are equal, so the random numbers alone set the order: 5 x 4000 comes
    // before 5 x 3. They have to survive storing, or a reloaded answer could sort differently.
    std::vector<SRVQueryRecord> records = {record("a.example.test.", 1, 5, 4000), record("b.example.test.", 1, 5, 3)};
    SRVQueryRecordCache::saveCached(*defaults_, rt.clock, records, "_qvrn._tcp.example.test");

    auto cache = SRVQueryRecordCache::cached(*defaults_);
    ASSERT_TRUE(cache);
    EXPECT_EQ(cache->srvName(), "_qvrn._tcp.example.test");
    EXPECT_EQ(cache->resolveDate(), rt.clock.wallNow());
    ASSERT_EQ(cache->records().size(), 2u);
    EXPECT_EQ(cache->records()[0].target(), "a.example.test.");
    EXPECT_EQ(cache->records()[0].random(), 4000);
    EXPECT_EQ(cache->records()[1].random(), 3);

    // Every save replaces the one entry; an empty answer leaves none.
    SRVQueryRecordCache::saveCached(*defaults_, rt.clock, {record("c.example.test.", 1, 1, 1)}, "_other._tcp.example.test");
    EXPECT_EQ(SRVQueryRecordCache::cached(*defaults_)->srvName(), "_other._tcp.example.test");
    SRVQueryRecordCache::saveCached(*defaults_, rt.clock, {}, "_other._tcp.example.test");
    EXPECT_FALSE(SRVQueryRecordCache::cached(*defaults_));
}

TEST_F(SRVQueryRecordCacheTest, AnUpdateWritesOnlyWhatChangesTheStoredAnswer) {
    const std::string name = "_s._tcp.example.test";
    // Both TTLs are 0 on purpose. With a positive TTL updateCached writes without comparing, and
    // the cases below would not test the comparison.
    const std::vector<SRVQueryRecord> stored = {record("a.example.test.", 1, 5, 7, 0), record("b.example.test.", 2, 5, 9, 0)};
    struct Case {
        const char* what;
        std::string name;
        std::vector<SRVQueryRecord> answer;
        bool written;
    };
    const Case cases[] = {
        {"the same records, other random numbers, in another order",
         name, {record("b.example.test.", 2, 5, 100, 0), record("a.example.test.", 1, 5, 200, 0)}, false},
        {"another target", name, {record("a.example.test.", 1, 5, 7, 0), record("c.example.test.", 2, 5, 9, 0)}, true},
        {"fewer records", name, {record("a.example.test.", 1, 5, 7, 0)}, true},
        {"another weight", name, {record("a.example.test.", 1, 6, 7, 0), record("b.example.test.", 2, 5, 9, 0)}, true},
        {"another name", "_t._tcp.example.test", stored, true},
        {"a TTL a new date makes fresh again", name,
         {record("a.example.test.", 1, 5, 7, 60), record("b.example.test.", 2, 5, 9, 0)}, true},
    };
    for (const Case& c : cases) {
        // Each case starts from the same entry, because a case that writes replaces it.
        SRVQueryRecordCache::saveCached(*defaults_, rt.clock, stored, name);
        // The second between the save and the update gives them different dates, so the resolve
        // date read back tells which of the two wrote the entry.
        rt.advanceBy(1s);
        EXPECT_EQ(SRVQueryRecordCache::updateCached(*defaults_, rt.clock, c.answer, c.name), c.written) << c.what;
        auto cache = SRVQueryRecordCache::cached(*defaults_);
        ASSERT_TRUE(cache) << c.what;
        EXPECT_EQ(cache->resolveDate() == rt.clock.wallNow(), c.written) << c.what;
        EXPECT_EQ(cache->srvName(), c.written ? c.name : name) << c.what;
    }
    defaults_->removeObjectForKey(SRVQueryRecordCache::kDefaultsKey);
    EXPECT_TRUE(SRVQueryRecordCache::updateCached(*defaults_, rt.clock, stored, name));  // nothing stored yet
}

TEST_F(SRVQueryRecordCacheTest, IsFreshWhileOneRecordsTtlHasNotRunOut) {
    // At 100 s the first record has run out and the second keeps the answer fresh; at 300 s the
    // test 300 < 300 fails for the second as well.
    SRVQueryRecordCache::saveCached(*defaults_, rt.clock, {record("a.", 1, 1, 1, 60), record("b.", 1, 1, 1, 300)}, "_s._tcp.x");
    auto cache = SRVQueryRecordCache::cached(*defaults_);
    ASSERT_TRUE(cache);
    struct Case {
        std::chrono::seconds at;
        bool fresh;
    };
    for (Case c : {Case{0s, true}, Case{100s, true}, Case{299s, true}, Case{300s, false}, Case{1000s, false}}) {
        // A new clock for each case is brought to the moment of saving plus the case's offset, so
        // the cases do not add up.
        platform::VirtualClock clock;
        clock.advanceBy(rt.clock.now().time_since_epoch() + c.at);
        EXPECT_EQ(cache->isFresh(clock), c.fresh) << c.at.count();
    }
    // With no records there is no TTL to compare, so the answer is not fresh even at age 0.
    EXPECT_FALSE(SRVQueryRecordCache("_s._tcp.x", rt.clock.wallNow(), {}).isFresh(rt.clock));
}

TEST(SRVQueryRecord, ADamagedStoredNumberReadsAsAbsent) {
    // Takes a good coded record and replaces one number, so each case tests a single damaged
    // field.
    auto decoded = [](std::string_view key, Value number) {
        Value coded = *record("a.", 1, 1, 1, 60).encode();
        (*coded.asMap())[std::string(key)] = std::move(number);
        return SRVQueryRecord::decode(coded);
    };
    struct Case {
        const char* key;
        Value stored;
        std::string description;
    };
    // A number that is out of range or not a number reads as 0 and the record still decodes. For
    // example, 1 << 40 does not fit a 32-bit TTL, and -1 is no port. A TTL read as 0 also means
    // that the record no longer keeps an answer fresh.
    const Case cases[] = {
        {"tt", Value(1e300), "{\"a.\", port: 5222, ttl: 0, weight: 1, priority: 1}"},
        {"tt", Value(std::numeric_limits<double>::quiet_NaN()), "{\"a.\", port: 5222, ttl: 0, weight: 1, priority: 1}"},
        {"tt", Value(-5), "{\"a.\", port: 5222, ttl: 0, weight: 1, priority: 1}"},
        {"tt", Value(int64_t{1} << 40), "{\"a.\", port: 5222, ttl: 0, weight: 1, priority: 1}"},
        {"tt", Value(90.5), "{\"a.\", port: 5222, ttl: 90, weight: 1, priority: 1}"},  // a real in range is cut
        {"p", Value(-1), "{\"a.\", port: 0, ttl: 60, weight: 1, priority: 1}"},
        {"w", Value(-1e300), "{\"a.\", port: 5222, ttl: 60, weight: 0, priority: 1}"},
        {"pr", Value(INT64_MIN), "{\"a.\", port: 5222, ttl: 60, weight: 1, priority: 0}"},
    };
    for (const Case& c : cases) {
        auto read = decoded(c.key, c.stored);
        ASSERT_TRUE(read) << c.key;
        EXPECT_EQ(read->description(), c.description) << c.key;
    }
    // The limits of the twelve-bit range: 4096 is the first value above it, -1 the first below,
    // and 4095 is still kept.
    EXPECT_EQ(decoded("r", Value(4096))->random(), 0);
    EXPECT_EQ(decoded("r", Value(-1))->random(), 0);
    EXPECT_EQ(decoded("r", Value(4095))->random(), 4095);
}

TEST_F(SRVQueryRecordCacheTest, AnAnswerDatedFarFromNowOrAfterItIsNotFresh) {
    using Nanoseconds = std::chrono::duration<int64_t, std::nano>;
    // The largest TTL, about 68 years, takes expiry out of the picture, so the date alone decides.
    const std::vector<SRVQueryRecord> records = {record("a.", 1, 1, 1, INT32_MAX)};
    struct Case {
        const char* what;
        Value::Date resolved;
        bool fresh;
    };
    // With a clock past the epoch, now minus the earliest date overflows 64 bits, which isFresh
    // catches; the latest date gives a negative age, as does the date a minute ahead.
    const Case cases[] = {
        {"the earliest date", Value::Date(Nanoseconds(INT64_MIN)), false},
        {"the latest date", Value::Date(Nanoseconds(INT64_MAX)), false},
        {"a minute from now", rt.clock.wallNow() + 1min, false},
        {"a minute ago", rt.clock.wallNow() - 1min, true},
    };
    for (const Case& c : cases) {
        // Through the stored form, as the damaged entry would arrive.
        const Value coded = *SRVQueryRecordCache("_s._tcp.x", c.resolved, records).encode();
        defaults_->setObject(Value(platform::KeyedArchive::archive(coded)), SRVQueryRecordCache::kDefaultsKey);
        auto cache = SRVQueryRecordCache::cached(*defaults_);
        ASSERT_TRUE(cache) << c.what;
        EXPECT_EQ(cache->isFresh(rt.clock), c.fresh) << c.what;
    }
}

TEST_F(SRVQueryRecordCacheTest, AnUnreadableOrIncompleteEntryReadsAsNone) {
    // Archives the given fields under the real class name, so a case differs from a good entry
    // just in what it lists.
    auto archived = [](Value::Map fields) {
        return Value(platform::KeyedArchive::archive(platform::KeyedArchive::object("SRVQueryRecordCache", std::move(fields))));
    };
    Value recordValue = *record("a.", 1, 1, 1).encode();
    Value::Date date = rt.clock.wallNow();
    struct Case {
        const char* what;
        Value stored;
    };
    // The cases fail at different stages. The first two hold no archive, the missing fields, the
    // empty list and the bad record are refused by decode, and the unknown key by the class table,
    // as decode itself does not look for extra keys.
    const Case cases[] = {
        {"not an archive", Value(bytesOf("garbage"))},
        {"not bytes", Value("text")},
        {"no name", archived({{"rdt", date}, {"rcs", Value::Array{recordValue}}})},
        {"no date", archived({{"snm", "_s._tcp.x"}, {"rcs", Value::Array{recordValue}}})},
        {"no records", archived({{"snm", "_s._tcp.x"}, {"rdt", date}})},
        {"empty records", archived({{"snm", "_s._tcp.x"}, {"rdt", date}, {"rcs", Value::Array{}}})},
        {"a record without target",
         archived({{"snm", "_s._tcp.x"}, {"rdt", date},
                   {"rcs", Value::Array{platform::KeyedArchive::object("SRVQueryRecord", {{"p", 1}})}}})},
        {"an unknown key", archived({{"snm", "_s._tcp.x"}, {"rdt", date}, {"rcs", Value::Array{recordValue}}, {"x", 1}})},
    };
    for (const Case& c : cases) {
        defaults_->setObject(c.stored, SRVQueryRecordCache::kDefaultsKey);
        EXPECT_FALSE(SRVQueryRecordCache::cached(*defaults_)) << c.what;
    }
    // Without this good entry, a mistake in the helper above could make each refusal pass for the
    // wrong reason.
    defaults_->setObject(archived({{"snm", "_s._tcp.x"}, {"rdt", date}, {"rcs", Value::Array{recordValue}}}),
                         SRVQueryRecordCache::kDefaultsKey);
    EXPECT_TRUE(SRVQueryRecordCache::cached(*defaults_));  // the same entry, complete, reads
}

}  // namespace
}  // namespace qv
