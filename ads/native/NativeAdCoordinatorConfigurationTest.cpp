/*
 * Checks how the service's JSON text becomes a NativeAdCoordinatorConfiguration, and which ad unit
 * an entry then offers a device. The text is built from the inside out: unit makes one ad unit,
 * entry wraps units for a partner, document wraps entries, and callers join siblings with commas
 * themselves. Most cases change one detail of otherwise valid text, so a refusal can be traced to
 * that detail. Decoding and selection are checked apart, because a unit can decode well and still
 * be unusable.
 */
#include "ads/native/NativeAdCoordinatorConfiguration.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace qv {
namespace {

// One unit as the service writes it; `extra` is appended inside the object, `drop` names a key
// left out.
std::string unit(std::string_view formFactor = "all", bool enabled = true, std::string_view cycle = "30",
                 std::string_view ecpm = "1.5", std::string_view expiration = "300", std::string_view drop = "") {
    std::string text = "{";
    auto add = [&](std::string_view key, std::string value) {
        if (key == drop) return;
        // A text of size 1 is just the opening brace, so the first key written gets no comma, even
        // when form_factor is the one left out.
        if (text.size() > 1) text += ",";
        text += "\"" + std::string(key) + "\":" + value;
    };
    add("form_factor", "\"" + std::string(formFactor) + "\"");
    // Numbers go in as raw text, so a caller can pass a quoted 30 or 1e300 to put a wrong type or
    // an oversized value in the document.
    add("cycle_time", std::string(cycle));
    add("ecpm", std::string(ecpm));
    // The tag follows the form factor: unit("phone") carries "tag-phone", which lets a test tell
    // from the tag which unit was chosen.
    add("tag_id", "\"tag-" + std::string(formFactor) + "\"");
    add("expiration_time", std::string(expiration));
    add("vendor_tag", "\"_v\"");
    add("enabled", enabled ? "true" : "false");
    return text + "}";
}

std::string entry(std::string_view partner, std::string units) {
    return R"({"partner_id":")" + std::string(partner) + R"(","log_prefix":"lp_","ad_units":[)" + units + "]}";
}

std::string document(std::string entries) {
    return R"({"mediator_prefix":"nm_","adapters":[)" + entries + "]}";
}

TEST(NativeAdCoordinatorConfiguration, DecodesAWholeDocument) {
    const auto config = NativeAdCoordinatorConfiguration::decode(
        document(entry("admob", unit("phone", true, "20", "3", "600")) + "," + entry("house", unit()) + "," +
                 entry("house", unit("tablet")) + "," + entry("facebook", unit())));
    ASSERT_TRUE(config);
    EXPECT_EQ(config->mediatorPrefix, "nm_");
    ASSERT_EQ(config->adapterConfigs.size(), 4u);
    const auto& admob = config->adapterConfigs[0];
    EXPECT_EQ(admob.partnerID, AdPartnerID::admob);
    EXPECT_EQ(admob.logPrefix, "lp_");
    ASSERT_EQ(admob.adUnitConfigs.size(), 1u);
    const auto& first = admob.adUnitConfigs[0];
    EXPECT_EQ(first.formFactor, BannerAdFormFactor::phone);
    EXPECT_TRUE(first.enabled);
    EXPECT_EQ(first.cycleTime, 20.0);
    EXPECT_EQ(first.eCPM, 3.0f);  // written as an integer
    EXPECT_EQ(first.tag, "tag-phone");
    EXPECT_EQ(first.expirationTime, 600.0);
    EXPECT_EQ(first.vendorTag, "_v");
    // Price over cycle time, 3 / 20 = 0.15. The expected value is divided in single precision too,
    // so an exact comparison is possible.
    EXPECT_EQ(first.normalizedECPM(), 3.0f / 20.0f);
    // Two house entries stay two entries; "facebook" is a valid partner of the document.
    EXPECT_EQ(config->adapterConfigs[1].partnerID, AdPartnerID::house);
    EXPECT_EQ(config->adapterConfigs[2].partnerID, AdPartnerID::house);
    EXPECT_EQ(config->adapterConfigs[3].partnerID, AdPartnerID::facebook);
    // Decoding accepts a partner the native slot has no adapter for; hasNativeAdapter answers that
    // separate question.
    EXPECT_FALSE(hasNativeAdapter(AdPartnerID::facebook));
}

TEST(NativeAdCoordinatorConfiguration, RejectsTheWholeDocumentForOneBadPiece) {
    // Stands before the bad entry in several cases, so a decoder that dropped the bad entry and
    // kept this one would return a value and fail the test.
    const std::string good = entry("house", unit());
    struct Case {
        const char* what;
        std::string text;
    };
    // The price case uses 1e300, which fits a double but exceeds the largest float, about 3.4e38.
    // The UTF-8 case holds the byte 0xff, which cannot occur in valid UTF-8.
    const Case cases[] = {
        {"empty text", ""},
        {"not JSON", "{\"mediator_prefix\":"},
        {"not an object", "[]"},
        {"invalid UTF-8", std::string(R"({"mediator_prefix":"n)") + "\xff" + R"(","adapters":[]})"},
        {"no prefix", R"({"adapters":[]})"},
        {"null prefix", R"({"mediator_prefix":null,"adapters":[]})"},
        {"no adapters", R"({"mediator_prefix":"x"})"},
        {"unknown partner", document(good + "," + entry("foo", unit()))},
        {"unknown form factor", document(good + "," + entry("admob", unit("watch")))},
        {"unit without enabled", document(good + "," + entry("admob", unit("all", true, "30", "1", "300", "enabled")))},
        {"unit without tag", document(good + "," + entry("admob", unit("all", true, "30", "1", "300", "tag_id")))},
        {"unit without ecpm", document(good + "," + entry("admob", unit("all", true, "30", "1", "300", "ecpm")))},
        {"text for a number", document(entry("admob", unit("all", true, "\"30\"")))},
        {"number for a flag", document(R"({"partner_id":"admob","log_prefix":"l","ad_units":[{"form_factor":"all",)"
                                       R"("cycle_time":1,"ecpm":1,"tag_id":"t","expiration_time":1,"vendor_tag":"v",)"
                                       R"("enabled":1}]})")},
        {"price beyond single precision", document(entry("admob", unit("all", true, "30", "1e300")))},
        {"entry without units", document(R"({"partner_id":"admob","log_prefix":"l"})")},
        {"entry without log prefix", document(R"({"partner_id":"admob","ad_units":[]})")},
    };
    for (const auto& c : cases) EXPECT_FALSE(NativeAdCoordinatorConfiguration::decode(c.text)) << c.what;
    // Keys the types do not name are ignored, and an empty list decodes.
    const auto empty = NativeAdCoordinatorConfiguration::decode(R"({"mediator_prefix":"x","adapters":[],"more":1})");
    ASSERT_TRUE(empty);
    EXPECT_TRUE(empty->adapterConfigs.empty());
}

// The partner is matched by containment, not equality: "my_admob_native" counts as admob, while
// "foo" in the rejection cases contains no known partner and fails the document.
TEST(NativeAdCoordinatorConfiguration, PartnerIsRecognisedByTheFirstWireStringItContains) {
    const auto config = NativeAdCoordinatorConfiguration::decode(document(entry("my_admob_native", unit())));
    ASSERT_TRUE(config);
    EXPECT_EQ(config->adapterConfigs[0].partnerID, AdPartnerID::admob);
}

TEST(NativeAdCoordinatorConfiguration, SelectsTheFirstUsableUnitForTheDevice) {
    struct Case {
        const char* what;
        std::string units;
        bool isPad;
        std::optional<std::string> tag;  // of the chosen unit
    };
    // Document order decides among usable units, not how closely the form factor fits: with "all"
    // listed before "phone", a phone gets "tag-all". A unit is passed over when it is disabled,
    // meant for the other device, or has a cycle or expiration time of zero or less.
    const Case cases[] = {
        {"phone before all", unit("phone") + "," + unit("all"), false, "tag-phone"},
        {"all before phone", unit("all") + "," + unit("phone"), false, "tag-all"},
        {"only tablet, on a phone", unit("tablet"), false, std::nullopt},
        {"only tablet, on a tablet", unit("tablet"), true, "tag-tablet"},
        {"phone skipped on a tablet", unit("phone") + "," + unit("all"), true, "tag-all"},
        {"all disabled", unit("all", false) + "," + unit("phone", false), false, std::nullopt},
        {"disabled skipped", unit("phone", false) + "," + unit("all"), false, "tag-all"},
        {"zero cycle time", unit("phone", true, "0") + "," + unit("all"), false, "tag-all"},
        {"negative cycle time", unit("phone", true, "-12"), false, std::nullopt},
        {"zero expiration", unit("phone", true, "30", "1", "0"), false, std::nullopt},
        {"negative expiration", unit("phone", true, "30", "1", "-1"), false, std::nullopt},
    };
    for (const auto& c : cases) {
        const auto config = NativeAdCoordinatorConfiguration::decode(document(entry("admob", c.units)));
        // Units with zero or negative times still decode; selectUnit turns them down later.
        ASSERT_TRUE(config) << c.what;
        const auto chosen = config->adapterConfigs[0].selectUnit(c.isPad);
        // No chosen unit becomes nullopt, so one comparison covers both a missing unit and a wrong
        // tag.
        EXPECT_EQ(chosen ? std::optional(chosen->tag) : std::nullopt, c.tag) << c.what;
    }
}

}  // namespace
}  // namespace qv
