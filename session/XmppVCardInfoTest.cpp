/*
 * Checks how profile elements are read, dated, archived and matched against purchase groups. The
 * tests build elements in memory through vCard, turn them into records with initWithStanza or
 * fromArchive, and compare the getters with expected values. The date tests pass a fixed current
 * instant, so their results do not depend on the day they run. The plan test also needs a settings
 * object, which it feeds by hand and backs with a temporary folder.
 */
#include "session/XmppVCardInfo.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>

#include "platform/KeyedArchive.h"
#include "platform/UserDefaults.h"
#include "platform/testing/TestRuntime.h"
#include "session/ServerSettings.h"

namespace qv {
namespace {

// The element is returned modifiable so that a test can add children before a record is read from
// it.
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
    // Native ads alone are enough here, as the regular ones are switched off.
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

    // The empty consent text must read like a missing one, not as a consent string that is present
    // but blank.
    auto noAds = XmppVCardInfo::initWithStanza(vCard({{"hr", "false"}, {"hn", "false"}, {"gdpr-string", ""}}));
    EXPECT_FALSE(noAds->hasAnyAds());
    EXPECT_EQ(noAds->gdprConsentString(), std::nullopt);

    struct Case { const char* eea; int64_t status; };
    // "no" gives 2 just as "false" does: once the text is non-empty, only "true" is told apart.
    for (Case c : {Case{"", 0}, Case{"true", 1}, Case{"false", 2}, Case{"no", 2}}) {
        EXPECT_EQ(XmppVCardInfo::initWithStanza(vCard({{"eea", c.eea}}))->eeaStatus(), c.status) << c.eea;
    }
    struct Flag { const char* text; bool value; };
    // This attribute is read more loosely than the ad flags: "YES" counts by its first letter, "
    // 1" after its blank and "007" after its zeros, while "0" runs out of characters and is false.
    for (Flag f : {Flag{"YES", true}, Flag{" 1", true}, Flag{"007", true}, Flag{"0", false}, Flag{"false", false}, Flag{"", false}}) {
        EXPECT_EQ(XmppVCardInfo::initWithStanza(vCard({{"orig-user-id-absent", f.text}}))->needToUpdate3dPartyUserId(), f.value)
            << f.text;
    }
}

TEST(XmppVCardInfo, ArchivesItsElementOnly) {
    // "x" is an odd value on purpose: it reads as status 2, which differs from the 0 of a missing
    // attribute, so the check after decoding shows that the attribute survived.
    auto element = vCard({{"did", "15550100"}, {"eea", "x"}});
    element->addChild(ZRStanza::initWithNameStringValue("subs", "gold"));
    auto info = XmppVCardInfo::initWithStanza(element);

    platform::Value coded = info->archive();
    // The count shows that no derived member, such as the status or the phone number, is stored
    // beside the element.
    ASSERT_EQ(coded.asMap()->size(), 2u);  // "$class" and "stanza"
    EXPECT_EQ(*platform::KeyedArchive::classOf(coded), "XmppVCardInfo");
    EXPECT_EQ(*platform::KeyedArchive::classOf(*coded.find("stanza")), "ZRStanza");

    auto back = XmppVCardInfo::fromArchive(coded);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->rawStanza()->description(), element->description());
    EXPECT_EQ(back->phoneNumber(), "15550100");
    // This 2 is not in the archive; it is worked out again from the "x" of the decoded element.
    EXPECT_EQ(back->eeaStatus(), 2);
}

TEST(XmppVCardInfo, AnArchiveWithoutAnElementReadsAsBogus) {
    // Three ways to have no readable element: none stored, a plain text, and a coded element
    // without its fields.
    for (platform::Value stanza : {platform::Value(), platform::Value("not an element"), platform::KeyedArchive::object("ZRStanza")}) {
        platform::Value::Map fields;
        // The null case leaves the key out altogether, so the lookup itself finds nothing.
        if (!stanza.isNull()) fields["stanza"] = stanza;
        auto info = XmppVCardInfo::fromArchive(platform::KeyedArchive::object("XmppVCardInfo", fields));
        ASSERT_TRUE(info);
        EXPECT_EQ(info->rawStanza()->name(), "Bogus");
        EXPECT_EQ(info->phoneNumber(), "");
    }
    // A wrong outer class gives no record at all, unlike a bad element inside the right class.
    EXPECT_FALSE(XmppVCardInfo::fromArchive(platform::KeyedArchive::object("ZRStanza")));
}

using std::chrono::day;
using std::chrono::month;
using std::chrono::sys_days;
using std::chrono::year;

TEST(XmppVCardInfo, TheBirthdayIsTheDateOfBirthOrTheAgeCountedBackFromToday) {
    // 14:30 UTC on 29 February 2024.
    const XmppVCardInfo::Date now = sys_days(year(2024) / month(2) / day(29)) + std::chrono::minutes(14 * 60 + 30);
    // Midnight of the same day: a birthday counted from an age drops the 14:30, so a result equal
    // to `now` can only be the fallback.
    const XmppVCardInfo::Date today = sys_days(year(2024) / month(2) / day(29));
    struct Case {
        const char* dob;
        const char* age;
        XmppVCardInfo::Date birthday;
    };
    // The current day is 29 February, so an age landing on a common year shows the roll to 1
    // March: 2024 - 10 = 2014 has no such day. Age 24 lands on 2000, a leap year, and keeps the
    // 29th. The age 2147483647 would need a year far below the calendar's smallest, so the instant
    // comes back with its time of day.
    const Case cases[] = {
        {"1990-05-23", "", sys_days(year(1990) / month(5) / day(23))},
        {"1990-05-23", "40", sys_days(year(1990) / month(5) / day(23))},  // the date wins over the age
        {"2000-02-29", "", sys_days(year(2000) / month(2) / day(29))},
        {nullptr, "", today},                                               // no age either: today
        {"", "24", sys_days(year(2000) / month(2) / day(29))},
        {nullptr, "25", sys_days(year(1999) / month(3) / day(1))},  // no 29 February that year
        {"1990-02-30", "25", sys_days(year(1999) / month(3) / day(1))},  // no such day: the age
        {"1990-13-01", "10", sys_days(year(2014) / month(3) / day(1))},
        {"23.05.1990", "0", today},
        {"1990-5-23", "", today},
        {"", "-3", sys_days(year(2027) / month(3) / day(1))},
        {"", "2147483647", now},  // a year no calendar writes: the current instant
    };
    for (const Case& c : cases) {
        ZRStanza::Attributes attributes{{"age", c.age}};
        // A null date leaves the attribute out, while "" sends it empty; the table covers both.
        if (c.dob) attributes.set("dob", c.dob);
        auto info = XmppVCardInfo::initWithStanza(vCard(attributes), now);
        EXPECT_EQ(info->birthday(), c.birthday) << (c.dob ? c.dob : "(no dob)") << " age " << c.age;
    }
}

TEST(XmppVCardInfo, ADateOrAgeBeyondTheClocksRangeIsRefused) {
    // The clock counts nanoseconds, so it holds only 21 September 1677 to 11 April 2262. A date
    // of birth outside that is unreadable (the age counts instead); an age reaching outside it
    // leaves the current instant, as a year no calendar writes does.
    const XmppVCardInfo::Date now = sys_days(year(2026) / month(12) / day(15)) + std::chrono::hours(9);
    // The time of day tells the two fallbacks apart: `today` means the date was refused and an age
    // of 0 counted, `now` means the age was refused too.
    const XmppVCardInfo::Date today = sys_days(year(2026) / month(12) / day(15));
    struct Case {
        const char* dob;
        const char* age;
        XmppVCardInfo::Date birthday;
    };
    // The edges follow from 15 December 2026. Age -236 gives December 2262, past the last day in
    // April, while -235 gives 2261 and fits. Age 349 gives December 1677, after the first day in
    // September, while 350 gives 1676 and does not. The 64-bit extremes must be refused before any
    // subtraction. "0000-01-01" is a proper calendar date that the clock cannot hold, whereas
    // "0000-00-00" fails as a date already.
    const Case cases[] = {
        {nullptr, "999", now},
        {nullptr, "-236", now},
        {nullptr, "-235", sys_days(year(2261) / month(12) / day(15))},
        {nullptr, "349", sys_days(year(1677) / month(12) / day(15))},
        {nullptr, "350", now},
        {nullptr, "-9223372036854775808", now},
        {nullptr, "-99999999999999999999", now},  // saturates to the smallest integer
        {nullptr, "9223372036854775807", now},
        {"1000-01-01", "30", sys_days(year(1996) / month(12) / day(15))},
        {"0000-00-00", "", today},
        {"0000-01-01", "", today},
        {"9999-12-31", "", today},
        {"9999-12-31", "-9223372036854775808", now},
        {"1677-09-21", "", today},  // its midnight is before the first instant
        {"1677-09-22", "", sys_days(year(1677) / month(9) / day(22))},
        {"2262-04-11", "", sys_days(year(2262) / month(4) / day(11))},
        {"2262-04-12", "", today},
    };
    for (const Case& c : cases) {
        ZRStanza::Attributes attributes{{"age", c.age}};
        if (c.dob) attributes.set("dob", c.dob);
        auto info = XmppVCardInfo::initWithStanza(vCard(attributes), now);
        EXPECT_EQ(info->birthday(), c.birthday) << (c.dob ? c.dob : "(no dob)") << " age " << c.age;
    }
}

TEST(XmppVCardInfo, ARecordWithoutDateOfBirthDatesItAgainWhenDecoded) {
    const XmppVCardInfo::Date monday = sys_days(year(2026) / month(12) / day(14)) + std::chrono::hours(9);
    const XmppVCardInfo::Date tuesday = monday + std::chrono::hours(24);
    auto withDate = XmppVCardInfo::initWithStanza(vCard({{"dob", "1990-05-23"}, {"age", "36"}}), monday);
    // Read on Monday, this record's birthday is 14 December 1990.
    auto withAge = XmppVCardInfo::initWithStanza(vCard({{"age", "36"}}), monday);

    // A record with its own date ignores the later day and decodes equal.
    EXPECT_TRUE(XmppVCardInfo::fromArchive(withDate->archive(), tuesday)->isEqualToVCardInfo(*withDate));
    auto decoded = XmppVCardInfo::fromArchive(withAge->archive(), tuesday);
    // Decoding on Tuesday counts the same 36 years back from the 15th, so the birthday moves by a
    // day and the two records no longer agree.
    EXPECT_EQ(decoded->birthday(), sys_days(year(1990) / month(12) / day(15)));
    EXPECT_FALSE(decoded->isEqualToVCardInfo(*withAge));
    // Ten hours later it is 19:00 on the same Monday, so the count starts from the same midnight.
    EXPECT_TRUE(XmppVCardInfo::fromArchive(withAge->archive(), monday + std::chrono::hours(10))->isEqualToVCardInfo(*withAge));
}

TEST(XmppVCardInfo, ThePaidPlansFollowTheFirstSubscriptionOfTheirGroups) {
    platform::testing::TestRuntime rt;
    // The process id keeps test processes running at the same time out of each other's folder.
    const auto folder = std::filesystem::temp_directory_path() / ("vcard-plans-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    {
        // The inner scope ends the defaults and the local settings handle before the folder
        // beneath them is removed.
        platform::UserDefaults defaults(folder, "standard");
        // The send function does nothing and never calls its completion, so the group ids can come
        // only from the text parsed below.
        auto settings = ServerSettings::create(ServerSettings::Parts{
            rt.runtime, defaults, [](const platform::HttpRequest&, CUtilHTTPRequest::SendCompletion) {}, "1.0", "iphone"});
        settings->parse("iap.group.vormelian-plus=plus\niap.group.unlimited-calls=world\n");

        // Builds a record from triples of id, group and "sp" text, going through the real reading
        // so that its filtering of entries is tested as well.
        auto subs = [](std::vector<std::tuple<const char*, const char*, const char*>> entries) {
            auto stanza = vCard({});
            auto list = ZRStanza::initWithName("subs");
            for (const auto& [id, group, purchasable] : entries) {
                auto sub = ZRStanza::initWithName("sub");
                sub->setAttributes({{"id", id}, {"g", group}, {"sp", purchasable}});
                list->addChild(sub);
            }
            stanza->addChild(list);
            return XmppVCardInfo::initWithStanza(stanza);
        };
        struct Case {
            const char* what;
            std::shared_ptr<const XmppVCardInfo> record;
            bool plus;
            bool unlimited;
        };
        // "no" is not "true", so that entry counts as bought. "calls-plus" shows that a group must
        // match whole, not by a part of its name. The entry with an empty group is dropped while
        // reading.
        const Case cases[] = {
            {"no subscriptions", XmppVCardInfo::initWithStanza(vCard({})), false, false},
            {"an empty list", subs({}), false, false},
            {"plus bought", subs({{"p1", "plus", "false"}}), true, false},
            {"plus still on offer", subs({{"p1", "plus", "true"}}), false, false},
            {"both bought", subs({{"p1", "plus", "no"}, {"w1", "world", "false"}}), true, true},
            {"the first of a group decides", subs({{"w1", "world", "true"}, {"w2", "world", "false"}}), false, false},
            {"another group only", subs({{"x1", "calls-plus", "false"}}), false, false},
            {"no group id", subs({{"p1", "", "false"}}), false, false},
        };
        for (const Case& c : cases) {
            // Both plans are checked in each case, so buying one must not switch on the other.
            EXPECT_EQ(c.record->isVormelianPlusActive(*settings), c.plus) << c.what;
            EXPECT_EQ(c.record->isUnlimitedCallsActive(*settings), c.unlimited) << c.what;
        }
    }
    std::filesystem::remove_all(folder);
}

}  // namespace
}  // namespace qv
