/*
 * Checks that a predicate means the same thing wherever it is answered: as SQL over saved rows, on
 * unsaved objects in memory, and through a cache of compiled shapes. The fixture puts five fixed
 * rows in two places, a store file and the pending inserts of a context whose store is empty, and
 * the fetch tests expect identical answers from both. The cache tests need no store: they compile
 * a predicate through the cache and again afresh, then compare text, bindings and results.
 * Expected ranks are worked out by hand from the table of rows, so a change to a row can alter
 * many cases.
 */
#include "platform/store/Predicate.h"

#include <chrono>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include "platform/store/ManagedObjectContext.h"
#include "platform/store/PersistentStoreCoordinator.h"
#include "platform/testing/StoreTestSupport.h"
#include "platform/testing/TestRuntime.h"

namespace qv::platform::store {
namespace {

using testing::Note;
using namespace std::chrono_literals;

// The rows' dates lie around this one. Row 1 holds it exactly, so a strict "greater" than it must
// leave row 1 out and give rows 2 and 4.
const Value::Date t0 = Note::epoch();

// The rank is a plain number because the tests name rows by it and it is never missing. The other
// columns are values, so that `nullptr` can stand for a missing one.
struct Row {
    int64_t rank;
    Value channel, text, unread, priority, score, time, data;
};

// Nulls, empty texts and bytes, equal and differing cases and a 36-character address.
const std::vector<Row> kRows = {
    {1, "a", "hello", true, 5, 1.5, t0, Bytes{1, 2}},
    {2, "b", "world", false, -3, nullptr, t0 + 1s, nullptr},
    {3, nullptr, "", true, nullptr, 2.5, nullptr, Bytes{}},
    {4, "a", "Hello", false, 5, -1.0, t0 + 2s, Bytes{1}},
    {5, "10000000-0000-0000-0000-000000000001", "\xc3\xa9t\xc3\xa9", true, 0, 0.0, t0 - 1s, Bytes{9}},
};

// Takes the base object, so it fills both notes inserted in a context and notes instantiated on
// their own for `evaluate`.
void fill(ManagedObject& note, const Row& row) {
    note.setValue(Note::kRank, row.rank);
    note.setValue(Note::kChannel, row.channel);
    note.setValue(Note::kText, row.text);
    note.setValue(Note::kUnread, row.unread);
    note.setValue(Note::kPriority, row.priority);
    note.setValue(Note::kScore, row.score);
    note.setValue(Note::kTime, row.time);
    note.setValue(Note::kData, row.data);
}

// Inserts in the table's order, so insertion order equals rank order. The sort test relies on this
// for rows whose keys are equal.
void insertRows(ManagedObjectContext& context) {
    for (const auto& row : kRows) fill(*context.insertNewObject<Note>(), row);
}

// The same rows once saved (read from SQLite) and once unsaved (matched in memory).
struct PredicateTest : ::testing::Test {
    // Members are destroyed in reverse order: the contexts are released first, then the
    // coordinators, then the folder their files are in, and the runtime last. Keep this order when
    // adding a member.
    testing::TestRuntime rt;
    testing::TemporaryFolder folder;
    std::shared_ptr<PersistentStoreCoordinator> saved = std::make_shared<PersistentStoreCoordinator>(Note::model());
    std::shared_ptr<PersistentStoreCoordinator> empty = std::make_shared<PersistentStoreCoordinator>(Note::model());
    std::shared_ptr<ManagedObjectContext> stored;
    std::shared_ptr<ManagedObjectContext> unsaved;

    void SetUp() override {
        // A fatal failure here keeps the test body from running, so no test goes on with a store
        // that did not open.
        ASSERT_EQ(saved->addSQLiteStore(folder / "saved.sqlite"), std::nullopt);
        ASSERT_EQ(empty->addSQLiteStore(folder / "empty.sqlite"), std::nullopt);
        auto writer = ManagedObjectContext::makeMainQueueContext(rt.runtime, saved);
        insertRows(*writer);
        ASSERT_EQ(writer->save(), std::nullopt);
        // A second context, not the writer, so that fetches have to load the rows from the file
        // instead of meeting the objects just inserted.
        stored = ManagedObjectContext::makeMainQueueContext(rt.runtime, saved);
        // Setup never saves this context, so whatever it matches comes from its pending objects,
        // its store having no rows.
        unsaved = ManagedObjectContext::makeMainQueueContext(rt.runtime, empty);
        insertRows(*unsaved);
    }

    // Ranks matching `predicate` in rank order, checked to be the same in the store and in memory,
    // for fetches and counts alike.
    std::set<int64_t> matching(const Predicate& predicate) {
        // Sorting by rank lets the two results be compared as lists. A row returned twice by one
        // side would show there, while the set returned at the end would hide it.
        FetchRequest request("Note");
        request.predicate = predicate;
        request.sortDescriptors = {{"rank", true}};
        auto fromStore = stored->executeFetch(request);
        auto fromMemory = unsaved->executeFetch(request);
        EXPECT_TRUE(fromStore.ok() && fromMemory.ok());
        // The values of a failed fetch are not read. The expectation above has already failed the
        // test by then, so the empty set cannot pass for a right answer in the "empty in" case.
        if (!fromStore.ok() || !fromMemory.ok()) return {};
        EXPECT_EQ(Note::ranks(fromStore.value()), Note::ranks(fromMemory.value()));
        const auto storeCount = stored->count(request);
        const auto memoryCount = unsaved->count(request);
        EXPECT_EQ(storeCount.value(), static_cast<int64_t>(fromStore.value().size()));
        EXPECT_EQ(memoryCount.value(), static_cast<int64_t>(fromStore.value().size()));
        const auto list = Note::ranks(fromStore.value());
        return {list.begin(), list.end()};
    }
};

TEST_F(PredicateTest, MatchesTheSameRowsInTheStoreAndInMemory) {
    using P = Predicate;
    struct Case {
        const char* name;
        Predicate predicate;
        std::set<int64_t> expected;
    };
    // Priorities of ranks 1 to 5 are 5, -3, missing, 5, 0. "Less than 5" gives 2 and 5; its
    // negation gives 1, 3 and 4, because a comparison that does not match a missing value is
    // plainly false and NOT turns it true, unlike SQL's own NULL logic. Row 5's text takes five
    // bytes but is three characters long, so length 3 finds it. "Hello" sorts before "hello"
    // because H is 0x48 and h is 0x68.
    const std::vector<Case> cases = {
        {"equal text", P::equal("channel", "a"), {1, 4}},
        {"equal no value", P::equal("channel", nullptr), {3}},
        {"not equal keeps missing", P::notEqual("channel", "a"), {2, 3, 5}},
        {"not equal no value", P::notEqual("channel", nullptr), {1, 2, 4, 5}},
        {"boolean", P::equal("unread", true), {1, 3, 5}},
        {"and", P::equal("channel", "a") && P::equal("unread", true), {1}},
        {"or", P::equal("channel", "b") || P::isNil("channel"), {2, 3}},
        {"less skips missing", P::less("priority", 5), {2, 5}},
        {"not less keeps missing", !P::less("priority", 5), {1, 3, 4}},
        {"integer against a double", P::greater("score", 2), {3}},
        {"greater or equal", P::greaterOrEqual("score", 1.5), {1, 3}},
        {"date", P::greater("time", Value(t0)), {2, 4}},
        {"nil date", P::isNil("time"), {3}},
        {"empty bytes are a value", P::notNil("data"), {1, 3, 4, 5}},
        {"bytes order", P::less("data", Bytes{1, 2}), {3, 4}},
        {"case matters", P::equal("text", "hello"), {1}},
        {"text order is by bytes", P::lessOrEqual("text", "Hello"), {3, 4}},
        {"length", P::hasLength("channel", 36), {5}},
        {"other length keeps missing", !P::hasLength("channel", 36), {1, 2, 3, 4}},
        {"length counts characters", P::hasLength("text", 3), {5}},
        {"empty text has length 0", P::hasLength("text", 0), {3}},
        {"in", P::in("priority", {5, -3}), {1, 2, 4}},
        {"not in keeps missing", !P::in("priority", {5}), {2, 3, 5}},
        {"empty in", P::in("priority", {}), {}},
    };
    for (const auto& c : cases) EXPECT_EQ(matching(c.predicate), c.expected) << c.name;
}

// Both contexts are held to an order written by hand, so they cannot agree on a wrong one. With
// priorities 5, -3, missing, 5, 0, going up gives 3, 2, 5 and then the tied 1, 4. Going down
// reverses the tie as well: 4, 1, 5, 2, 3.
TEST_F(PredicateTest, SortsTheSameWayInTheStoreAndInMemory) {
    struct Case {
        std::vector<SortDescriptor> sort;
        std::vector<int64_t> expected;
    };
    // Missing values come first going up; equal keys fall back on insertion order.
    const std::vector<Case> cases = {
        {{{"priority", true}}, {3, 2, 5, 1, 4}},
        {{{"priority", false}}, {4, 1, 5, 2, 3}},
        {{{"channel", true}, {"time", false}}, {3, 5, 4, 1, 2}},
        {{{"data", true}}, {2, 3, 4, 1, 5}},
    };
    for (const auto& c : cases) {
        FetchRequest request("Note");
        request.sortDescriptors = c.sort;
        EXPECT_EQ(Note::ranks(stored->executeFetch(request).value()), c.expected);
        EXPECT_EQ(Note::ranks(unsaved->executeFetch(request).value()), c.expected);
    }
}

TEST_F(PredicateTest, RefusesConditionsTheEntityCannotAnswer) {
    using P = Predicate;
    // The last name contains a double quote, which would close a quoted column name in SQL. It has
    // to be refused as an attribute the entity does not have, before any statement is made from
    // it.
    const std::vector<std::pair<const char*, Predicate>> cases = {
        {"unknown attribute", P::equal("nope", 1)},
        {"value of another type", P::equal("priority", "five")},
        {"ordering against nothing", P::less("priority", nullptr)},
        {"length of a number", P::hasLength("priority", 1)},
        {"missing value in a list", P::in("priority", {1, nullptr})},
        {"a name that is no column", P::equal("rank\" OR 1=1 --", 1)},
    };
    for (const auto& [name, predicate] : cases) {
        FetchRequest request("Note");
        request.predicate = predicate;
        auto fetched = stored->executeFetch(request);
        // Fatal, because the next line reads the error, which a fetch that succeeded does not
        // have.
        ASSERT_FALSE(fetched.ok()) << name;
        EXPECT_EQ(fetched.error().code, StoreError::kInvalidRequest) << name;
        EXPECT_FALSE(stored->count(request).ok()) << name;
    }
}

TEST_F(PredicateTest, ValuesAreBoundNeverWrittenIntoTheStatement) {
    // A value that would end the statement if it were pasted in is just a text to compare.
    const std::string hostile = "a' OR '1'='1";
    auto note = unsaved->insertNewObject<Note>();
    note->setValue(Note::kChannel, hostile);
    // A rank outside the fixture's 1 to 5, so the new note can be told from the five rows saved
    // along with it.
    note->setValue(Note::kRank, 6);
    ASSERT_EQ(unsaved->save(), std::nullopt);
    // The context that saved the note still has it in memory. A new one has to send the condition
    // to SQLite, which is where binding matters.
    auto fresh = ManagedObjectContext::makeMainQueueContext(rt.runtime, empty);
    FetchRequest request("Note");
    request.predicate = Predicate::equal("channel", hostile);
    // Pasted into the text, the OR would hold for all six saved notes. Getting just rank 6 shows
    // that the quotes were compared as characters.
    EXPECT_EQ(Note::ranks(fresh->executeFetch(request).value()), std::vector<int64_t>{6});
    request.predicate = Predicate::equal("channel", "a' OR '1'='1' --");
    EXPECT_TRUE(fresh->executeFetch(request).value().empty());
}

// Reads through `binding`, so a predicate that borrows its values and one that keeps copies can be
// compared alike, in the order of their "?".
std::vector<Value> boundValues(const CompiledPredicate& predicate) {
    std::vector<Value> values;
    for (std::size_t i = 0; i < predicate.bindingCount(); ++i) values.push_back(predicate.binding(i));
    return values;
}

// What a predicate compiled through the cache gives, checked against compiling it afresh: the
// statement's text and bindings, the values reads look new objects up by, and the answer for
// every row.
void expectSameAsFresh(CompiledPredicateCache& cache, const Predicate& predicate, const EntityDescription& entity,
                       const char* name) {
    auto cached = cache.compile(predicate, entity);
    auto fresh = CompiledPredicate::compile(predicate, entity);
    // Leaves this helper and not the calling test, which goes on with its next case.
    ASSERT_TRUE(cached.ok() && fresh.ok()) << name;
    const auto& a = cached.value();
    const auto& b = fresh.value();
    EXPECT_EQ(a.sql(), b.sql()) << name;
    EXPECT_EQ(boundValues(a), boundValues(b)) << name;
    EXPECT_EQ(a.bindingAttributes(), b.bindingAttributes()) << name;
    EXPECT_EQ(a.requiredBindings(), b.requiredBindings()) << name;
    // The rows have Note's attributes, so for another entity the comparison ends with the text and
    // bindings. Entities are told apart by address.
    if (&entity != Note::entityDescription().get()) return;
    for (const auto& row : kRows) {
        auto note = Note::entityDescription()->instantiate();
        fill(*note, row);
        EXPECT_EQ(a.evaluate(note->values()), b.evaluate(note->values())) << name << ", row " << row.rank;
    }
}

TEST(CompiledPredicateCacheTest, APredicateOfACachedShapeBindsItsOwnValues) {
    using P = Predicate;
    const auto& note = *Note::entityDescription();
    struct Case {
        const char* name;
        Predicate first;
        Predicate second;  // the same shape, other values
    };
    const std::vector<Case> cases = {
        {"equal", P::equal("channel", "a"), P::equal("channel", "b")},
        {"equal no value", P::equal("channel", "a"), P::equal("channel", nullptr)},
        {"and", P::equal("channel", "a") && P::equal("unread", true), P::equal("channel", "b") && P::equal("unread", false)},
        {"not, or, nil", !(P::less("priority", 5) || P::isNil("channel")), !(P::less("priority", 0) || P::isNil("channel"))},
        {"a whole number for a double", P::greater("score", 1.5), P::greater("score", 2)},
        {"date", P::greater("time", Value(t0)), P::greater("time", Value(t0 + 1s))},
        {"length", P::hasLength("text", 5), P::hasLength("text", 0)},
        {"in", P::in("priority", {5, -3}), P::in("priority", {0, 7})},
        // Values that do not fit as they are, and more values than a predicate keeps in place.
        {"a date finer than the store keeps", P::greater("time", Value(t0)), P::greater("time", Value(t0 + 1500ns))},
        {"a number for a flag", P::equal("unread", true), P::equal("unread", 1)},
        {"a long list", P::in("priority", {1, 2, 3, 4, 5}), P::in("priority", {6, 7, 8, 9, 10})},
    };
    for (const auto& c : cases) {
        // A new cache for each case, so that its size counts the shapes of that case alone.
        CompiledPredicateCache cache;
        expectSameAsFresh(cache, c.first, note, c.name);
        expectSameAsFresh(cache, c.second, note, c.name);
        // Still one after the second predicate: its shape was found, or its values did not fit and
        // it was compiled afresh without adding an entry.
        EXPECT_EQ(cache.size(), 1u) << c.name;
    }
}

// A predicate compiled through the cache keeps its values where they were given: it holds them
// after the predicate it was compiled from is gone.
TEST(CompiledPredicateCacheTest, ACompiledPredicateOutlivesThePredicateItWasCompiledFrom) {
    const auto& note = *Note::entityDescription();
    // Forty characters are more than common standard libraries keep inside a string object, so the
    // text lies on the heap and a pointer left dangling is likelier to show.
    const std::string channel(40, 'c');
    CompiledPredicateCache cache;
    // Puts the shape in the cache first, so that the next predicate takes the path that can borrow
    // values instead of the one that compiles anew.
    ASSERT_TRUE(cache.compile(Predicate::equal("channel", "first") && Predicate::equal("unread", false), note).ok());
    // The predicate is a temporary, gone at the end of this statement. What is read below stays
    // valid because the compiled predicate shares ownership of its tree.
    auto compiled = cache.compile(Predicate::equal("channel", channel) && Predicate::equal("unread", true), note);
    ASSERT_TRUE(compiled.ok());
    EXPECT_EQ(boundValues(compiled.value()), (std::vector<Value>{Value(channel), Value(true)}));
    auto row = Note::entityDescription()->instantiate();
    row->setValue(Note::kChannel, channel);
    row->setValue(Note::kUnread, true);
    EXPECT_TRUE(compiled.value().evaluate(row->values()));
}

TEST(CompiledPredicateCacheTest, OtherConditionTextsAndEntitiesGetTheirOwnShape) {
    using P = Predicate;
    const auto& note = *Note::entityDescription();
    // The same names at other places and of other types.
    const auto other = EntityDescription::make("Other", {{"rank", AttributeType::String}, {"channel", AttributeType::Integer64}});
    CompiledPredicateCache cache;
    const std::vector<std::pair<const char*, Predicate>> shapes = {
        {"equal", P::equal("channel", "a")},
        {"not equal", P::notEqual("channel", "a")},
        {"another attribute", P::equal("text", "a")},
        {"a list of one", P::in("priority", {1})},
        {"a list of two", P::in("priority", {1, 2})},
        {"and", P::equal("channel", "a") && P::equal("unread", true)},
        {"or", P::equal("channel", "a") || P::equal("unread", true)},
        {"the operands the other way round", P::equal("unread", true) && P::equal("channel", "a")},
    };
    // The cache is shared by all the shapes, so its size must grow by one at each step; a shape
    // mistaken for an earlier one would leave it behind.
    for (std::size_t i = 0; i < shapes.size(); ++i) {
        expectSameAsFresh(cache, shapes[i].second, note, shapes[i].first);
        EXPECT_EQ(cache.size(), i + 1) << shapes[i].first;
    }
    expectSameAsFresh(cache, P::equal("rank", "five"), *other, "a text where the first entity has a number");
    // Note's equality on "channel" is already cached, as a text. Matching on operator and name
    // without the entity would hand that shape to an integer attribute.
    expectSameAsFresh(cache, P::equal("channel", 5), *other, "a number where the first entity has a text");
    EXPECT_EQ(cache.size(), shapes.size() + 2);
}

TEST(CompiledPredicateCacheTest, AValueTheCachedShapeCannotTakeFailsAsWhenCompiledAfresh) {
    using P = Predicate;
    const auto& note = *Note::entityDescription();
    CompiledPredicateCache cache;
    const std::vector<std::tuple<const char*, Predicate, Predicate>> cases = {
        {"value of another type", P::equal("priority", 5), P::equal("priority", "five")},
        {"ordering against nothing", P::less("priority", 5), P::less("priority", nullptr)},
        {"missing value in a list", P::in("priority", {1, 2}), P::in("priority", {1, nullptr})},
    };
    for (const auto& [name, good, bad] : cases) {
        // Caches the shape first, so the bad value meets an entry that matches in all but the
        // value.
        ASSERT_TRUE(cache.compile(good, note).ok()) << name;
        auto failed = cache.compile(bad, note);
        ASSERT_FALSE(failed.ok()) << name;
        EXPECT_EQ(failed.error().code, StoreError::kInvalidRequest) << name;
        EXPECT_EQ(failed.error(), CompiledPredicate::compile(bad, note).error()) << name;
        // The shape stays for the next predicate that fits it.
        expectSameAsFresh(cache, good, note, name);
    }
    // One shape for each case: neither the failed compiles nor the repeated good ones added an
    // entry.
    EXPECT_EQ(cache.size(), cases.size());
}

}  // namespace
}  // namespace qv::platform::store
