/*
 * Checks the identifier's text form, its refusal of malformed text, its random creation and its
 * archive. Comparisons with `EXPECT_NE` matter as much as those for equality, because an
 * identifier that holds nothing must differ even from itself.
 */
#include "session/ZRUUID.h"

#include <gtest/gtest.h>

#include "platform/KeyedArchive.h"

namespace qv {
namespace {

TEST(ZRUUID, TextFormIsUpperCaseAndEqualTextsGiveEqualIdentifiers) {
    ZRUUID lower = ZRUUID::initWithString("8f0c5b1e-2d4a-4c6b-9e7f-0123456789ab");
    ZRUUID upper = ZRUUID::fromString("8F0C5B1E-2D4A-4C6B-9E7F-0123456789AB");
    EXPECT_EQ(lower.serialize(), "8F0C5B1E-2D4A-4C6B-9E7F-0123456789AB");
    EXPECT_EQ(lower.description(), lower.serialize());
    EXPECT_EQ(lower, upper);
    EXPECT_EQ(lower.hash(), upper.hash());
    EXPECT_NE(lower, ZRUUID::initWithString("8F0C5B1E-2D4A-4C6B-9E7F-0123456789AC"));
    ZRUUID::Uuid bytes = *lower.nsuuid();
    EXPECT_EQ(bytes[0], 0x8F);
    EXPECT_EQ(bytes[15], 0xAB);
    EXPECT_EQ(ZRUUID::initWithUUID(bytes), lower);
}

TEST(ZRUUID, MalformedTextHoldsNoneAndEqualsNothing) {
    // The first three differ in length, with 0, 35 and 37 characters. The others have the right 36
    // and fail on a missing dash, the digit G, a dash one place early, and braces, so the length
    // check alone can't catch them.
    for (std::string_view bad : {"", "8F0C5B1E-2D4A-4C6B-9E7F-0123456789A", "8F0C5B1E-2D4A-4C6B-9E7F-0123456789ABC",
                                 "8F0C5B1E2D4A-4C6B-9E7F-0123456789ABC", "8F0C5B1E-2D4A-4C6B-9E7F-0123456789AG",
                                 "8F0C5B1-E2D4A-4C6B-9E7F-0123456789AB", "{F0C5B1E-2D4A-4C6B-9E7F-0123456789A}"}) {
        ZRUUID id = ZRUUID::initWithString(bad);
        EXPECT_EQ(id.serialize(), std::nullopt) << bad;
        EXPECT_NE(id, ZRUUID::initWithString(bad)) << bad;
        EXPECT_NE(id, id) << bad;
    }
}

TEST(ZRUUID, NewIdentifiersAreVersionFourAndDiffer) {
    ZRUUID first = ZRUUID::init();
    ZRUUID second = ZRUUID::init();
    EXPECT_NE(first, second);
    for (const ZRUUID& id : {first, second}) {
        std::string text = *id.serialize();
        // Position 14 is the high digit of byte 6, which holds the version, and position 19 that
        // of byte 8, whose top bits are 10.
        EXPECT_EQ(text[14], '4');
        EXPECT_NE(std::string("89AB").find(text[19]), std::string::npos);
    }
}

TEST(ZRUUID, ArchiveRoundTrips) {
    ZRUUID id = ZRUUID::initWithString("8F0C5B1E-2D4A-4C6B-9E7F-0123456789AB");
    platform::Value coded = id.archive();
    EXPECT_EQ(*platform::KeyedArchive::classOf(coded), "ZRUUID");
    EXPECT_EQ(ZRUUID::fromArchive(coded), id);

    // With 15 bytes the class still matches, so an identifier comes back, but it holds none; a
    // different class gives no identifier at all.
    auto shortBytes = ZRUUID::fromArchive(platform::KeyedArchive::object("ZRUUID", {{"UUID", platform::Value(Bytes(15))}}));
    ASSERT_TRUE(shortBytes);
    EXPECT_EQ(shortBytes->nsuuid(), std::nullopt);
    EXPECT_FALSE(ZRUUID::fromArchive(platform::KeyedArchive::object("XmppAccount")));
}

}  // namespace
}  // namespace qv
