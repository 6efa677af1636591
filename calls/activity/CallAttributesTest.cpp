/*
 * Checks the JSON form of the activity's attributes and content state, and the agreement between
 * their equality and hash. The expected texts are spelled out by hand, so a renamed key or a
 * changed key order fails here even when encode and decode still agree with each other. The
 * failure cases feed decode one broken text at a time.
 */
#include "calls/activity/CallAttributes.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qv {
namespace {

TEST(CallAttributes, EncodeWithTheFieldNamesAsKeysAndDecodeBack) {
    // Written from the documented keys, in declaration order.
    const CallAttributes attributes{"Ann Lee", "mobile", true, false};
    EXPECT_EQ(attributes.encode(), R"({"caller":"Ann Lee","label":"mobile","isVormelianuser":true,"isIncoming":false})");
    // Decode returns an optional, and an empty one is unequal to the attributes, so this also
    // checks that decoding succeeded.
    EXPECT_EQ(CallAttributes::decode(attributes.encode()), attributes);

    // The half second is exact in binary, so the time can be compared for equality after the round
    // trip.
    const CallAttributes::ContentState content{true, true, 787000000.5, false};
    EXPECT_EQ(content.encode(), R"({"isOnHold":true,"isEstablished":true,"tmStart":787000000.5,"isOffered":false})");
    EXPECT_EQ(CallAttributes::ContentState::decode(content.encode()), content);
    // A whole number of seconds is still a number.
    EXPECT_EQ(CallAttributes::ContentState::decode(R"({"isOnHold":false,"isEstablished":false,"tmStart":0,"isOffered":true})"),
              (CallAttributes::ContentState{false, false, 0, true}));
}

TEST(CallAttributes, AMissingKeyOrAValueOfAnotherTypeFailsTheDecode) {
    const std::vector<std::string> contents{
        R"({"isOnHold":false,"isEstablished":false,"isOffered":true})",                     // no tmStart
        R"({"isOnHold":"no","isEstablished":false,"tmStart":0,"isOffered":true})",          // text for a flag
        R"({"isOnHold":false,"isEstablished":false,"tmStart":"0","isOffered":true})",       // text for a number
        R"({"isOnHold":false,"isEstablished":0,"tmStart":0,"isOffered":true})",             // number for a flag
        R"({"isOnHold":false,"isEstablished":false,"tmStart":1e400,"isOffered":true})",     // no finite time
        R"([false,false,0,true])", R"(not json)", "",
    };
    // Each of the first five texts breaks one key and leaves the other three valid, so a pass
    // cannot come from a second mistake. The last three fail before a key is looked up: an array,
    // text that does not parse, and nothing at all.
    for (const auto& text : contents) EXPECT_FALSE(CallAttributes::ContentState::decode(text)) << text;
    const std::vector<std::string> attributes{
        R"({"caller":"A","label":"","isVormelianuser":true})",                          // no isIncoming
        R"({"caller":1,"label":"","isVormelianuser":true,"isIncoming":false})",         // number for text
        R"({"caller":"A","label":null,"isVormelianuser":true,"isIncoming":false})",     // null for text
    };
    // The empty label in the first two texts is valid, so they fail for the caller or the missing
    // flag alone.
    for (const auto& text : attributes) EXPECT_FALSE(CallAttributes::decode(text)) << text;
}

TEST(CallAttributes, ContentStatesEqualByValueHashAlikeWithEitherZero) {
    const CallAttributes::ContentState positive{false, true, 0.0, false};
    // The two zeros differ in their sign bit but compare equal, so a hash taken from the raw bits
    // could tell them apart.
    const CallAttributes::ContentState negative{false, true, -0.0, false};
    EXPECT_EQ(positive, negative);
    EXPECT_EQ(positive.hash(), negative.hash());
    // Unequal states are in general free to share a hash. This pair differs only in isOnHold, so
    // it shows that the flag takes part.
    EXPECT_NE(positive.hash(), (CallAttributes::ContentState{true, true, 0.0, false}).hash());
}

}  // namespace
}  // namespace qv
