/*
 * Pins down what InterstitialAdConfig::parse accepts and refuses. One test compares a full
 * document field by field, one runs partner names through the containment match, and one feeds a
 * list of broken documents that must each give none. The documents are built as text, so the tests
 * cover the JSON reading as well as the checks on its values.
 */
#include "ads/interstitial/InterstitialAdConfig.h"

#include <gtest/gtest.h>

namespace qv {
namespace {

TEST(InterstitialAdConfig, ReadsTriggersAndUnitsInDocumentOrder) {
    // The keys "other" and "extra" are there to show that unknown keys do no harm. The second
    // trigger and the second unit leave out their optional keys, which must read as empty rather
    // than as an error.
    const auto config = InterstitialAdConfig::parse(R"({
        "triggerEvents": [{"event": "chat_exit", "counter": 5, "prewarmCounter": 3, "other": 1},
                          {"event": "chat_exit", "counter": 9}],
        "units": [{"partnerID": "admob", "unitID": "ca-1", "cpm": 2.5, "enabled": true, "logVendor": "admob_tier1"},
                  {"partnerID": "inmobi", "unitID": "77", "cpm": 3, "enabled": false}],
        "extra": "ignored"})");
    ASSERT_TRUE(config);
    EXPECT_EQ(config->triggerEvents,
              (std::vector<TriggerEvent>{{TriggerEvent::Event::chatExit, 5, 3}, {TriggerEvent::Event::chatExit, 9, {}}}));
    // The cheaper unit (2.5) stays ahead of the dearer one (3) and the disabled unit is still
    // listed, since parse neither sorts nor filters. The integer 3 is read as 3.0.
    EXPECT_EQ(config->units, (std::vector<ITSUnitConfig>{{AdPartnerID::admob, "ca-1", 2.5, true, "admob_tier1"},
                                                         {AdPartnerID::inmobi, "77", 3.0, false, std::nullopt}}));
}

// A unit's partner is recognised as the banner and native documents recognise theirs: the first
// partner, in declaration order, whose wire name the text contains.
TEST(InterstitialAdConfig, RecognisesAPartnerWhoseNameTheTextContains) {
    const std::pair<std::string, AdPartnerID> cases[] = {
        {"admob", AdPartnerID::admob},
        {"internal_admob_its", AdPartnerID::admob},
        {"admob2", AdPartnerID::admob},
        {"pubmatic-openwrap", AdPartnerID::pubmatic},
        {"inneractive_fyber", AdPartnerID::inneractive},
    };
    for (const auto& [text, partner] : cases) {
        // The name is pasted into the JSON unescaped, so new cases must not contain quotes or
        // backslashes. The empty trigger list is itself valid.
        const auto config = InterstitialAdConfig::parse(R"({"triggerEvents": [], "units": [{"partnerID": ")" + text +
                                                        R"(", "unitID": "u", "cpm": 1, "enabled": true}]})");
        ASSERT_TRUE(config) << text;
        // This has to be an ASSERT, because front() on an empty vector is undefined.
        ASSERT_EQ(config->units.size(), 1U) << text;
        EXPECT_EQ(config->units.front().partnerID, partner) << text;
    }
}

TEST(InterstitialAdConfig, OneBadPartSpoilsTheWholeDocument) {
    const std::string trigger = R"({"event": "chat_exit", "counter": 5})";
    const std::string unit = R"({"partnerID": "admob", "unitID": "u", "cpm": 1, "enabled": true})";
    auto document = [](const std::string& triggers, const std::string& units) {
        return R"({"triggerEvents": [)" + triggers + R"(], "units": [)" + units + "]}";
    };
    // The cases below reuse this trigger and unit, so if the baseline itself failed to parse,
    // their refusals would prove nothing about the part each one breaks.
    ASSERT_TRUE(InterstitialAdConfig::parse(document(trigger, unit)));  // the baseline is good

    // The first cases break the outer shape: empty text, invalid or truncated JSON, a root that is
    // no object, and arrays that are missing or of the wrong type. The rest keep the outer shape
    // and spoil one entry, sometimes placed after a good one to show that the good one is not
    // kept.
    const std::string cases[] = {
        "",
        "not json",
        R"({"triggerEvents": [], "units": [)",
        "[]",
        R"({"units": []})",
        R"({"triggerEvents": []})",
        R"({"triggerEvents": {}, "units": []})",
        R"({"triggerEvents": [], "units": "none"})",
        document(trigger + R"(, {"event": "chat_enter", "counter": 5})", unit),
        document(R"({"counter": 5})", unit),
        document(R"({"event": "chat_exit"})", unit),
        document(R"({"event": "chat_exit", "counter": "5"})", unit),
        document(R"({"event": "chat_exit", "counter": 5.5})", unit),
        document(R"({"event": "chat_exit", "counter": 5, "prewarmCounter": null})", unit),
        document(trigger, unit + R"(, {"partnerID": "unknown", "unitID": "u", "cpm": 1, "enabled": true})"),
        document(trigger, R"({"partnerID": "admob", "cpm": 1, "enabled": true})"),
        document(trigger, R"({"partnerID": "admob", "unitID": 7, "cpm": 1, "enabled": true})"),
        document(trigger, R"({"partnerID": "admob", "unitID": "u", "cpm": "1", "enabled": true})"),
        document(trigger, R"({"partnerID": "admob", "unitID": "u", "cpm": 1, "enabled": 1})"),
        document(trigger, R"({"partnerID": "admob", "unitID": "u", "cpm": 1})"),
        document(trigger, R"({"partnerID": "admob", "unitID": "u", "cpm": 1, "enabled": true, "logVendor": 3})"),
        document(trigger, "7"),
    };
    // EXPECT rather than ASSERT lets the remaining cases run after a failure, and the streamed
    // text tells which one failed.
    for (const auto& text : cases) EXPECT_FALSE(InterstitialAdConfig::parse(text)) << text;
}

}  // namespace
}  // namespace qv
