/*
 * Checks how banner documents become entries and sets, along with the placement and partner
 * helpers they rest on. Most cases build JSON with entry() and document(), run it through the
 * fixture's parse(), and compare the fields or the reports sent. The set test goes through the
 * context's settings and stored state instead, so its steps build on each other and their order
 * matters. The last two tests need no context.
 */
#include "ads/banner/BannerAdPartnerConfiguration.h"

#include <gtest/gtest.h>

#include "ads/testing/AdTestContext.h"

namespace qv {
namespace {

using testing::AdTestContext;

// One entry of a document, its other members around the ones a case sets.
std::string entry(std::string_view members) {
    // The case's members come after the standard ones. When a name is repeated the JSON parser
    // keeps the last value, so a case overrides a standard member just by naming it again.
    return R"({"partnerID": "admob", "ecpm": "1.2", "tag_id": "t", "log_vendor": "cm1_admob", "cooldown": 1, )"
           R"("valid_placements": ["bottom"])" +
           std::string(members.empty() ? "" : ", ") + std::string(members) + "}";
}
std::string document(std::initializer_list<std::string> entries) {
    // The version member is one the parser does not look at, so its value has no effect on the
    // cases.
    std::string text = R"({"version": 3, "adConfigs": [)";
    bool first = true;
    for (const auto& e : entries) {
        text += (first ? "" : ", ") + e;
        first = false;
    }
    return text + "]}";
}

class BannerAdConfiguration : public ::testing::Test {
protected:
    void SetUp() override {
        // Done before every case, as parsing an unusable entry sends a report right away.
        ads.installHandlers();
        ads.stream.makeReady();
    }
    std::vector<BannerAdPartnerConfiguration> parse(std::string_view text) {
        return parseBannerAdConfigurations(text, ads.context);
    }
    AdTestContext ads;
};

TEST_F(BannerAdConfiguration, PlacementLists) {
    struct Case {
        const char* list;
        int64_t placements;
    };
    // The first two lists show that order counts: "middle" wipes the 1 gathered before it and
    // leaves 8, while "in-call" after "middle" adds 4 and gives 12. "~middle" is 3 | 4 = 7, and
    // "in-text" with "in-call" is 2 | 4 = 6.
    for (Case c : {Case{R"(["bottom-only", "middle"])", 8}, Case{R"(["middle", "in-call"])", 12}, Case{R"(["~middle"])", 7},
                   Case{R"(["bottom"])", 3}, Case{R"(["in-text", "in-call"])", 6}}) {
        const auto parsed = parse(document({entry(std::string(R"("valid_placements": )") + c.list)}));
        ASSERT_EQ(parsed.size(), 1U) << c.list;
        EXPECT_EQ(parsed[0].placements.rawValue, c.placements) << c.list;
    }
    // Names are matched by exact case, so neither of these is known. The placements stay empty and
    // the entry is refused with a report.
    EXPECT_TRUE(parse(document({entry(R"("valid_placements": ["top", "Bottom"])")})).empty());
    EXPECT_EQ(ads.newReports().back(), "sdk_bad_config");
}

TEST_F(BannerAdConfiguration, PricesAndTheirNormalisedValues) {
    struct Case {
        const char* ecpm;
        bool valid;
        float eCPM;
    };
    // Prices are strings, so the bare 1.5 fails although "1.5" passes. A blank, a trailing letter
    // and the non-finite words fail as well. "-2" is valid but raised to 0.
    for (Case c : {Case{R"("Dynamic")", true, 0}, Case{R"("dYnAmIc")", true, 0}, Case{R"("1.5")", true, 1.5F},
                   Case{R"("-2")", true, 0}, Case{R"("+3")", true, 3}, Case{"1.5", false, 0}, Case{R"(" 1.5")", false, 0},
                   Case{R"("1.5x")", false, 0}, Case{R"("nan")", false, 0}, Case{R"("inf")", false, 0}}) {
        const auto parsed = parse(document({entry(std::string(R"("cycle_time": 30, "ecpm": )") + c.ecpm)}));
        ASSERT_EQ(parsed.size(), c.valid ? 1U : 0U) << c.ecpm;
        if (!c.valid) continue;
        EXPECT_EQ(parsed[0].eCPM, c.eCPM) << c.ecpm;
        // Exact comparison works because the parser does the same float division: 1.5 / 30 on both
        // sides.
        EXPECT_EQ(parsed[0].normalizedECPM, c.eCPM / 30.0F) << c.ecpm;
    }
}

TEST_F(BannerAdConfiguration, DefaultsFloorsAndSizes) {
    struct Case {
        const char* members;
        double cycle;
        double expiration;
        double cooldown;
        CGSize size;
    };
    // In the first case zero and negative times are ignored, and the cooldown ends at the default
    // 0 because -1 has replaced the standard 1. In the second each tiny value is raised to its
    // floor. The last two sizes cannot be read, one for its second x and one for its capital X, so
    // the size follows from the placements: 320 by 50 for bottom, 300 by 250 for middle.
    for (Case c : {Case{R"("cycle_time": 0, "expiration_time": 0, "cooldown": -1)", 12, 1800, 0, {320, 50}},
                   Case{R"("cycle_time": 0.0001, "expiration_time": 1e-9, "cooldown": 1e-6)", 1, 1, 0.1, {320, 50}},
                   Case{R"("cycle_time": 30, "expiration_time": 600, "cooldown": 5, "ad_size": "320x100")", 30, 600, 5, {320, 100}},
                   Case{R"("ad_size": "320x50x1")", 12, 1800, 1, {320, 50}},
                   Case{R"("ad_size": "300X250", "valid_placements": ["middle"])", 12, 1800, 1, {300, 250}}}) {
        const auto parsed = parse(document({entry(c.members)}));
        ASSERT_EQ(parsed.size(), 1U) << c.members;
        EXPECT_EQ(parsed[0].cycleTime, c.cycle) << c.members;
        EXPECT_EQ(parsed[0].expirationTime, c.expiration) << c.members;
        EXPECT_EQ(parsed[0].cooldown, c.cooldown) << c.members;
        EXPECT_EQ(parsed[0].cgSize, c.size) << c.members;
    }
}

TEST_F(BannerAdConfiguration, RejectedEntriesAndTheirVendors) {
    struct Case {
        const char* entry;
        const char* vendor;  // none: dropped without a report
    };
    // The first two lack a log vendor, and the partner decides the text: "nobody" contains no
    // known name, "my-admob-partner" contains admob. The next two have a vendor but no usable tag,
    // since 7 is not a string. The last two are incomplete too, yet stay silent because the
    // enabled and device checks come first.
    for (Case c : {Case{R"({"partnerID": "nobody", "ecpm": "1", "tag_id": "t", "valid_placements": ["bottom"]})",
                        "cm1_noPartnerOrVendor"},
                   Case{R"({"partnerID": "my-admob-partner", "ecpm": "1", "tag_id": "t", "valid_placements": ["bottom"]})",
                        "cm1_noVendorString_admob"},
                   Case{R"({"partnerID": "admob", "ecpm": "1", "log_vendor": "cm1_x", "valid_placements": ["bottom"]})",
                        "cm1_x"},
                   Case{R"({"partnerID": "admob", "ecpm": "1", "tag_id": 7, "log_vendor": "cm1_y", "valid_placements": ["in-call"]})",
                        "cm1_y"},
                   Case{R"({"partnerID": "admob", "enabled": false})", nullptr},
                   Case{R"({"partnerID": "admob", "form_factor": "tablet"})", nullptr}}) {
        // Takes out the reports of earlier rounds, so that the check below sees just this entry's.
        ads.newReports();
        EXPECT_TRUE(parse(document({c.entry})).empty()) << c.entry;
        const auto vendors = ads.reported("vendor");
        if (c.vendor) {
            ASSERT_EQ(ads.newReports(), std::vector<std::string>{"sdk_bad_config"}) << c.entry;
            EXPECT_EQ(vendors.back(), c.vendor);
            // These fields are fixed in a bad-config report: the placement reads "bottom" even for
            // the entry that asks for "in-call".
            EXPECT_NE(ads.stream.lastSent().find("placement=\"bottom\" cycle_time=\"0.0\" normalized_ecpm=\"0.0\" "
                                                 "expiration_time=\"0\""),
                      std::string::npos);
        } else {
            EXPECT_TRUE(ads.newReports().empty()) << c.entry;
        }
    }
}

TEST_F(BannerAdConfiguration, FormFactorsRecognitionAndExtras) {
    // "desktop" is no known form factor, so the first entry keeps the test device's own class,
    // phone. Its partner is found inside a longer text.
    auto parsed = parse(document({entry(R"("form_factor": "desktop", "partnerID": "internal_admob_banners")"),
                                  entry(R"("form_factor": "Phone", "app_key": "k", "network": {"a": 1})"),
                                  entry(R"("form_factor": "all", "partnerID": "s2s_admob", "geo_list": ["US", ""])")}));
    ASSERT_EQ(parsed.size(), 3U);
    EXPECT_EQ(parsed[0].partnerID, AdPartnerID::admob);
    EXPECT_EQ(parsed[0].formFactor, BannerAdFormFactor::phone);
    EXPECT_EQ(parsed[1].appKey, "k");
    // Unknown members are kept as compact JSON, so the blank after the colon is gone.
    EXPECT_EQ(parsed[1].extras.at("network"), R"({"a":1})");
    EXPECT_EQ(parsed[2].partnerID, AdPartnerID::s2s);  // the first wire string in declaration order
    // The empty region text is dropped while the list is read.
    EXPECT_EQ(parsed[2].geoInfos, std::vector<std::string>{"US"});
    EXPECT_TRUE(parsed[2].hasValidRegion);  // no region test: every region passes
    EXPECT_EQ(parsed[0].description(), "{ 'AdMob', eCPM: $1.2 (12.0s), sz: (320.0, 50.0) }");
}

TEST_F(BannerAdConfiguration, TheSetKeepsSupportedPartnersInDocumentOrderOrFallsBackToTheHouse) {
    AdPartnerTables partners;
    const auto two = document({entry(R"("tag_id": "first")"), entry(R"("partnerID": "house", "tag_id": "h")"),
                               entry(R"("tag_id": "second")")});
    ads.configure("base-banner_ads-json=" + two + "\n");
    auto set = loadBannerAdConfigurations(ads.context, partners);  // the default: house and s2s only
    ASSERT_EQ(set.size(), 1U);
    EXPECT_EQ(set.at(AdPartnerID::house)[0].tag, "h");

    // Supported texts are searched for the partner's wire name, so "internal_admob" lets both
    // admob entries in.
    ads.configure("banner.ad.supported.adapters=internal_admob,internal_vormelian_house_banners\n");
    set = loadBannerAdConfigurations(ads.context, partners);
    ASSERT_EQ(set.at(AdPartnerID::admob).size(), 2U);
    EXPECT_EQ(set.at(AdPartnerID::admob)[0].tag, "first");
    EXPECT_EQ(set.at(AdPartnerID::admob)[1].tag, "second");

    // The switched-off partners are stored as wire names. New tables are needed to see them,
    // because the ones used above keep what they have already read.
    ads.state.setDisabledAdPartners(std::set<std::string>{"admob", "house", "nobody"});
    AdPartnerTables nextLaunch;
    set = loadBannerAdConfigurations(ads.context, nextLaunch);
    ASSERT_EQ(set.size(), 1U);  // nothing usable: the built-in house entry, unfiltered
    EXPECT_EQ(set.at(AdPartnerID::house)[0].tag, "house-tag");
    EXPECT_TRUE(loadBannerAdConfigurations(ads.context, partners).contains(AdPartnerID::admob));  // read once

    // Each text stops at a different check: empty, not JSON, not an object, "adConfigs" not an
    // array, and an array member that is no object. All end in the house entry.
    for (const char* text : {"", "not json", "[1]", R"({"adConfigs": {}})", R"({"adConfigs": [1]})"}) {
        ads.configure(std::string("base-banner_ads-json=") + text + "\n");
        set = loadBannerAdConfigurations(ads.context, nextLaunch);
        ASSERT_EQ(set.size(), 1U) << text;
        const auto& house = set.at(AdPartnerID::house).at(0);
        EXPECT_EQ(house.normalizedECPM, 0.0005F / 3.0F);
        // 7 is bottom (3) together with in-call (4).
        EXPECT_EQ(house.placements.rawValue, 7);
        EXPECT_EQ(house.logVendor, "cm1_house");
        EXPECT_EQ(house.cooldown, 1);
    }
}

TEST(BannerAdPlacement, NamesDescriptionsAndSizes) {
    struct Case {
        int64_t raw;
        const char* name;
        const char* description;
    };
    // The name looks at the whole value and the description at single bits. So 3 is "bottom" but
    // lists its two parts, and 6 has no name of its own yet still lists its bits. The blank after
    // the bracket appears when bottom-only is not set.
    for (Case c : {Case{1, "bottom-only", "[bottom-only]"}, Case{3, "bottom", "[bottom-only in-text]"},
                   Case{6, "unknown", "[ in-text in-call]"}, Case{8, "middle", "[ middle]"}, Case{12, "unknown", "[ in-call middle]"},
                   Case{15, "unknown", "[bottom-only in-text in-call middle]"}, Case{0, "unknown", "[]"}}) {
        EXPECT_EQ(BannerAdPlacement(c.raw).name(), c.name) << c.raw;
        EXPECT_EQ(BannerAdPlacement(c.raw).description(), c.description) << c.raw;
    }
    // Middle keeps its size on a pad, while the bottom banner changes with the device.
    EXPECT_EQ(BannerAdPlacement(8).adSize(true), (CGSize{300, 250}));
    EXPECT_EQ(BannerAdPlacement(3).adSize(true), (CGSize{728, 90}));
    EXPECT_EQ(BannerAdPlacement(3).adSize(false), (CGSize{320, 50}));
}

TEST(AdPartnerID, RecognitionAndNames) {
    EXPECT_EQ(adPartnerFromString("internal_vormelian_house_banners"), AdPartnerID::house);
    // Both names occur in the text, and their position in it does not matter.
    EXPECT_EQ(adPartnerFromString("inmobi_and_admob"), AdPartnerID::admob);  // declaration order decides
    // Recognition depends on case.
    EXPECT_EQ(adPartnerFromString("AdMob"), std::nullopt);
    EXPECT_EQ(description(AdPartnerID::inneractive), "Fyber");
    EXPECT_EQ(rawValue(AdPartnerID::inmobi), "inmobi");
    AdPartnerTables tables;
    // In new tables s2s already counts as initialized, unlike admob.
    EXPECT_TRUE(tables.isInitialized(AdPartnerID::s2s));
    EXPECT_FALSE(tables.isInitialized(AdPartnerID::admob));
}

}  // namespace
}  // namespace qv
