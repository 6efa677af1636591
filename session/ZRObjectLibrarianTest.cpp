/*
 * Checks first-come storage, look-up by exact type and removal, on a local register so that the
 * shared one stays untouched.
 */
#include "session/ZRObjectLibrarian.h"

#include <gtest/gtest.h>

namespace qv {
namespace {

// Laid out exactly like Other, so only the type recorded at storing can tell the two apart.
struct Call {
    int number;
};
struct Other {
    int number;
};

TEST(ZRObjectLibrarian, KeepsTheFirstObjectOfAnIdAndGivesItOnlyAsItsOwnType) {
    ZRObjectLibrarian librarian;
    const ZRUUID id = ZRUUID::init();
    librarian.addObject(std::make_shared<Call>(Call{1}), id);
    librarian.addObject(std::make_shared<Call>(Call{2}), id);
    librarian.addObject(std::make_shared<Call>(Call{3}), ZRUUID::initWithString("not a uuid"));
    ASSERT_TRUE(librarian.objectForZRUUID<Call>(id));
    EXPECT_EQ(librarian.objectForZRUUID<Call>(id)->number, 1);
    EXPECT_EQ(librarian.objectForZRUUID<Other>(id), nullptr);
    EXPECT_EQ(librarian.objectForZRUUID<Call>(ZRUUID::init()), nullptr);
    EXPECT_EQ(librarian.count(), 1u);

    librarian.removeObjectByZRUUID(std::nullopt);
    EXPECT_EQ(librarian.count(), 1u);
    // The identifier is rebuilt from its text, so removal has to work by equal value.
    librarian.removeObjectByZRUUID(ZRUUID::fromString(*id.serialize()));
    EXPECT_EQ(librarian.objectForZRUUID<Call>(id), nullptr);
}

}  // namespace
}  // namespace qv
