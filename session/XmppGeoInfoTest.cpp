/*
 * Checks the location codes from parsing to use: geo strings are parsed and compared field by
 * field, tested for containment, and read back from a profile built out of stanzas. The fixed
 * sender ids are checked alongside. Each test builds its own values, so the tests share no state
 * and can run in any order.
 */
#include "session/XmppGeoInfo.h"

#include <gtest/gtest.h>

#include "session/XmppVCardInfo.h"

namespace qv {
namespace {

TEST(XmppGeoInfoTest, FieldsAreReadByPosition) {
    const auto two = XmppGeoInfo::initWithRawGeoInfo("NA|US");
    EXPECT_EQ(two.continentCode, "NA");
    EXPECT_EQ(two.countryCode, "US");
    EXPECT_EQ(two.stateCode, std::nullopt);
    EXPECT_EQ(two.location, std::nullopt);

    const auto five = XmppGeoInfo::initWithRawGeoInfo("NA|US|CA|94105|37.77x-122.41|extra");
    EXPECT_EQ(five.stateCode, "CA");
    EXPECT_EQ(five.postalCode, "94105");
    ASSERT_TRUE(five.location);
    EXPECT_DOUBLE_EQ(five.location->latitude, 37.77);
    EXPECT_DOUBLE_EQ(five.location->longitude, -122.41);
    EXPECT_EQ(five.description(), "NA|US|CA|94105|37.770000x-122.410000");

    // A fifth field without "x" gives one piece instead of two, so there is no location at all
    // rather than a latitude alone.
    EXPECT_EQ(XmppGeoInfo::initWithRawGeoInfo("NA|US|CA|94105|37.77").location, std::nullopt);
    // Here the state is empty, the postal code is "x", and "ax1" splits into "a" and "1": "a" is
    // no number and reads as 0, giving {0, 1}.
    EXPECT_EQ(XmppGeoInfo::initWithRawGeoInfo("NA|US||x|ax1").location, (XmppGeoInfo::Location{0, 1}));
    EXPECT_EQ(XmppGeoInfo::initWithRawGeoInfo("NA|US||x").stateCode, "");
}

TEST(XmppGeoInfoTest, Containment) {
    auto geo = [](const char* text) { return XmppGeoInfo::initWithRawGeoInfo(text); };
    // The state is set on one side only, so it is not compared; the equal continent and country
    // decide.
    EXPECT_TRUE(geo("NA|US|CA").contains(geo("NA|US")));
    EXPECT_FALSE(geo("NA|US").contains(geo("NA|CA")));
    XmppGeoInfo none;
    // A missing continent matches nothing, so a value without codes does not even contain itself.
    EXPECT_FALSE(none.contains(none));
    EXPECT_FALSE(geo("EU").contains(geo("NA")));
}

TEST(XmppGeoInfoTest, SystemSendersAreKnownExactly) {
    EXPECT_TRUE(isSystemGuidEndpoint("9dc00240-9d25-45e4-9d31-92031e1f3ebb"));
    EXPECT_FALSE(isSystemGuidEndpoint("9DC00240-9D25-45E4-9D31-92031E1F3EBB"));
    EXPECT_FALSE(isSystemGuidEndpoint("+15550001234"));
    EXPECT_TRUE(isAggregatedSystemGuidEndpont("10000000-0000-0000-0000-000000000001"));
    // The right id with one more digit at the end, which a prefix comparison would accept.
    EXPECT_FALSE(isAggregatedSystemGuidEndpont("10000000-0000-0000-0000-0000000000010"));
}

TEST(XmppGeoInfoTest, TheProfileKeepsItsLocationOfferWallAndSubscriptions) {
    auto stanza = ZRStanza::initWithName("sip-vCard");
    stanza->addAttributeNamed("geo-string", std::string("NA|US"));
    stanza->addAttributeNamed("frw-tml", std::string("https://offers"));
    stanza->addAttributeNamed("age", std::string("030"));
    auto subs = ZRStanza::initWithName("subs");
    // Both entries name the same group and differ in id and "sp", so the order in which they are
    // added matters to the group check below.
    for (auto [id, purchasable] : {std::pair{"a", "true"}, std::pair{"b", "false"}}) {
        auto sub = ZRStanza::initWithName("sub");
        sub->addAttributeNamed("id", std::string(id));
        sub->addAttributeNamed("g", std::string("calls-plus"));
        sub->addAttributeNamed("sp", std::string(purchasable));
        subs->addChild(std::move(sub));
    }
    stanza->addChild(std::move(subs));
    auto profile = XmppVCardInfo::initWithStanza(stanza);
    ASSERT_TRUE(profile->geoInfo());
    EXPECT_EQ(profile->geoInfo()->countryCode, "US");
    EXPECT_EQ(profile->offerWallURLString(), "https://offers");
    // The text keeps its leading zero, while the number is read as decimal 30.
    EXPECT_EQ(profile->ageString(), "030");
    EXPECT_EQ(profile->ageInt(), 30);
    EXPECT_FALSE(profile->isSubsGroupIdActive(std::string("calls-plus")));  // the first entry decides
    EXPECT_FALSE(profile->isSubsGroupIdActive(std::string("other")));
    EXPECT_FALSE(profile->isSubsGroupIdActive(std::nullopt));
}

}  // namespace
}  // namespace qv
