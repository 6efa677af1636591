/*
 * Checks which objects the index offers for a predicate, and that it keeps offering the right ones
 * as objects come and go. Objects are made without a context, so setting a value does not touch
 * the index and the tests call `add` and `remove` themselves. The fixture's small index serves the
 * cases on predicates and changed values; the last two tests fill their own, one with many objects
 * under a single value and one with many values of one object each.
 */
#include "platform/store/InsertedObjectIndex.h"

#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/store/Predicate.h"
#include "platform/testing/StoreTestSupport.h"

namespace qv::platform::store {
namespace {

using testing::Note;

// Objects of no context, filed by hand: "channel" leads the entity's index, "rank" leads none.
struct InsertedObjectIndexTest : ::testing::Test {
    // Owns the objects, since the index keeps bare addresses. Declared before the index, so it
    // outlives it.
    std::vector<std::shared_ptr<ManagedObject>> notes;
    InsertedObjectIndex index;

    void SetUp() override {
        // Gives ranks 0 to 3 to two objects in channel a, one in b and one without a channel,
        // which is not filed.
        for (const Value& channel : {Value("a"), Value("a"), Value("b"), Value()}) {
            auto note = Note::entityDescription()->instantiate();
            note->setValue(Note::kChannel, channel);
            note->setValue(Note::kRank, static_cast<int64_t>(notes.size()));
            // Comes after the values are set, because `add` files by what the object holds at that
            // moment.
            index.add(*note);
            notes.push_back(std::move(note));
        }
    }
    // How many objects the index offers for `predicate`; none when it leaves the test to every object.
    std::optional<std::size_t> offered(const Predicate& predicate) const {
        auto compiled = CompiledPredicate::compile(predicate, *Note::entityDescription());
        EXPECT_TRUE(compiled.ok());
        const auto* candidates = index.candidates(*Note::entityDescription(), compiled.value());
        // Zero and none differ here: zero means that no new object can match, none that the index
        // gives no help.
        return candidates ? std::optional<std::size_t>(candidates->size()) : std::nullopt;
    }
};

TEST_F(InsertedObjectIndexTest, NarrowsOnlyForAValueALookupAttributeMustHold) {
    // The expected counts rest on channel being the only lookup attribute, so this is settled
    // first.
    ASSERT_EQ(Note::entityDescription()->lookupAttributes(), (std::vector<std::size_t>{Note::kChannel}));
    struct Case {
        const char* name;
        Predicate predicate;
        std::optional<std::size_t> offered;
    };
    // The counts are of objects offered, not of matches: a and b at once match nothing, yet the
    // shorter list of one is offered. A branch of an `or`, a negated test or an `in`, even of a
    // single value, is not taken as a required value and so does not narrow.
    const std::vector<Case> cases = {
        {"equal", Predicate::equal("channel", "a"), 2},
        {"equal, no object holds it", Predicate::equal("channel", "z"), 0},
        {"and with another attribute", Predicate::equal("unread", false) && Predicate::equal("channel", "b"), 1},
        {"nested and",
         Predicate::greater("rank", 0) && (Predicate::equal("channel", "a") && Predicate::notNil("text")), 2},
        {"two values: the fewer", Predicate::equal("channel", "a") && Predicate::equal("channel", "b"), 1},
        {"no lookup attribute", Predicate::equal("rank", 1), std::nullopt},
        {"or", Predicate::equal("channel", "a") || Predicate::equal("channel", "b"), std::nullopt},
        {"not", !Predicate::equal("channel", "a"), std::nullopt},
        {"in", Predicate::in("channel", {Value("a")}), std::nullopt},
        {"a missing value", Predicate::equal("channel", nullptr), std::nullopt},
        {"not equal", Predicate::notEqual("channel", "a"), std::nullopt},
    };
    // The cases only read the index, so their order does not matter.
    for (const auto& c : cases) EXPECT_EQ(offered(c.predicate), c.offered) << c.name;
}

TEST_F(InsertedObjectIndexTest, FollowsRemovalsAndChangedValues) {
    index.remove(*notes[0]);
    EXPECT_EQ(offered(Predicate::equal("channel", "a")), 1u);
    // A value changes between `remove` and `add` of its attribute, as the context does it.
    index.remove(*notes[1], Note::kChannel);
    // Removing after this line would look under b, and the object would stay filed under a.
    notes[1]->setValue(Note::kChannel, "b");
    index.add(*notes[1], Note::kChannel);
    EXPECT_EQ(offered(Predicate::equal("channel", "a")), 0u);
    EXPECT_EQ(offered(Predicate::equal("channel", "b")), 2u);
    // An attribute that leads no index is not filed.
    index.remove(*notes[2], Note::kRank);
    // Had the rank removal touched the channel, one object would be left: notes 1 and 2 are both
    // filed under b here.
    EXPECT_EQ(offered(Predicate::equal("channel", "b")), 2u);
    index.clear();
    // Zero rather than none: the predicate still requires a channel, only nobody holds it.
    EXPECT_EQ(offered(Predicate::equal("channel", "b")), 0u);
}

TEST_F(InsertedObjectIndexTest, OffersExactlyTheFiledObjectsAsAValueGainsAndLosesThem) {
    // One object, then many (past the first list's room), then back to one and none, and again.
    InsertedObjectIndex fresh;
    auto compiled = CompiledPredicate::compile(Predicate::equal("channel", "c"), *Note::entityDescription());
    ASSERT_TRUE(compiled.ok());
    // Gathers a set because removal reorders the list; a failed insertion into it reveals an
    // object listed twice.
    const auto offered = [&] {
        std::set<ManagedObject*> objects;
        if (const auto* candidates = fresh.candidates(*Note::entityDescription(), compiled.value())) {
            for (ManagedObject* object : *candidates) EXPECT_TRUE(objects.insert(object).second) << "offered twice";
        }
        return objects;
    };
    std::vector<std::shared_ptr<ManagedObject>> filed;
    std::set<ManagedObject*> expected;
    // The first object is held alone, the second starts a vector with room for 8, and the ninth
    // outgrows it.
    for (int i = 0; i < 12; ++i) {
        filed.push_back(Note::entityDescription()->instantiate());
        filed.back()->setValue(Note::kChannel, "c");
        fresh.add(*filed.back());
        expected.insert(filed.back().get());
        EXPECT_EQ(offered(), expected) << i;
    }
    // Takes the first, the last and a middle object before the rest. Each removal puts the list's
    // last object into the gap, and the twelfth gives up the slot.
    for (std::size_t i : {0u, 11u, 5u, 1u, 2u, 3u, 4u, 6u, 7u, 8u, 9u, 10u}) {
        fresh.remove(*filed[i]);
        expected.erase(filed[i].get());
        EXPECT_EQ(offered(), expected) << i;
    }
    // The table has no used slot left, so this must do nothing.
    fresh.remove(*filed[0]);  // no longer filed
    // The value is filed afresh: first one object alone, then a vector again.
    for (std::size_t i : {3u, 4u}) {
        fresh.add(*filed[i]);
        expected.insert(filed[i].get());
        EXPECT_EQ(offered(), expected) << i;
    }
}

TEST_F(InsertedObjectIndexTest, FindsEachOfManyValuesThroughGrowthRemovalsAndClearing) {
    // Hundreds of values (the table grows several times; values share slots' neighbourhoods), a
    // third of them removed, then all cleared and some filed again.
    InsertedObjectIndex fresh;
    std::vector<std::shared_ptr<ManagedObject>> filed;
    // The table starts at 64 slots and doubles at the 33rd, 65th, 129th and 257th value, ending at
    // 1024.
    for (int i = 0; i < 300; ++i) {
        filed.push_back(Note::entityDescription()->instantiate());
        filed.back()->setValue(Note::kChannel, "c" + std::to_string(i));
        fresh.add(*filed.back());
    }
    const auto offered = [&](int i) -> std::vector<ManagedObject*> {
        auto compiled = CompiledPredicate::compile(Predicate::equal("channel", "c" + std::to_string(i)),
                                                   *Note::entityDescription());
        EXPECT_TRUE(compiled.ok());
        const auto* candidates = fresh.candidates(*Note::entityDescription(), compiled.value());
        // Null and an empty list both become an empty vector, so this test does not tell them
        // apart.
        if (!candidates) return {};
        return {candidates->begin(), candidates->end()};
    };
    // Asks for all 300 values each time, as a badly closed gap would hide keys other than the
    // removed ones. Expecting exactly one object relies on the 300 values having different hashes.
    const auto expectFiled = [&](auto isFiled) {
        for (int i = 0; i < 300; ++i) {
            const auto expected = isFiled(i) ? std::vector<ManagedObject*>{filed[i].get()} : std::vector<ManagedObject*>{};
            EXPECT_EQ(offered(i), expected) << i;
        }
    };
    expectFiled([](int) { return true; });
    for (int i = 0; i < 300; i += 3) fresh.remove(*filed[i]);
    expectFiled([](int i) { return i % 3 != 0; });
    // 1024 slots are not above the limit for freeing, so the table is emptied in place and the
    // next values go into used-before slots.
    fresh.clear();
    expectFiled([](int) { return false; });
    for (int i = 0; i < 300; i += 7) fresh.add(*filed[i]);
    expectFiled([](int i) { return i % 7 == 0; });
}

}  // namespace
}  // namespace qv::platform::store
