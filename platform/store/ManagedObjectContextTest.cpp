#include "platform/store/ManagedObjectContext.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <initializer_list>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <boost/asio/io_context.hpp>
#include <gtest/gtest.h>

#include "platform/testing/RunLoopWait.h"
#include "platform/testing/StoreTestSupport.h"
#include "platform/testing/TestRuntime.h"

namespace qv::platform::store {
namespace {

using testing::Note;
using namespace std::chrono_literals;

const Value::Date t0 = Note::epoch();

struct ContextTest : ::testing::Test {
    testing::TestRuntime rt;
    testing::TemporaryFolder folder;
    std::shared_ptr<PersistentStoreCoordinator> coordinator = open();
    std::shared_ptr<ManagedObjectContext> context = ManagedObjectContext::makeMainQueueContext(rt.runtime, coordinator);

    std::shared_ptr<PersistentStoreCoordinator> open() {
        auto opened = std::make_shared<PersistentStoreCoordinator>(Note::model());
        EXPECT_EQ(opened->addSQLiteStore(folder / "notes.sqlite"), std::nullopt);
        return opened;
    }
    std::shared_ptr<Note> insert(ManagedObjectContext& into, int64_t rank, Value::Date time, bool unread = false,
                                 std::string channel = "c") {
        auto note = into.insertNewObject<Note>();
        note->setValue(Note::kRank, rank);
        note->setValue(Note::kTime, time);
        note->setValue(Note::kUnread, unread);
        note->setValue(Note::kChannel, std::move(channel));
        return note;
    }
    // A window of the notes (of one channel, when given), newest first; a limit of 0 reads to the end.
    static StoreResult<std::vector<std::shared_ptr<ManagedObject>>> newestFirst(ManagedObjectContext& in,
                                                                               std::size_t offset, std::size_t limit,
                                                                               const char* channel = nullptr) {
        FetchRequest request("Note");
        if (channel) request.predicate = Predicate::equal("channel", channel);
        request.sortDescriptors = {{"time", false}};
        request.fetchOffset = offset;
        request.fetchLimit = limit;
        return in.executeFetch(request);
    }
    // The context's objects of the notes of `ranks`, held (the others are let go).
    std::map<int64_t, std::shared_ptr<ManagedObject>> holdRanks(std::initializer_list<int64_t> ranks) {
        std::map<int64_t, std::shared_ptr<ManagedObject>> held;
        auto all = context->executeFetch(FetchRequest("Note"));
        EXPECT_TRUE(all.ok());
        if (!all.ok()) return held;
        for (auto& note : all.value()) {
            const auto rank = note->value(Note::kRank).integerOr(-1);
            if (std::find(ranks.begin(), ranks.end(), rank) != ranks.end()) held[rank] = note;
        }
        return held;
    }
    // A context of its own over a coordinator of its own: it reads only what reached the file.
    std::shared_ptr<ManagedObjectContext> reader() {
        return ManagedObjectContext::makeMainQueueContext(rt.runtime, open());
    }
};

TEST_F(ContextTest, SavedValuesOfEveryKindReadBackFromTheFile) {
    const auto time = t0 + 1234567ns;  // kept to the microsecond
    auto note = context->insertNewObject<Note>();
    note->setValue(Note::kChannel, "ch\xc3\xa9");
    note->setValue(Note::kText, std::string("with\0nul", 8));
    note->setValue(Note::kUnread, true);
    note->setValue(Note::kPriority, -32768);
    note->setValue(Note::kScore, 2);  // a whole number for a double
    note->setValue(Note::kTime, time);
    note->setValue(Note::kData, Bytes{0, 255, 7});
    note->setValue(Note::kRank, int64_t{1} << 62);
    ASSERT_EQ(context->save(), std::nullopt);

    auto fetched = reader()->executeFetch(FetchRequest("Note"));
    ASSERT_TRUE(fetched.ok());
    ASSERT_EQ(fetched.value().size(), 1u);
    const auto& read = *fetched.value().front();
    EXPECT_EQ(read.value(Note::kChannel), Value("ch\xc3\xa9"));
    EXPECT_EQ(read.value(Note::kText), Value(std::string("with\0nul", 8)));
    EXPECT_EQ(read.value(Note::kUnread), Value(true));
    EXPECT_EQ(read.value(Note::kPriority), Value(-32768));
    EXPECT_EQ(read.value(Note::kScore), Value(2.0));
    EXPECT_EQ(read.value(Note::kTime), Value(std::chrono::time_point_cast<std::chrono::microseconds>(time)));
    EXPECT_EQ(read.value(Note::kData), Value(Bytes{0, 255, 7}));
    EXPECT_EQ(read.value(Note::kRank), Value(int64_t{1} << 62));
    EXPECT_EQ(read.objectID().primaryKey, note->objectID().primaryKey);
}

TEST_F(ContextTest, MissingValuesAreSavedAsMissingBesideRowsThatHaveThem) {
    // Every optional attribute, with a value and without: rows written one after another by the
    // same statements, so that no row may keep what the row before it held.
    const std::vector<std::pair<std::size_t, Value>> values = {
        {Note::kChannel, "c"}, {Note::kPriority, 7}, {Note::kScore, 2.5},
        {Note::kTime, t0},     {Note::kData, Bytes{1, 2}}, {Note::kRank, 9},
    };
    auto fill = [&](ManagedObject& note, bool withValues) {
        for (const auto& [attribute, value] : values) note.setValue(attribute, withValues ? value : Value());
    };
    const std::vector<bool> firstValues = {true, false, true, false};
    std::vector<std::shared_ptr<Note>> notes;
    for (bool withValues : firstValues) {
        notes.push_back(context->insertNewObject<Note>());
        fill(*notes.back(), withValues);
    }
    auto expectStored = [&](const char* step, bool flipped) {
        auto stored = reader()->executeFetch(FetchRequest("Note")).value();
        ASSERT_EQ(stored.size(), notes.size()) << step;
        std::map<int64_t, const ManagedObject*> byKey;
        for (const auto& row : stored) byKey[row->objectID().primaryKey] = row.get();
        for (std::size_t i = 0; i < notes.size(); ++i) {
            const auto* row = byKey[notes[i]->objectID().primaryKey];
            ASSERT_NE(row, nullptr) << step << ": note " << i;
            const bool withValues = firstValues[i] != flipped;
            for (const auto& [attribute, value] : values) {
                EXPECT_EQ(row->value(attribute), withValues ? value : Value())
                    << step << ": note " << i << ", attribute " << attribute;
            }
        }
    };
    ASSERT_EQ(context->save(), std::nullopt);
    expectStored("inserted", false);

    // Each row takes the other kind: values where it had none, none where it had values.
    for (std::size_t i = 0; i < notes.size(); ++i) fill(*notes[i], !firstValues[i]);
    ASSERT_EQ(context->save(), std::nullopt);
    expectStored("updated", true);
}

TEST_F(ContextTest, OneObjectPerRowAndOnlyChangedObjectsAreHeld) {
    insert(*context, 1, t0);
    ASSERT_EQ(context->save(), std::nullopt);
    auto first = context->executeFetch(FetchRequest("Note")).value().front();
    auto second = context->executeFetch(FetchRequest("Note")).value().front();
    EXPECT_EQ(first, second);
    EXPECT_EQ(context->registeredObject(first->objectID()), first);
    std::weak_ptr<ManagedObject> released = first;
    const auto id = first->objectID();
    first.reset();
    second.reset();
    EXPECT_TRUE(released.expired());
    EXPECT_EQ(context->registeredObject(id), nullptr);
}

TEST_F(ContextTest, FetchesMergeUnsavedChangesIntoTheStoredOrderAndWindow) {
    std::vector<std::shared_ptr<Note>> notes;
    for (int i = 0; i < 10; ++i) notes.push_back(insert(*context, i, t0 + std::chrono::seconds(i)));
    ASSERT_EQ(context->save(), std::nullopt);

    notes[3]->setValue(Note::kTime, t0 + 100s);  // moves to the top
    context->deleteObject(notes[9]);             // the newest goes
    insert(*context, 10, t0 + 50s);              // second newest, never saved

    struct Case {
        std::size_t offset, limit;
        std::vector<int64_t> expected;
    };
    for (const Case& c : {Case{0, 3, {3, 10, 8}}, Case{1, 3, {10, 8, 7}}, Case{8, 0, {1, 0}}, Case{0, 0, {3, 10, 8, 7, 6, 5, 4, 2, 1, 0}}}) {
        auto page = newestFirst(*context, c.offset, c.limit);
        ASSERT_TRUE(page.ok());
        EXPECT_EQ(Note::ranks(page.value()), c.expected) << c.offset << "+" << c.limit;
    }
    // The file still holds the saved state.
    FetchRequest request("Note");
    request.sortDescriptors = {{"time", false}};
    request.fetchLimit = 2;
    EXPECT_EQ(Note::ranks(reader()->executeFetch(request).value()), (std::vector<int64_t>{9, 8}));
}

// Rows another connection changed: an object the context holds for one takes the stored values
// whenever a read reads the row, whether the row then falls in the read's window or not, and
// takes its place in the order by them.
TEST_F(ContextTest, AWindowOverUnsavedRowsKeepsHeldObjectsUpToDateInItAndOutOfIt) {
    for (int64_t rank = 0; rank < 6; ++rank) insert(*context, rank, t0 + std::chrono::seconds(rank));
    ASSERT_EQ(context->save(), std::nullopt);
    auto held = holdRanks({1, 4});
    ASSERT_EQ(held.size(), 2u);
    insert(*context, 10, t0 + 50s);
    insert(*context, 11, t0 + 200s);

    auto writer = reader();
    struct Case {
        std::size_t offset, limit;
        std::vector<int64_t> expected;
    };
    // The other connection moves 4 to the top of the file (below the unsaved 11) and writes new
    // texts for 1 and 4 before each read.
    const std::vector<Case> cases = {
        {0, 1, {11}}, {2, 1, {10}}, {0, 2, {11, 4}}, {3, 2, {5, 3}}, {6, 0, {1, 0}}, {0, 0, {11, 4, 10, 5, 3, 2, 1, 0}},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const auto& c = cases[i];
        const std::string text = "text " + std::to_string(i);
        FetchRequest stored("Note");
        stored.predicate = Predicate::in("rank", {Value(1), Value(4)});
        auto changing = writer->executeFetch(stored);
        ASSERT_TRUE(changing.ok());
        for (auto& note : changing.value()) {
            note->setValue(Note::kText, text);
            if (note->value(Note::kRank) == Value(4)) note->setValue(Note::kTime, t0 + 100s);
        }
        ASSERT_EQ(writer->save(), std::nullopt);

        auto page = newestFirst(*context, c.offset, c.limit);
        ASSERT_TRUE(page.ok());
        EXPECT_EQ(Note::ranks(page.value()), c.expected) << c.offset << "+" << c.limit;
        for (const auto& note : page.value()) {
            const auto kept = held.find(note->value(Note::kRank).integerOr(-1));
            if (kept != held.end()) {
                EXPECT_EQ(note, kept->second) << "one object per row";
            }
        }
        // 4, the file's newest row, is read every time, in the window or out of it (0+1, 2+1).
        EXPECT_EQ(held[4]->value(Note::kText), Value(text)) << c.offset << "+" << c.limit;
        EXPECT_EQ(held[4]->value(Note::kTime), Value(t0 + 100s));
        if (std::count(c.expected.begin(), c.expected.end(), 1) > 0) {
            EXPECT_EQ(held[1]->value(Note::kText), Value(text)) << c.offset << "+" << c.limit;
        }
    }
}

// A read by keys (`includesPropertyValues` false) answers with a full read's objects: held ones
// as they are when they have changes and up to date when the file moved on, unsaved changes and
// inserts merged, windows cut alike (in order when one is asked for; without one, as sets).
TEST_F(ContextTest, AReadByKeysGivesTheObjectsAFullReadGives) {
    for (int64_t rank = 0; rank < 6; ++rank) insert(*context, rank, t0 + std::chrono::seconds(rank), false, rank % 2 ? "b" : "a");
    ASSERT_EQ(context->save(), std::nullopt);
    auto held = holdRanks({1, 2});
    ASSERT_EQ(held.size(), 2u);
    auto writer = reader();
    struct Case {
        std::optional<Predicate> predicate;
        bool newestFirst;
        std::size_t offset, limit;
        std::vector<int64_t> expected;  // sorted when no order is asked for
    };
    // Reads in `in` (the context, or a child of it on a queue of its own).
    ManagedObjectContext* in = context.get();
    const auto read = [&](const FetchRequest& request) {
        StoreResult<std::vector<std::shared_ptr<ManagedObject>>> result = StoreError::store(0, "not read");
        if (in == context.get()) return in->executeFetch(request);
        in->performAndWait([&] { result = in->executeFetch(request); });
        return result;
    };
    const auto run = [&](const std::vector<Case>& cases, const char* phase) {
        for (std::size_t i = 0; i < cases.size(); ++i) {
            const auto& c = cases[i];
            SCOPED_TRACE(std::string(phase) + " case " + std::to_string(i));
            // The other connection writes a new text for 1 before each read.
            const std::string text = std::string(phase) + " " + std::to_string(i);
            FetchRequest one("Note");
            one.predicate = Predicate::equal("rank", 1);
            auto theirs = writer->executeFetch(one);
            ASSERT_TRUE(theirs.ok() && theirs.value().size() == 1u);
            theirs.value().front()->setValue(Note::kText, text);
            ASSERT_EQ(writer->save(), std::nullopt);

            FetchRequest request("Note");
            request.predicate = c.predicate;
            if (c.newestFirst) request.sortDescriptors = {{"time", false}};
            request.fetchOffset = c.offset;
            request.fetchLimit = c.limit;
            request.includesPropertyValues = false;
            auto byKeys = read(request);
            ASSERT_TRUE(byKeys.ok());
            auto ranks = Note::ranks(byKeys.value());
            if (!c.newestFirst) std::sort(ranks.begin(), ranks.end());
            EXPECT_EQ(ranks, c.expected);
            for (const auto& note : byKeys.value()) {
                const auto rank = note->value(Note::kRank).integerOr(-1);
                if (in == context.get() && held.count(rank)) {
                    EXPECT_EQ(note, held[rank]) << "one object per row";
                }
                if (rank == 1) {
                    EXPECT_EQ(note->value(Note::kText), Value(text)) << "read afresh";
                }
            }
            request.includesPropertyValues = true;
            auto full = read(request);
            ASSERT_TRUE(full.ok());
            auto fullRanks = Note::ranks(full.value());
            if (!c.newestFirst) std::sort(fullRanks.begin(), fullRanks.end());
            EXPECT_EQ(fullRanks, ranks);
        }
    };
    // Nothing unsaved: the file's rows alone, the order and window from the file.
    run({
            {Predicate::equal("channel", "a"), false, 0, 0, {0, 2, 4}},
            {Predicate::equal("channel", "z"), false, 0, 1, {}},
            {Predicate::equal("rank", 1), false, 0, 1, {1}},
            {Predicate::equal("channel", "b"), true, 1, 1, {3}},
            {std::nullopt, true, 2, 3, {3, 2, 1}},
        },
        "stored");
    // Unsaved: 2 changed (now of "b"), 0 changed (text only), a new 10 of "a", 4 deleted.
    held[2]->setValue(Note::kChannel, "b");
    FetchRequest zeroAndFour("Note");
    zeroAndFour.predicate = Predicate::in("rank", {Value(0), Value(4)});
    auto changing = context->executeFetch(zeroAndFour);
    ASSERT_TRUE(changing.ok() && changing.value().size() == 2u);
    for (const auto& note : changing.value()) {
        if (note->value(Note::kRank) == Value(0)) note->setValue(Note::kText, "mine");
        else context->deleteObject(note);
    }
    insert(*context, 10, t0 + 50s, false, "a");
    run({
            {Predicate::equal("channel", "a"), false, 0, 0, {0, 10}},
            {Predicate::equal("channel", "b"), false, 0, 0, {1, 2, 3, 5}},
            {Predicate::equal("rank", 4), false, 0, 1, {}},
            {Predicate::equal("rank", 1), false, 0, 1, {1}},
            {Predicate::equal("channel", "b"), true, 1, 2, {3, 2}},
            {std::nullopt, true, 0, 2, {10, 5}},
        },
        "unsaved");
    // A child sees its parent's unsaved state over the file, a new row of its own beside it.
    auto child = ManagedObjectContext::makePrivateQueueContext(context, "child");
    child->performAndWait([&] { insert(*child, 11, t0 + 3s, false, "b"); });
    in = child.get();
    run({
            {Predicate::equal("channel", "a"), false, 0, 0, {0, 10}},
            {Predicate::equal("channel", "b"), true, 0, 3, {5, 11, 3}},  // 11 and 3 tie on time: by key
            {Predicate::equal("channel", "b"), true, 3, 1, {2}},
            {std::nullopt, true, 1, 1, {5}},
        },
        "child");
}

// Reads of one condition's shape (other values, orders, windows, counts) each run a statement of
// their own, kept from one read to the next: each answers as its first read did, also once the
// connection let go of its prepared statements (more were prepared than it keeps).
TEST_F(ContextTest, ReadsOfAKnownShapeAnswerAsTheirFirstReadDid) {
    for (int64_t rank = 1; rank <= 6; ++rank) {
        insert(*context, rank, t0 + std::chrono::seconds(10 - rank), rank % 2 == 0, rank <= 4 ? "a" : "b");
    }
    ASSERT_EQ(context->save(), std::nullopt);
    struct Case {
        const char* name;
        std::optional<Predicate> predicate;
        std::vector<SortDescriptor> sort;
        std::size_t limit, offset;
        std::vector<int64_t> ranks;
        int64_t count;
    };
    const std::vector<Case> cases = {
        {"a, oldest first", Predicate::equal("channel", "a"), {{"time", true}}, 0, 0, {4, 3, 2, 1}, 4},
        {"a, newest first", Predicate::equal("channel", "a"), {{"time", false}}, 0, 0, {1, 2, 3, 4}, 4},
        {"b, oldest first", Predicate::equal("channel", "b"), {{"time", true}}, 0, 0, {6, 5}, 2},
        {"a, the first two", Predicate::equal("channel", "a"), {{"rank", true}}, 2, 0, {1, 2}, 4},
        {"a, a window", Predicate::equal("channel", "a"), {{"rank", true}}, 2, 1, {2, 3}, 4},
        {"a, all but the first", Predicate::equal("channel", "a"), {{"rank", true}}, 0, 1, {2, 3, 4}, 4},
        {"b, the same window", Predicate::equal("channel", "b"), {{"rank", true}}, 2, 1, {6}, 2},
        {"unread in a", Predicate::equal("channel", "a") && Predicate::equal("unread", true), {{"rank", true}}, 0, 0,
         {2, 4}, 2},
        {"every note", std::nullopt, {{"rank", false}}, 0, 0, {6, 5, 4, 3, 2, 1}, 6},
        {"every note, a window", std::nullopt, {{"rank", false}}, 1, 0, {6}, 6},
    };
    auto check = [&](const char* when) {
        for (const auto& c : cases) {
            FetchRequest request("Note");
            request.predicate = c.predicate;
            request.sortDescriptors = c.sort;
            request.fetchLimit = c.limit;
            request.fetchOffset = c.offset;
            auto fetched = context->executeFetch(request);
            ASSERT_TRUE(fetched.ok()) << c.name << ", " << when;
            EXPECT_EQ(Note::ranks(fetched.value()), c.ranks) << c.name << ", " << when;
            EXPECT_EQ(context->count(request).value(), c.count) << c.name << ", " << when;
        }
    };
    check("first");
    check("again");
    // Dictionaries of every set of attributes, distinct and not: more statements than the
    // connection keeps prepared.
    const auto& attributes = Note::entityDescription()->attributes();
    for (unsigned set = 1; set < (1u << attributes.size()); ++set) {
        for (bool distinct : {false, true}) {
            FetchRequest request("Note");
            for (std::size_t i = 0; i < attributes.size(); ++i) {
                if (set & (1u << i)) request.propertiesToFetch.push_back(attributes[i].name);
            }
            request.returnsDistinctResults = distinct;
            ASSERT_TRUE(context->fetchDictionaries(request).ok());
        }
    }
    check("after the connection let go of its statements");
}

TEST_F(ContextTest, CountsSeeUnsavedChangesOfTheContext) {
    std::vector<std::shared_ptr<Note>> notes;
    for (int i = 0; i < 6; ++i) notes.push_back(insert(*context, i, t0, i % 2 == 0, i < 3 ? "a" : "b"));
    ASSERT_EQ(context->save(), std::nullopt);
    FetchRequest unreadInA("Note");
    unreadInA.predicate = Predicate::equal("channel", "a") && Predicate::equal("unread", true);
    ASSERT_EQ(context->count(unreadInA).value(), 2);  // ranks 0 and 2

    notes[0]->setValue(Note::kUnread, false);     // read
    notes[4]->setValue(Note::kChannel, "a");      // moves in, unread
    context->deleteObject(notes[2]);              // an unread one goes
    insert(*context, 7, t0, true, "a");           // a new unread one
    insert(*context, 8, t0, true, "b");           // elsewhere
    EXPECT_EQ(context->count(unreadInA).value(), 2);  // ranks 4 and 7
    EXPECT_EQ(context->count(FetchRequest("Note")).value(), 7);

    ASSERT_EQ(context->save(), std::nullopt);
    EXPECT_EQ(reader()->count(unreadInA).value(), 2);
    EXPECT_EQ(context->count(unreadInA).value(), 2);
}

// Reads look new objects up by the values of the attributes that lead an index ("channel"):
// whatever happened to those values since the objects were inserted, every read (of the context,
// of a child, and of the file once saved) finds the same objects, also for conditions that do not
// ask one such attribute for one value.
TEST_F(ContextTest, ReadsOfNewObjectsFollowEveryChangeOfTheirValues) {
    std::vector<std::shared_ptr<Note>> notes;
    for (const char* channel : {"a", "a", "b", "b", "", "a", "c", "a"}) {
        notes.push_back(insert(*context, static_cast<int64_t>(notes.size()), t0, false, channel));
    }
    notes[4]->setValue(Note::kChannel, "c");      // from no value
    notes[1]->setValue(Note::kChannel, "b");      // moved
    notes[2]->setValue(Note::kChannel, "a");
    notes[3]->setValue(Note::kChannel, "a");      // and back
    notes[3]->setValue(Note::kChannel, "b");
    notes[5]->setValue(Note::kChannel, nullptr);  // to no value
    notes[6]->setValue(Note::kChannel, "c");      // the same value again
    notes[0]->setValue(Note::kUnread, true);
    notes[6]->setValue(Note::kUnread, true);
    context->deleteObject(notes[7]);              // gone before it was ever saved
    notes[4]->setValue(Note::kChannel, std::string());
    notes[4]->setValue(Note::kChannel, "c");

    struct Case {
        const char* name;
        Predicate predicate;
        std::vector<int64_t> ranks;
    };
    const std::vector<Case> cases = {
        {"one value", Predicate::equal("channel", "a"), {0, 2}},
        {"a moved object's new value", Predicate::equal("channel", "b"), {1, 3}},
        {"with another condition", Predicate::equal("channel", "c") && Predicate::equal("unread", true), {6}},
        {"nested",
         Predicate::greaterOrEqual("rank", 0) && (Predicate::equal("channel", "c") && Predicate::equal("unread", false)),
         {4}},
        {"two values at once", Predicate::equal("channel", "a") && Predicate::equal("channel", "b"), {}},
        {"a value no object holds", Predicate::equal("channel", "z"), {}},
        {"a deleted object's value", Predicate::equal("channel", "a") && Predicate::equal("rank", 7), {}},
        {"no value", Predicate::equal("channel", nullptr), {5}},
        {"either value", Predicate::equal("channel", "a") || Predicate::equal("channel", "c"), {0, 2, 4, 6}},
        {"not the value", !Predicate::equal("channel", "a"), {1, 3, 4, 5, 6}},
        {"a list of values", Predicate::in("channel", {Value("b"), Value("c")}), {1, 3, 4, 6}},
        {"an attribute that leads no index", Predicate::equal("rank", 3), {3}},
    };
    auto check = [&](ManagedObjectContext& reading, const char* where) {
        for (const auto& c : cases) {
            FetchRequest request("Note");
            request.predicate = c.predicate;
            request.sortDescriptors = {{"rank", true}};
            auto found = reading.executeFetch(request);
            ASSERT_TRUE(found.ok()) << where << ": " << c.name;
            EXPECT_EQ(Note::ranks(found.value()), c.ranks) << where << ": " << c.name;
            EXPECT_EQ(reading.count(request).value(), static_cast<int64_t>(c.ranks.size())) << where << ": " << c.name;
        }
    };
    check(*context, "unsaved");
    auto child = ManagedObjectContext::makePrivateQueueContext(context, "store.test.background");
    child->performAndWait([&] { check(*child, "a child"); });
    ASSERT_EQ(context->save(), std::nullopt);
    check(*reader(), "the file");
    check(*context, "saved");
}

// What a read finds among the new objects stays right through a save that fails (the changes stay),
// a save that writes them (new objects after it are looked up afresh), and a child's changes to
// objects the parent inserted.
TEST_F(ContextTest, ReadsOfNewObjectsStayRightThroughSavesAndAChildsChanges) {
    auto inChannel = [](ManagedObjectContext& reading, const char* channel) {
        FetchRequest request("Note");
        request.predicate = Predicate::equal("channel", channel);
        request.sortDescriptors = {{"rank", true}};
        return Note::ranks(reading.executeFetch(request).value());
    };
    using Ranks = std::vector<int64_t>;

    auto refused = insert(*context, 1, t0, false, "a");
    refused->setValue(Note::kText, nullptr);  // mandatory
    ASSERT_TRUE(context->save().has_value());
    EXPECT_EQ(inChannel(*context, "a"), Ranks{1});
    refused->setValue(Note::kChannel, "b");
    EXPECT_EQ(inChannel(*context, "a"), Ranks{});
    EXPECT_EQ(inChannel(*context, "b"), Ranks{1});
    refused->setValue(Note::kText, "");
    ASSERT_EQ(context->save(), std::nullopt);
    EXPECT_EQ(inChannel(*reader(), "b"), Ranks{1});

    refused->setValue(Note::kChannel, "a");  // a stored object now
    insert(*context, 2, t0, false, "b");
    EXPECT_EQ(inChannel(*context, "a"), Ranks{1});
    EXPECT_EQ(inChannel(*context, "b"), Ranks{2});

    // A child's new object reaches the parent as one of its inserts; the child then moves it.
    auto child = ManagedObjectContext::makePrivateQueueContext(context, "store.test.background");
    std::shared_ptr<ManagedObject> pushed;
    child->performAndWait([&] {
        pushed = insert(*child, 3, t0, false, "d");
        EXPECT_EQ(child->save(), std::nullopt);
    });
    rt.runUntilIdle();
    EXPECT_EQ(inChannel(*context, "d"), Ranks{3});
    child->performAndWait([&] {
        pushed->setValue(Note::kChannel, "e");
        EXPECT_EQ(child->save(), std::nullopt);
    });
    rt.runUntilIdle();
    EXPECT_EQ(inChannel(*context, "d"), Ranks{});
    EXPECT_EQ(inChannel(*context, "e"), Ranks{3});
    auto other = ManagedObjectContext::makePrivateQueueContext(context, "store.test.other");
    Ranks seen;
    other->performAndWait([&] { seen = inChannel(*other, "e"); });
    EXPECT_EQ(seen, Ranks{3});

    ASSERT_EQ(context->save(), std::nullopt);
    auto file = reader();
    EXPECT_EQ(inChannel(*file, "a"), Ranks{1});
    EXPECT_EQ(inChannel(*file, "b"), Ranks{2});
    EXPECT_EQ(inChannel(*file, "e"), Ranks{3});
}

// A new object given its values before it joins the context: nothing sees it half made, and
// afterwards it is an insert like any other (looked up by its values, seen by a child, announced
// once as inserted, saved, its values brought to their attributes' kinds and checked on save).
TEST_F(ContextTest, ANewObjectFilledBeforeItJoinsTheContextIsSeenWhole) {
    auto child = ManagedObjectContext::makePrivateQueueContext(context, "store.test.fill");
    rt.runUntilIdle();
    std::vector<ObjectChanges> batches;
    auto observation = context->addChangeObserver([&](const ObjectChanges& changes) { batches.push_back(changes); });
    FetchRequest inChannel("Note");
    inChannel.predicate = Predicate::equal("channel", "a");

    auto note = context->insertNewObject<Note>([&](Note& fresh) {
        EXPECT_EQ(fresh.managedObjectContext(), nullptr);
        fresh.setValue(Note::kChannel, "a");
        fresh.setValue(Note::kRank, 7);
        fresh.setValue(Note::kScore, 2);  // a whole number for a double
        fresh.setValue(Note::kTime, t0);
        EXPECT_FALSE(context->hasChanges());
        EXPECT_EQ(context->count(inChannel).value(), 0);
    });
    ASSERT_NE(note, nullptr);
    EXPECT_EQ(note->managedObjectContext(), context.get());
    EXPECT_TRUE(note->isInserted());
    EXPECT_EQ(note->value(Note::kScore), Value(2.0));
    EXPECT_EQ(Note::ranks(context->executeFetch(inChannel).value()), std::vector<int64_t>{7});
    std::vector<int64_t> seenByChild;
    child->performAndWait([&] { seenByChild = Note::ranks(child->executeFetch(inChannel).value()); });
    EXPECT_EQ(seenByChild, std::vector<int64_t>{7});

    rt.runUntilIdle();
    ASSERT_EQ(batches.size(), 1u);
    EXPECT_EQ(batches[0].inserted, (std::vector<std::shared_ptr<ManagedObject>>{note}));
    EXPECT_TRUE(batches[0].updated.empty());

    ASSERT_EQ(context->save(), std::nullopt);
    auto file = reader()->executeFetch(inChannel).value();
    ASSERT_EQ(Note::ranks(file), std::vector<int64_t>{7});
    EXPECT_EQ(file[0]->value(Note::kScore), Value(2.0));

    auto refused = context->insertNewObject<Note>([](Note& fresh) { fresh.setValue(Note::kText, 5); });
    auto error = context->save();
    ASSERT_TRUE(error.has_value());
    EXPECT_EQ(error->code, StoreError::kValueOfWrongType);
    EXPECT_TRUE(refused->isInserted());

    bool filled = false;
    EXPECT_EQ(context->insertNewObject("Nothing", [&](ManagedObject&) { filled = true; }), nullptr);
    EXPECT_FALSE(filled);
}

TEST_F(ContextTest, ChangesAreAnnouncedOncePerTurnOfTheQueue) {
    auto kept = insert(*context, 1, t0);
    auto gone = insert(*context, 2, t0);
    ASSERT_EQ(context->save(), std::nullopt);
    rt.runUntilIdle();

    std::vector<ObjectChanges> batches;
    auto observation = context->addChangeObserver([&](const ObjectChanges& changes) { batches.push_back(changes); });
    std::vector<Value> notices;
    auto token = rt.center.addObserver(ManagedObjectContext::kObjectsDidChangeNotification, context.get(),
                                       [&](const Notification& note) { notices.push_back(note.userInfo); });

    auto added = insert(*context, 3, t0);
    kept->setValue(Note::kText, "one");
    kept->setValue(Note::kText, "two");
    context->deleteObject(gone);
    auto fleeting = insert(*context, 4, t0);
    context->deleteObject(fleeting);  // inserted and dropped within the turn: nobody hears of it
    EXPECT_TRUE(batches.empty());
    rt.runUntilIdle();

    ASSERT_EQ(batches.size(), 1u);
    EXPECT_EQ(batches[0].inserted, (std::vector<std::shared_ptr<ManagedObject>>{added}));
    EXPECT_EQ(batches[0].updated, (std::vector<std::shared_ptr<ManagedObject>>{kept}));
    EXPECT_EQ(batches[0].deleted, (std::vector<std::shared_ptr<ManagedObject>>{gone}));
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_EQ(*notices[0].find("inserted"), Value(Value::Array{"Note"}));
    EXPECT_EQ(*notices[0].find("deleted"), Value(Value::Array{"Note"}));

    // An object inserted in one turn and changed in the next is updated, not inserted again.
    added->setValue(Note::kText, "later");
    rt.runUntilIdle();
    ASSERT_EQ(batches.size(), 2u);
    EXPECT_TRUE(batches[1].inserted.empty());
    EXPECT_EQ(batches[1].updated, (std::vector<std::shared_ptr<ManagedObject>>{added}));
}

TEST_F(ContextTest, NoticesNameEachEntityOnceWhateverTheOrderOfItsObjects) {
    auto alpha = EntityDescription::make("Alpha", {{"name", AttributeType::String}});
    auto beta = EntityDescription::make("Beta", {{"name", AttributeType::String}});
    auto both = std::make_shared<PersistentStoreCoordinator>(
        std::make_shared<const ManagedObjectModel>("Two", std::vector{alpha, beta}));
    ASSERT_EQ(both->addSQLiteStore(folder / "two.sqlite"), std::nullopt);
    auto main = ManagedObjectContext::makeMainQueueContext(rt.runtime, both);
    std::vector<std::pair<std::string, Value>> notices;
    auto record = [&](const char* name) {
        return rt.center.addObserver(name, main.get(), [&notices, name](const Notification& note) {
            notices.emplace_back(name, note.userInfo);
        });
    };
    auto changed = record(ManagedObjectContext::kObjectsDidChangeNotification);
    auto saved = record(ManagedObjectContext::kDidSaveNotification);
    const Value none(Value::Array{});
    const Value twoNames(Value::Array{"Alpha", "Beta"});
    const Value betaOnly(Value::Array{"Beta"});

    struct Step {
        const char* name;
        std::function<void()> change;
        Value inserted, updated, deleted;
    };
    std::vector<std::shared_ptr<ManagedObject>> objects;
    const std::vector<Step> steps = {
        {"inserted in runs and apart",
         [&] {
             for (const char* entity : {"Beta", "Alpha", "Alpha", "Beta", "Alpha"}) {
                 objects.push_back(main->insertNewObject(entity));
             }
         },
         twoNames, none, none},
        {"updated, of one entity",
         [&] {
             for (std::size_t i : {0, 3}) objects[i]->setValueForKey("name", "changed");
         },
         none, betaOnly, none},
        {"updated and deleted, the entities in turn",
         [&] {
             for (std::size_t i : {2, 0, 1}) objects[i]->setValueForKey("name", "again");
             main->deleteObject(objects[4]);
             main->deleteObject(objects[3]);
         },
         none, twoNames, twoNames},
    };
    for (const auto& step : steps) {
        notices.clear();
        step.change();
        rt.runUntilIdle();
        ASSERT_EQ(main->save(), std::nullopt) << step.name;
        ASSERT_EQ(notices.size(), 2u) << step.name;
        for (const auto& [name, info] : notices) {
            EXPECT_EQ(*info.find("inserted"), step.inserted) << step.name << ", " << name;
            EXPECT_EQ(*info.find("updated"), step.updated) << step.name << ", " << name;
            EXPECT_EQ(*info.find("deleted"), step.deleted) << step.name << ", " << name;
        }
    }
}

TEST_F(ContextTest, SaveRefusesValuesThatDoNotFitAndKeepsTheChanges) {
    struct Case {
        const char* name;
        std::size_t attribute;
        Value value;
        int code;
    };
    const std::vector<Case> cases = {
        {"mandatory text missing", Note::kText, nullptr, StoreError::kMissingMandatoryValue},
        {"16-bit number too large", Note::kPriority, 32768, StoreError::kNumberTooLarge},
        {"16-bit number too small", Note::kPriority, -32769, StoreError::kNumberTooSmall},
        {"text for a number", Note::kPriority, "5", StoreError::kValueOfWrongType},
        {"array for a text", Note::kChannel, Value::Array{}, StoreError::kValueOfWrongType},
    };
    for (const auto& c : cases) {
        auto note = insert(*context, 1, t0);
        note->setValue(c.attribute, c.value);
        auto error = context->save();
        ASSERT_TRUE(error.has_value()) << c.name;
        EXPECT_EQ(error->domain, StoreError::kStoreDomain) << c.name;
        EXPECT_EQ(error->code, c.code) << c.name;
        EXPECT_TRUE(note->isInserted()) << c.name;
        EXPECT_TRUE(context->hasChanges()) << c.name;
        context->deleteObject(note);
    }
    EXPECT_EQ(context->save(), std::nullopt);
    EXPECT_EQ(reader()->count(FetchRequest("Note")).value(), 0);
}

TEST_F(ContextTest, ConflictingSavesFailWithoutAMergePolicyAndMergeWithOne) {
    auto note = insert(*context, 1, t0);
    note->setValue(Note::kText, "mine");
    ASSERT_EQ(context->save(), std::nullopt);

    // Another writer changes the row after we read it.
    auto other = reader();
    auto theirs = other->executeFetch(FetchRequest("Note")).value().front();
    theirs->setValue(Note::kChannel, "theirs");
    ASSERT_EQ(other->save(), std::nullopt);

    note->setValue(Note::kText, "changed by us");
    auto error = context->save();
    ASSERT_TRUE(error.has_value());
    EXPECT_EQ(error->code, StoreError::kMergeConflict);
    EXPECT_TRUE(note->isUpdated());

    context->setMergePolicy(MergePolicy::MergeByPropertyObjectTrump);
    ASSERT_EQ(context->save(), std::nullopt);
    EXPECT_EQ(note->value(Note::kChannel), Value("theirs"));  // theirs where we changed nothing
    auto stored = reader()->executeFetch(FetchRequest("Note")).value().front();
    EXPECT_EQ(stored->value(Note::kText), Value("changed by us"));
    EXPECT_EQ(stored->value(Note::kChannel), Value("theirs"));

    // And a later change of ours goes through against the merged version.
    note->setValue(Note::kRank, 2);
    EXPECT_EQ(context->save(), std::nullopt);
}

TEST_F(ContextTest, BatchDeleteReturnsTheIdsAndLeavesObjectsAlone) {
    std::vector<std::shared_ptr<Note>> notes;
    for (int i = 0; i < 5; ++i) notes.push_back(insert(*context, i, t0, false, i < 3 ? "a" : "b"));
    ASSERT_EQ(context->save(), std::nullopt);
    FetchRequest inA("Note");
    inA.predicate = Predicate::equal("channel", "a");
    auto deleted = context->executeBatchDelete(inA);
    ASSERT_TRUE(deleted.ok());
    std::set<int64_t> keys;
    for (const auto& id : deleted.value()) keys.insert(id.primaryKey);
    EXPECT_EQ(keys, (std::set<int64_t>{notes[0]->objectID().primaryKey, notes[1]->objectID().primaryKey,
                                       notes[2]->objectID().primaryKey}));
    EXPECT_EQ(context->registeredObject(notes[0]->objectID()), notes[0]);
    EXPECT_FALSE(notes[0]->isDeleted());
    EXPECT_EQ(reader()->count(FetchRequest("Note")).value(), 2);

    // A change to a row the batch took away: the deletion stands under a merge policy.
    notes[1]->setValue(Note::kText, "too late");
    context->setMergePolicy(MergePolicy::MergeByPropertyObjectTrump);
    EXPECT_EQ(context->save(), std::nullopt);
    EXPECT_TRUE(notes[1]->isDeleted() || notes[1]->managedObjectContext() == nullptr);
    EXPECT_EQ(reader()->count(FetchRequest("Note")).value(), 2);
}

TEST_F(ContextTest, DistinctDictionariesComeFromTheStore) {
    for (int i = 0; i < 6; ++i) insert(*context, i, t0, false, i % 3 == 0 ? "a" : (i % 3 == 1 ? "b" : ""));
    insert(*context, 9, t0).get()->setValue(Note::kChannel, nullptr);
    ASSERT_EQ(context->save(), std::nullopt);
    FetchRequest request("Note");
    request.propertiesToFetch = {"channel"};
    request.returnsDistinctResults = true;
    auto rows = context->fetchDictionaries(request);
    ASSERT_TRUE(rows.ok());
    std::multiset<std::string> channels;
    for (const auto& row : rows.value()) {
        ASSERT_EQ(row.size(), 1u);
        channels.insert(row.at("channel").isNull() ? "<none>" : *row.at("channel").asText());
    }
    EXPECT_EQ(channels, (std::multiset<std::string>{"", "<none>", "a", "b"}));

    request.propertiesToFetch = {"missing"};
    EXPECT_EQ(context->fetchDictionaries(request).error().code, StoreError::kInvalidRequest);
}

TEST_F(ContextTest, AChildSavesIntoItsParentAndSeesTheParentsUnsavedChanges) {
    auto child = ManagedObjectContext::makePrivateQueueContext(context, "store.test.background");
    auto stored = insert(*context, 1, t0, true);
    ASSERT_EQ(context->save(), std::nullopt);
    stored->setValue(Note::kUnread, false);   // unsaved in the parent
    insert(*context, 2, t0 + 1s, true);       // unsaved in the parent

    std::vector<ObjectChanges> parentBatches;
    rt.runUntilIdle();
    auto observation = context->addChangeObserver([&](const ObjectChanges& changes) { parentBatches.push_back(changes); });

    int64_t unreadSeen = -1;
    std::vector<int64_t> seen;
    child->performAndWait([&] {
        FetchRequest unread("Note");
        unread.predicate = Predicate::equal("unread", true);
        unreadSeen = child->count(unread).value();
        FetchRequest all("Note");
        all.sortDescriptors = {{"rank", true}};
        auto objects = child->executeFetch(all).value();
        seen = Note::ranks(objects);
        objects[0]->setValue(Note::kText, "edited in the background");
        auto added = child->insertNewObject<Note>();
        added->setValue(Note::kRank, 3);
        EXPECT_EQ(child->save(), std::nullopt);
    });
    EXPECT_EQ(unreadSeen, 1);
    EXPECT_EQ(seen, (std::vector<int64_t>{1, 2}));
    EXPECT_EQ(reader()->count(FetchRequest("Note")).value(), 1);  // nothing reached the file yet

    rt.runUntilIdle();
    ASSERT_EQ(parentBatches.size(), 1u);
    EXPECT_EQ(parentBatches[0].inserted.size(), 1u);
    EXPECT_EQ(parentBatches[0].updated, (std::vector<std::shared_ptr<ManagedObject>>{stored}));
    EXPECT_EQ(stored->value(Note::kText), Value("edited in the background"));
    EXPECT_EQ(stored->value(Note::kUnread), Value(false));  // the parent's own change stays
    ASSERT_EQ(context->save(), std::nullopt);

    FetchRequest all("Note");
    all.sortDescriptors = {{"rank", true}};
    auto file = reader()->executeFetch(all).value();
    EXPECT_EQ(Note::ranks(file), (std::vector<int64_t>{1, 2, 3}));
    EXPECT_EQ(file[0]->value(Note::kText), Value("edited in the background"));
}

TEST_F(ContextTest, AChildWindowsAndCountsMergeEveryKindOfUnsavedParentChange) {
    auto child = ManagedObjectContext::makePrivateQueueContext(context, "store.test.window");
    std::vector<std::shared_ptr<Note>> notes;
    for (int i = 0; i < 6; ++i) notes.push_back(insert(*context, i, t0 + std::chrono::seconds(i), i % 2 == 0, "a"));
    ASSERT_EQ(context->save(), std::nullopt);
    notes[5]->setValue(Note::kChannel, "b");            // the newest leaves "a"
    notes[1]->setValue(Note::kTime, t0 + 100s);         // an older one becomes the newest
    context->deleteObject(notes[4]);                    // an unread one goes
    insert(*context, 6, t0 + 50s, true, "a");           // new, second newest
    insert(*context, 7, t0 + 200s, true, "b");          // new, elsewhere
    insert(*context, 8, t0 - 10s, false, "a");          // new, the oldest

    struct Case {
        std::size_t offset, limit;
        std::vector<int64_t> expected;
    };
    for (const Case& c : {Case{0, 1, {1}}, Case{0, 3, {1, 6, 3}}, Case{2, 2, {3, 2}}, Case{5, 3, {8}},
                          Case{0, 0, {1, 6, 3, 2, 0, 8}}}) {
        std::vector<int64_t> seen;
        child->performAndWait([&] {
            auto page = newestFirst(*child, c.offset, c.limit, "a");
            ASSERT_TRUE(page.ok());
            seen = Note::ranks(page.value());
        });
        EXPECT_EQ(seen, c.expected) << c.offset << "+" << c.limit;
    }
    int64_t unreadInA = -1;
    child->performAndWait([&] {
        FetchRequest request("Note");
        request.predicate = Predicate::equal("channel", "a") && Predicate::equal("unread", true);
        unreadInA = child->count(request).value();
    });
    EXPECT_EQ(unreadInA, 3);  // ranks 0, 2 and 6
}

TEST_F(ContextTest, AChildWindowTakesItsOwnAndItsPushedChangesOverTheParentsManyNewRows) {
    // The parent holds more matching new rows than a window shows; the child (or the context
    // between it and the parent) deletes the newest row or moves a new one out of the window,
    // unsaved, or pushed into the parent and not yet taken in there. Every window is the slice
    // of the whole order.
    enum class Step { nothing, deleteNewest, moveNewInsertBack, pushMoveOfNewInsert, moveInTheMiddleContext };
    struct Case {
        const char* name;
        Step step;
        std::vector<int64_t> order;  // ranks, newest first
    };
    const std::vector<int64_t> moved{1, 14, 13, 12, 11, 10, 3, 2, 0, 15};
    const Case cases[] = {
        {"nothing", Step::nothing, {1, 15, 14, 13, 12, 11, 10, 3, 2, 0}},
        {"the newest deleted", Step::deleteNewest, {15, 14, 13, 12, 11, 10, 3, 2, 0}},
        {"a new row moved back", Step::moveNewInsertBack, moved},
        {"a new row moved back and pushed", Step::pushMoveOfNewInsert, moved},
        {"a new row moved back in the context between", Step::moveInTheMiddleContext, moved},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        testing::TemporaryFolder own;
        auto opened = std::make_shared<PersistentStoreCoordinator>(Note::model());
        ASSERT_EQ(opened->addSQLiteStore(own / "notes.sqlite"), std::nullopt);
        auto parent = ManagedObjectContext::makeMainQueueContext(rt.runtime, opened);
        auto middle = ManagedObjectContext::makePrivateQueueContext(parent, "store.test.middle");
        auto reader = c.step == Step::moveInTheMiddleContext
                          ? ManagedObjectContext::makePrivateQueueContext(middle, "store.test.reader")
                          : middle;
        std::vector<std::shared_ptr<Note>> stored;
        for (int i = 0; i < 4; ++i) stored.push_back(insert(*parent, i, t0 + std::chrono::seconds(i), false, "a"));
        ASSERT_EQ(parent->save(), std::nullopt);
        stored[1]->setValue(Note::kTime, t0 + 100s);  // a stored row becomes the newest
        stored[2]->setValue(Note::kText, "edited");   // one stays in place, changed
        for (int i = 10; i < 16; ++i) insert(*parent, i, t0 + std::chrono::seconds(i), false, "a");
        insert(*parent, 20, t0 + 200s, false, "b");

        const auto one = [](ManagedObjectContext& in, int64_t rank) {
            FetchRequest request("Note");
            request.predicate = Predicate::equal("rank", rank);
            auto found = in.executeFetch(request);
            EXPECT_TRUE(found.ok() && found.value().size() == 1u);
            return found.ok() && !found.value().empty() ? found.value().front() : nullptr;
        };
        middle->performAndWait([&] {
            if (c.step == Step::deleteNewest) middle->deleteObject(one(*middle, 1));
            if (c.step == Step::nothing || c.step == Step::deleteNewest) return;
            auto newest = one(*middle, 15);
            ASSERT_TRUE(newest);
            newest->setValue(Note::kTime, t0 - 5s);
            if (c.step == Step::pushMoveOfNewInsert) {
                EXPECT_EQ(middle->save(), std::nullopt);
            }
        });

        struct Window {
            std::size_t offset, limit;
        };
        for (const Window w : {Window{0, 1}, Window{0, 3}, Window{2, 2}, Window{8, 5}, Window{0, 0}}) {
            std::vector<int64_t> seen;
            reader->performAndWait([&] {
                auto page = newestFirst(*reader, w.offset, w.limit, "a");
                ASSERT_TRUE(page.ok());
                seen = Note::ranks(page.value());
                for (const auto& note : page.value()) {
                    if (note->value(Note::kRank) == Value(2)) {
                        EXPECT_EQ(note->value(Note::kText), Value("edited"));
                    }
                }
            });
            const auto begin = std::min(w.offset, c.order.size());
            const auto end = w.limit == 0 ? c.order.size() : std::min(begin + w.limit, c.order.size());
            EXPECT_EQ(seen, std::vector<int64_t>(c.order.begin() + begin, c.order.begin() + end)) << w.offset << "+" << w.limit;
        }
        reader.reset();
        middle.reset();
        rt.runUntilIdle();
    }
}

TEST_F(ContextTest, AChildReadingWhileItsParentSavesSeesEachRowOnce) {
    // Real threads, no virtual time: the parent inserts and saves one note at a time while the
    // child counts and pages; a save landing between the child's look at the parent's unsaved
    // notes and its read of the file must neither count a note twice nor push one off the page.
    // The bounds a read is held to are taken so that no interleaving of the two threads can
    // break them: the ceiling counts a note before it is inserted (the child sees it unsaved as
    // soon as its channel is set), the floor only once its save has returned.
    auto child = ManagedObjectContext::makePrivateQueueContext(context, "store.test.pager");
    std::atomic<int> insertedInA{0};
    std::atomic<int> savedInA{0};
    std::atomic<bool> done{false};
    std::atomic<int> reads{0};
    // Reads queued or running: a read counts itself until it has queued the next one.
    std::atomic<int> pending{0};
    std::string wrong;  // the first wrong read, on the child's queue until it is drained
    std::function<void()> read = [&] {
        const int floor = savedInA.load();
        FetchRequest inA("Note");
        inA.predicate = Predicate::equal("channel", "a");
        const auto counted = child->count(inA);
        FetchRequest newest = inA;
        newest.sortDescriptors = {{"rank", false}};
        newest.fetchLimit = 5;
        const auto page = child->executeFetch(newest);
        const int ceiling = insertedInA.load();
        std::string seen;
        if (!counted.ok() || counted.value() < floor || counted.value() > ceiling) {
            seen = "counted " + (counted.ok() ? std::to_string(counted.value()) : std::string("an error")) +
                   " between " + std::to_string(floor) + " and " + std::to_string(ceiling);
        } else if (!page.ok() || page.value().size() < static_cast<std::size_t>(std::min(5, floor)) ||
                   page.value().size() > 5) {
            seen = "a page of " + (page.ok() ? std::to_string(page.value().size()) : std::string("an error")) +
                   " with " + std::to_string(floor) + " saved";
        } else {
            const auto ranks = Note::ranks(page.value());
            const bool unique = std::set(ranks.begin(), ranks.end()).size() == ranks.size();
            if (!unique || !std::is_sorted(ranks.rbegin(), ranks.rend())) {
                seen = "ranks";
                for (const auto rank : ranks) seen += " " + std::to_string(rank);
            }
        }
        if (wrong.empty()) wrong = std::move(seen);
        ++reads;
        if (!done) {
            ++pending;
            child->perform(read);
        }
        --pending;
    };
    ++pending;
    child->perform(read);
    for (int i = 0; i < 300; ++i) {
        const bool inA = i % 3 != 2;
        if (inA) ++insertedInA;
        insert(*context, i, t0, false, inA ? "a" : "b");
        ASSERT_EQ(context->save(), std::nullopt);
        savedInA = insertedInA.load();
        rt.loop.runPending();
    }
    ASSERT_TRUE(testing::runLoopUntil(rt.loop, [&] { return reads.load() > 0; }));
    done = true;
    // A read that found `done` unset may queue one more behind this wait: the test's locals must
    // outlive every read.
    while (pending > 0) child->performAndWait([] {});
    EXPECT_EQ(wrong, "");
}

TEST_F(ContextTest, AChildOnItsOwnThreadKeepsUpWithAParentThatKeepsWriting) {
    // Real threads, no virtual time: the child counts and saves while the main queue inserts,
    // edits and saves; every child count sees at least what the parent had saved before it started.
    auto child = ManagedObjectContext::makePrivateQueueContext(context, "store.test.racer");
    std::atomic<int> saved{0};
    std::atomic<bool> wrong{false};
    std::atomic<int> rounds{0};
    std::vector<std::shared_ptr<Note>> mine;
    for (int i = 0; i < 200; ++i) {
        mine.push_back(insert(*context, i, t0));
        mine[static_cast<std::size_t>(i / 2)]->setValue(Note::kText, "edited " + std::to_string(i));
        if (i % 10 == 9) {
            ASSERT_EQ(context->save(), std::nullopt);
            saved = i + 1;
        }
        child->perform([&, floor = saved.load()] {
            const auto counted = child->count(FetchRequest("Note"));
            if (!counted.ok() || counted.value() < floor) wrong = true;
            auto note = child->insertNewObject<Note>();
            note->setValue(Note::kRank, 1000);
            if (child->save()) wrong = true;
            ++rounds;
        });
        rt.loop.runPending();
    }
    ASSERT_TRUE(testing::runLoopUntil(rt.loop, [&] { return rounds == 200; }));
    rt.runUntilIdle();
    ASSERT_EQ(context->save(), std::nullopt);
    EXPECT_FALSE(wrong);
    EXPECT_EQ(reader()->count(FetchRequest("Note")).value(), 400);
    FetchRequest children("Note");
    children.predicate = Predicate::equal("rank", 1000);
    EXPECT_EQ(reader()->count(children).value(), 200);
}

TEST_F(ContextTest, UseOffTheContextsQueueStopsTheProgram) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(std::thread([&] { (void)context->count(FetchRequest("Note")); }).join(), "off the context's queue");
}

TEST_F(ContextTest, WithoutAStoreFetchesAndSavesFail) {
    auto bare = std::make_shared<PersistentStoreCoordinator>(Note::model());
    auto lonely = ManagedObjectContext::makeMainQueueContext(rt.runtime, bare);
    ASSERT_NE(lonely->insertNewObject<Note>(), nullptr);
    EXPECT_EQ(lonely->executeFetch(FetchRequest("Note")).error().code, StoreError::kNoStore);
    EXPECT_EQ(lonely->save()->code, StoreError::kNoStore);
    EXPECT_EQ(lonely->insertNewObject("Unknown"), nullptr);
    EXPECT_EQ(lonely->executeFetch(FetchRequest("Unknown")).error().code, StoreError::kInvalidRequest);
}

}  // namespace
}  // namespace qv::platform::store
