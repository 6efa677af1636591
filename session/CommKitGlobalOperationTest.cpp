/*
 * Checks the two payload readers on literal inputs, with no stream or connection involved.
 * Redirect texts go through a table that compares the kind and the three fields. Configuration
 * pushes are given as raw bytes, once well formed and once cut short or with lengths too large.
 */
#include "session/CommKitGlobalOperation.h"

#include <gtest/gtest.h>

#include <string>

namespace qv {
namespace {

using Kind = CommKitGlobalOperation::Redirect::Kind;

TEST(CommKitGlobalOperation, ReadsRedirectTexts) {
    struct Case {
        std::string text;
        Kind kind;
        std::string host;
        std::string key;
        uint16_t port;
    };
    // An unusable port does not spoil a redirect: 70000 and "abc" leave the host and key in place
    // with port 0. A malformed text gives back no fields, even if its port was readable.
    const Case cases[] = {
        {"edge9.svc.test/K1:5224", Kind::redirect, "edge9.svc.test", "K1", 5224},
        {"edge9.svc.test/K1", Kind::redirect, "edge9.svc.test", "K1", 0},
        {"edge9.svc.test/K1:5224:7", Kind::redirect, "edge9.svc.test", "K1", 5224},
        {"edge9.svc.test/K1:abc", Kind::redirect, "edge9.svc.test", "K1", 0},
        {"edge9.svc.test/K1:70000", Kind::redirect, "edge9.svc.test", "K1", 0},  // no such port
        {"edge9.svc.test/K1:-5", Kind::redirect, "edge9.svc.test", "K1", 0},
        {"edge9.svc.test/:443", Kind::redirect, "edge9.svc.test", "", 443},
        {"name|10.0.0.2/K1:5224", Kind::redirect, "name|10.0.0.2", "K1", 5224},
        {"edge9.svc.test", Kind::malformed, "", "", 0},
        {"edge9.svc.test:5224", Kind::malformed, "", "", 0},
        {"a/b/c:5224", Kind::malformed, "", "", 0},
        {"/K1:5224", Kind::malformed, "", "", 0},  // no host to go to
        {"", Kind::ignored, "", "", 0},
        {"h\xC3\xA9/K1", Kind::ignored, "", "", 0},  // not ASCII
    };
    for (const auto& c : cases) {
        auto redirect = CommKitGlobalOperation::parseRedirect(bytesOf(c.text));
        EXPECT_EQ(redirect.kind, c.kind) << c.text;
        EXPECT_EQ(redirect.host, c.host) << c.text;
        EXPECT_EQ(redirect.key, c.key) << c.text;
        EXPECT_EQ(redirect.port, c.port) << c.text;
    }
}

TEST(CommKitGlobalOperation, CutsAConfigurationPushIntoNameTagAndBody) {
    // The length 0x0003 covers "ads" and 0x0002 covers "v7". That uses nine bytes, and the last
    // three are the body, passed on unread.
    Bytes payload = {0x00, 0x03, 'a', 'd', 's', 0x00, 0x02, 'v', '7', 0x1F, 0x8B, 0x08};
    auto push = CommKitGlobalOperation::parseConfigurationPush(payload);
    ASSERT_TRUE(push);
    EXPECT_EQ(push->module, "ads");
    EXPECT_EQ(push->tag, "v7");
    EXPECT_EQ(push->body, (Bytes{0x1F, 0x8B, 0x08}));

    // Two zero lengths are valid: empty name, empty tag, empty body.
    auto empty = CommKitGlobalOperation::parseConfigurationPush(Bytes{0, 0, 0, 0});
    ASSERT_TRUE(empty);
    EXPECT_EQ(empty->module, "");
    EXPECT_EQ(empty->tag, "");
    EXPECT_TRUE(empty->body.empty());
}

TEST(CommKitGlobalOperation, RefusesAPushWhoseLengthsRunPastTheEnd) {
    // In order: no length, half a length, a name one byte short, no tag length, half a tag length,
    // a tag of 256 bytes with one present, and a name of 65535 bytes with one present.
    for (const Bytes& payload : {Bytes{}, Bytes{0x00}, Bytes{0x00, 0x04, 'a', 'd', 's'}, Bytes{0x00, 0x01, 'a'},
                                 Bytes{0x00, 0x01, 'a', 0x00}, Bytes{0x00, 0x01, 'a', 0x01, 0x00, 't'},
                                 Bytes{0xFF, 0xFF, 'a'}}) {
        EXPECT_FALSE(CommKitGlobalOperation::parseConfigurationPush(payload)) << payload.size();
    }
}

}  // namespace
}  // namespace qv
