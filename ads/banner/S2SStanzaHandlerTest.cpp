/*
 * Tests the request side through a stream fixture, which records what the handler writes and feeds
 * elements back to it, and the reply side by calling the reader and the lifetime function
 * directly. The fixture's callbacks read its own fields, so a test changes a field and the next
 * send uses it. The reply tests start from one valid element and alter a single part at a time,
 * and the lifetime tests combine random draws with fixed ones.
 */
#include "ads/banner/S2SStanzaHandler.h"

#include <gtest/gtest.h>

#include <map>
#include <regex>

#include "ads/banner/S2SReply.h"
#include "platform/Random.h"
#include "session/ZRStanza.h"
#include "session/testing/StreamUnderTest.h"
#include "platform/testing/TestRuntime.h"

namespace qv {
namespace {

using testing::StreamUnderTest;

// The attributes of a written element as they stand in the text (still escaped).
std::map<std::string, std::string> attributesOf(const std::string& xml) {
    std::map<std::string, std::string> found;
    // Only the text before the first '>' is scanned, which keeps the body out but needs attribute
    // values without a raw '>'.
    const std::string head = xml.substr(0, xml.find('>'));
    // The leading space and the '=' keep the element's own name from matching. A value ends at the
    // next quote, so a quote left unescaped would cut it short and fail the comparison.
    static const std::regex pair(R"re( ([A-Za-z-]+)="([^"]*)")re");
    for (auto it = std::sregex_iterator(head.begin(), head.end(), pair); it != std::sregex_iterator(); ++it) {
        found[(*it)[1]] = (*it)[2];
    }
    return found;
}

// The callbacks capture this, so the fixture must stay where it was built. Member order matters
// too: the stream is made from the runtime declared before it, and the handler is created in the
// constructor body, when the other fields have their values.
struct Handler {
    Handler() {
        handler = QVRNStanzaHandler::initWithStream<S2SStanzaHandler>(
            stream.stream, S2SStanzaHandler::Parts{[this] { return userAgent; }, [this] { return sizeCode; },
                                                   [this](const ZRStanza& reply) { replies.push_back(reply.description()); }});
    }
    platform::testing::TestRuntime rt;
    StreamUnderTest stream{rt.runtime, -3};
    std::optional<std::string> userAgent = "Agent/1.0 (a & \"b\")";
    int64_t sizeCode = 2;
    std::vector<std::string> replies;
    std::shared_ptr<S2SStanzaHandler> handler;
};

TEST(S2SStanzaHandler, WritesTheRequestWithTheUserAgentEscapedOnceAndAnOpenPriceRange) {
    Handler h;
    h.stream.makeReady();
    const auto uuid = ZRUUID::initWithString("0A1B2C3D-0000-4000-8000-00000000AB01");
    struct Case {
        float minimum;
        int64_t sizeCode;
        std::optional<std::string> range;
    };
    // The product is about 1.50000002 before rounding and lands on 1.5 as a float, so the written
    // range is "1.5-" with no stray digits.
    const float floorTimesCycle = 0.05F * 30.0F;
    for (const Case& c : {Case{floorTimesCycle, 2, "1.5-"}, Case{0, 0, std::nullopt}, Case{0.25F, 5, "0.25-"}}) {
        h.sizeCode = c.sizeCode;
        ASSERT_TRUE(h.handler->sendRequest(uuid, c.minimum));
        std::map<std::string, std::string> expected{{"type", "request"},
                                                    {"id", "0A1B2C3D-0000-4000-8000-00000000AB01"},
                                                    {"ua", "Agent/1.0 (a &amp; &quot;b&quot;)"},
                                                    {"ctag", "s2s"},
                                                    {"size", std::to_string(c.sizeCode)},
                                                    {"slot", "btm"}};
        if (c.range) expected["eCPM-range"] = *c.range;
        // Comparing whole maps also catches an attribute too many, such as a price range written
        // for the minimum of 0.
        EXPECT_EQ(attributesOf(h.stream.lastSent()), expected) << c.minimum;
        EXPECT_TRUE(h.stream.lastSent().starts_with("<ad ")) << h.stream.lastSent();
    }
}

TEST(S2SStanzaHandler, WritesNothingWithoutAReadyStreamOrAUserAgent) {
    Handler h;
    const auto uuid = ZRUUID::init();
    EXPECT_FALSE(h.handler->sendRequest(uuid, 1));  // stream not ready
    h.stream.makeReady();
    // Counted after the stream became ready, so only the two refused sends below could change it.
    const auto before = h.stream.sentCount();
    // An unknown user agent and an empty one are refused alike.
    for (const auto& agent : {std::optional<std::string>{}, std::optional<std::string>{""}}) {
        h.userAgent = agent;
        EXPECT_FALSE(h.handler->sendRequest(uuid, 1));
    }
    EXPECT_EQ(h.stream.sentCount(), before);
}

TEST(S2SStanzaHandler, SizeCodeByOrientationAndDevice) {
    struct Case {
        int64_t orientation;
        bool pad;
        int64_t code;
    };
    // The last case is an orientation of 0, which is treated like landscape and not like portrait.
    for (Case c : {Case{1, false, 2}, Case{1, true, 4}, Case{3, false, 0}, Case{4, true, 5}, Case{0, false, 0}}) {
        EXPECT_EQ(s2sSizeCode(c.orientation, c.pad), c.code) << c.orientation << c.pad;
    }
}

TEST(S2SStanzaHandler, HandsEveryAdElementToItsAdapter) {
    Handler h;
    h.stream.makeReady();
    h.stream.feed(R"(<ad type="result" vendor="v">x</ad>)");
    h.stream.feed(R"(<other type="result"/>)");
    // The handler picks by element name and not by type, so this error element arrives as well,
    // while "other" does not: two replies in all.
    h.stream.feed(R"(<ad type="error"/>)");
    ASSERT_EQ(h.replies.size(), 2u);
    EXPECT_NE(h.replies[0].find("vendor=\"v\""), std::string::npos);
}

// Builds a valid reply with the given changes laid over it; a nullopt value stands for a missing
// attribute, and a nullopt text for a missing creative. Since the rest stays valid, a refusal can
// be put down to the one changed part.
std::shared_ptr<ZRStanza> reply(std::map<std::string, std::optional<std::string>> changes,
                                std::optional<std::string> text = "<div>ad</div>") {
    std::map<std::string, std::optional<std::string>> values{{"type", "result"},
                                                             {"vendor", "acme"},
                                                             {"id", "0A1B2C3D-0000-4000-8000-00000000AB01"},
                                                             {"expires-in", "45"},
                                                             {"raw-eCPM", "1.5"},
                                                             {"base-url", "https://cdn.example/a/"}};
    for (auto& [name, value] : changes) values[name] = value;
    auto element = ZRStanza::initWithName("ad");
    for (const auto& [name, value] : values) element->addAttributeNamed(name, value);
    element->setText(std::move(text));
    return element;
}

TEST(S2SReply, ReadsAWellFormedReply) {
    const auto read = S2SReply::read(*reply({}));
    ASSERT_TRUE(read);
    EXPECT_EQ(read->vendor, "acme");
    EXPECT_EQ(read->id.serialize(), "0A1B2C3D-0000-4000-8000-00000000AB01");
    EXPECT_EQ(read->expiresIn, 45.0);
    EXPECT_EQ(read->rawECPM, 1.5F);
    EXPECT_EQ(read->baseURL, "https://cdn.example/a/");
    EXPECT_EQ(read->html, "<div>ad</div>");

    // The last of these has the right scheme but no host, so the scheme alone is not enough.
    for (const char* base : {"ftp://cdn.example/", "not a url", "https://"}) {
        const auto withBase = S2SReply::read(*reply({{"base-url", base}}));
        ASSERT_TRUE(withBase) << base;
        EXPECT_FALSE(withBase->baseURL) << base;  // a bad base URL is left out, the reply stands
    }
}

TEST(S2SReply, RefusesAMissingOrMalformedPart) {
    // Each entry breaks one part. Spaces on either side and a leading plus are refused, not
    // skipped. 1e400 is too large for a double, while 1e39 would fit a double but exceeds the
    // float that holds the price, whose limit is about 3.4e38.
    const std::map<std::string, std::optional<std::string>> cases[] = {
        {{"type", "Result"}},      {{"type", std::nullopt}},   {{"vendor", std::nullopt}},
        {{"id", std::nullopt}},    {{"id", "not-a-uuid"}},     {{"expires-in", std::nullopt}},
        {{"expires-in", "45 "}},   {{"expires-in", " 45"}},    {{"expires-in", "abc"}},
        {{"expires-in", "inf"}},   {{"expires-in", "nan"}},    {{"expires-in", "-1"}},
        {{"expires-in", "1e400"}}, {{"raw-eCPM", std::nullopt}}, {{"raw-eCPM", "-0.5"}},
        {{"raw-eCPM", "1e39"}},    {{"raw-eCPM", "NaN"}},      {{"raw-eCPM", "+1"}},
    };
    for (const auto& changes : cases) {
        EXPECT_FALSE(S2SReply::read(*reply(changes))) << changes.begin()->first << "="
                                                      << changes.begin()->second.value_or("(none)");
    }
    EXPECT_FALSE(S2SReply::read(*reply({}, std::nullopt)));  // no creative
}

TEST(S2SReply, ExpirationSpreadStaysWithinItsRange) {
    struct Case {
        double maximum;
        double expiresIn;
        double low;
        double high;
    };
    platform::SeededRandom seeded(45);
    platform::SeededRandom entropy;  // real randomness, so no single seed hides an edge
    for (platform::Random* random : {static_cast<platform::Random*>(&seeded), static_cast<platform::Random*>(&entropy)}) {
        // The low ends follow from the largest draw that still leaves something: 45 - 29 = 16,
        // 3600 - 29 = 3571, and 20 - 19 = 1, since draws of 20 to 29 leave 20 untouched. A
        // lifetime of 0 has nothing to take from and stays 0.
        for (Case c : {Case{3600, 45, 16, 45}, Case{3600, 20, 1, 20}, Case{3600, 5000, 3571, 3600}, Case{10, 45, 1, 10},
                       Case{3600, 0, 0, 0}}) {
            // Each tracker starts at the opposite end, so the final checks pass only if the draws
            // really reached both ends.
            double seenLow = c.high;
            double seenHigh = c.low;
            // With 30 equally likely draws, the chance that 2000 rounds miss a given one is below
            // 1e-29, so the check on both ends is stable even with real randomness.
            for (int draw = 0; draw < 2000; ++draw) {
                const double interval = s2sExpirationInterval(c.maximum, c.expiresIn, *random);
                ASSERT_GE(interval, c.low) << c.expiresIn;
                ASSERT_LE(interval, c.high) << c.expiresIn;
                ASSERT_EQ(interval, std::floor(interval)) << c.expiresIn;
                seenLow = std::min(seenLow, interval);
                seenHigh = std::max(seenHigh, interval);
            }
            EXPECT_EQ(seenLow, c.low) << c.expiresIn;
            EXPECT_EQ(seenHigh, c.high) << c.expiresIn;
        }
    }
    platform::FixedRandom lowest(0.0);
    EXPECT_EQ(s2sExpirationInterval(3600, 45, lowest), 45.0);
    // This yields the top draw of 29, hence 45 - 29 = 16.
    platform::FixedRandom highest(0.999);
    EXPECT_EQ(s2sExpirationInterval(3600, 45, highest), 16.0);
    EXPECT_EQ(s2sExpirationInterval(3600, 20, highest), 20.0);  // 29 would leave nothing
}

}  // namespace
}  // namespace qv
