#include "session/XmppVCardInfo.h"

#include <gtest/gtest.h>

#include "platform/KeyedArchive.h"

namespace qv {
namespace {

std::shared_ptr<ZRStanza> vCard(ZRStanza::Attributes attributes) {
    auto stanza = ZRStanza::initWithName("sip-vCard");
    stanza->setAttributes(std::move(attributes));
    return stanza;
}

TEST(XmppVCardInfo, ReadsTheProfileAttributes) {
    auto info = XmppVCardInfo::initWithStanza(vCard({{"did", "15550100"},
                                                     {"qvrnguid", "u-42"},
                                                     {"hr", "false"},
                                                     {"hn", "yes"},
                                                     {"gdpr-string", "CO-consent"},
                                                     {"eea", "true"},
                                                     {"orig-user-id-absent", "true"}}));
    EXPECT_EQ(info->phoneNumber(), "15550100");
    EXPECT_EQ(info->guidString(), "u-42");
    EXPECT_FALSE(info->hasRegularAds());
    EXPECT_TRUE(info->hasNativeAds());  // "yes" is no Boolean text: the default stays
    EXPECT_TRUE(info->hasAnyAds());
    EXPECT_EQ(info->gdprConsentString(), "CO-consent");
    EXPECT_EQ(info->eeaStatus(), 1);
    EXPECT_TRUE(info->needToUpdate3dPartyUserId());
    EXPECT_EQ(info->rawStanza()->name(), "sip-vCard");
}

TEST(XmppVCardInfo, MissingAndOddAttributesTakeTheirDefaults) {
    auto bare = XmppVCardInfo::initWithStanza(vCard({}));
    EXPECT_EQ(bare->phoneNumber(), "");
    EXPECT_EQ(bare->guidString(), "");
    EXPECT_TRUE(bare->hasRegularAds());
    EXPECT_TRUE(bare->hasNativeAds());
    EXPECT_EQ(bare->gdprConsentString(), std::nullopt);
    EXPECT_EQ(bare->eeaStatus(), 0);
    EXPECT_FALSE(bare->needToUpdate3dPartyUserId());

    auto noAds = XmppVCardInfo::initWithStanza(vCard({{"hr", "false"}, {"hn", "false"}, {"gdpr-string", ""}}));
    EXPECT_FALSE(noAds->hasAnyAds());
    EXPECT_EQ(noAds->gdprConsentString(), std::nullopt);

    struct Case { const char* eea; int64_t status; };
    for (Case c : {Case{"", 0}, Case{"true", 1}, Case{"false", 2}, Case{"no", 2}}) {
        EXPECT_EQ(XmppVCardInfo::initWithStanza(vCard({{"eea", c.eea}}))->eeaStatus(), c.status) << c.eea;
    }
    struct Flag { const char* text; bool value; };
    for (Flag f : {Flag{"YES", true}, Flag{" 1", true}, Flag{"007", true}, Flag{"0", false}, Flag{"false", false}, Flag{"", false}}) {
        EXPECT_EQ(XmppVCardInfo::initWithStanza(vCard({{"orig-user-id-absent", f.text}}))->needToUpdate3dPartyUserId(), f.value)
            << f.text;
    }
}

TEST(XmppVCardInfo, ArchivesItsElementOnly) {
    auto element = vCard({{"did", "15550100"}, {"eea", "x"}});
    element->addChild(ZRStanza::initWithNameStringValue("subs", "gold"));
    auto info = XmppVCardInfo::initWithStanza(element);

    platform::Value coded = info->archive();
    ASSERT_EQ(coded.asMap()->size(), 2u);  // "$class" and "stanza"
    EXPECT_EQ(*platform::KeyedArchive::classOf(coded), "XmppVCardInfo");
    EXPECT_EQ(*platform::KeyedArchive::classOf(*coded.find("stanza")), "ZRStanza");

    auto back = XmppVCardInfo::fromArchive(coded);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->rawStanza()->description(), element->description());
    EXPECT_EQ(back->phoneNumber(), "15550100");
    EXPECT_EQ(back->eeaStatus(), 2);
}

TEST(XmppVCardInfo, AnArchiveWithoutAnElementReadsAsBogus) {
    for (platform::Value stanza : {platform::Value(), platform::Value("not an element"), platform::KeyedArchive::object("ZRStanza")}) {
        platform::Value::Map fields;
        if (!stanza.isNull()) fields["stanza"] = stanza;
        auto info = XmppVCardInfo::fromArchive(platform::KeyedArchive::object("XmppVCardInfo", fields));
        ASSERT_TRUE(info);
        EXPECT_EQ(info->rawStanza()->name(), "Bogus");
        EXPECT_EQ(info->phoneNumber(), "");
    }
    EXPECT_FALSE(XmppVCardInfo::fromArchive(platform::KeyedArchive::object("ZRStanza")));
}

}  // namespace
}  // namespace qv
