/*
 * Checks the push reader from both sides: one realistic payload is read and passed to the
 * PushHelper functions that consume it, and a table of texts around each limit is read or refused
 * with an exact reason. The first test thus also guards the fit between the reader's values and
 * what those functions look up.
 */
#include "shell/PushPayload.h"

#include <gtest/gtest.h>

#include <string>

#include "shell/PushHelper.h"

namespace qv {
namespace {

using platform::Value;

TEST(PushPayload, ReadsAServicePushIntoValues) {
    const auto payload = PushPayload::read(R"({"aps":{"alert":{"loc-key":"MSG","loc-args":["+12125550101","Hi"]},"badge":1},
                                              "t":"ms","f":"+12125550101","g_id":"","h":"xmpp4|10.0.0.9","n":18446744073709551615,
                                              "r":2.5,"x":null,"y":true})");
    ASSERT_TRUE(payload);
    EXPECT_EQ(pushContentTypeFromPayload(*payload), PushContentType::message);
    EXPECT_EQ(PushHelper::alertLocArgs(*payload), (std::vector<std::string>{"+12125550101", "Hi"}));
    // The domain goes in between the host label and the bar, and the address behind the bar stays
    // as it came.
    EXPECT_EQ(PushHelper::proxyHostFromPayload(*payload, "vormelian.com"), "xmpp4.vormelian.com|10.0.0.9");
    EXPECT_EQ(*payload->find("aps")->find("badge"), Value(int64_t{1}));
    EXPECT_EQ(*payload->find("n"), Value(18446744073709551615.0));  // beyond 64 signed bits: a real
    EXPECT_EQ(*payload->find("r"), Value(2.5));
    EXPECT_TRUE(payload->find("x")->isNull());
    EXPECT_EQ(*payload->find("y"), Value(true));
}

TEST(PushPayload, RefusesWhatIsNoBoundedObject) {
    // Wraps the number 1 in `depth` objects, so that nested(2) is {"a":{"a":1}} and the number
    // itself sits at level `depth`, the one compared with the limit.
    auto nested = [](int depth) {
        std::string text;
        for (int i = 0; i < depth; ++i) text += "{\"a\":";
        text += "1";
        for (int i = 0; i < depth; ++i) text += "}";
        return text;
    };
    // What is refused says why, in its own words, never with the payload's bytes.
    struct Case {
        const char* name;
        std::string text;
        std::string refusal;  // empty: read
    };
    // The frame {"p":""} takes 8 bytes, so 4096 - 8 letters fill the limit exactly and one more
    // exceeds it. In "{} x" the stray x is the fourth byte, counted from 1.
    const Case cases[] = {
        {"empty object", "{}", ""},
        {"an array", "[1,2]", "not a JSON object"},
        {"a text", "\"ms\"", "not a JSON object"},
        {"broken", "{\"t\":", "not JSON: cut short"},
        {"cut in a text", "{\"t\":\"m", "not JSON: cut short"},
        {"nothing", "", "empty"},
        {"trailing garbage", "{} x", "not JSON at byte 4"},
        {"32 levels", nested(32), ""},
        {"33 levels", nested(33), "nested deeper than 32 levels"},
        {"4096 bytes", "{\"p\":\"" + std::string(4096 - 8, 'a') + "\"}", ""},
        {"4097 bytes", "{\"p\":\"" + std::string(4097 - 8, 'a') + "\"}", "larger than 4096 bytes"},
        {"bad UTF-8", "{\"t\":\"\xff\"}", "not UTF-8"},
    };
    for (const Case& c : cases) {
        // Fresh for each case: a successful read leaves the string untouched, so comparing it with
        // an empty one also proves that no reason was written.
        std::string refusal;
        EXPECT_EQ(PushPayload::read(c.text, &refusal).has_value(), c.refusal.empty()) << c.name;
        EXPECT_EQ(refusal, c.refusal) << c.name;
    }
}

}  // namespace
}  // namespace qv
