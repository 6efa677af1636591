/*
 * Pins the address rules with tables of cases: how a text splits, which letter case and escapes
 * are changed, and what passes as an address or a UUID. The loops print the input text when a
 * table check fails, so the broken case can be found. The tests share no state.
 */
#include "session/XmppJid.h"

#include <gtest/gtest.h>

namespace qv {
namespace {

TEST(XmppJid, SplitsIntoParts) {
    struct Case {
        std::string_view text;
        std::optional<std::string> node;
        std::string domain;
        std::optional<std::string> resource;
    };
    // The cases separate a missing part from an empty one: "@host/" has an empty node and an empty
    // resource, while "host.example" has neither. With two "@" the first one splits, and a later
    // slash stays in the resource.
    const Case cases[] = {
        {"15550001@host.example/phone/2", "15550001", "host.example", "phone/2"},
        {"15550001@host.example", "15550001", "host.example", std::nullopt},
        {"host.example/res", std::nullopt, "host.example", "res"},
        {"host.example", std::nullopt, "host.example", std::nullopt},
        {"a@b@c/r", "a", "b@c", "r"},
        {"@host/", "", "host", ""},
        {"", std::nullopt, "", std::nullopt},
    };
    for (const auto& c : cases) {
        const XmppJid jid{std::string(c.text)};
        EXPECT_EQ(jid.raw(), c.text);
        EXPECT_EQ(jid.node(), c.node) << c.text;
        EXPECT_EQ(jid.domain(), c.domain) << c.text;
        EXPECT_EQ(jid.resource(), c.resource) << c.text;
    }
}

TEST(XmppJid, ContactJidIsTheLowerCaseBareAddress) {
    EXPECT_EQ(XmppJid("User.Name@Host.Example/Phone").contactJid().raw(), "user.name@host.example");
    // An address without a resource is kept whole and only lowered.
    EXPECT_EQ(XmppJid("ABC@x").contactJid().raw(), "abc@x");
}

TEST(XmppJid, UnescapesLowerCaseXep0106Sequences) {
    struct Case {
        std::string_view text;
        std::string_view unescaped;
    };
    // Raw strings let the backslashes reach the code as written. In "\5c20" the pass for "\20"
    // finds nothing; the last pass then turns "\5c" into a backslash, and the resulting "\20" is
    // not replaced again.
    const Case cases[] = {
        {R"(a\20b\40c)", "a b@c"},
        {R"(\27\22\26\2f\3a\3c\3e)", R"('"&/:<>)"},
        {R"(back\5cslash)", R"(back\slash)"},
        {R"(upper\2F\3A)", R"(upper\2F\3A)"},
        {R"(\5c20)", R"(\20)"},  // the backslash escape is replaced last, in one pass
        {"plain@host", "plain@host"},
    };
    for (const auto& c : cases) {
        const XmppJid jid{std::string(c.text)};
        EXPECT_EQ(jid.unescape(), c.unescaped) << c.text;
        EXPECT_EQ(jid.description(), c.unescaped) << c.text;
    }
}

TEST(XmppJid, ComparesAndBuildsAddresses) {
    EXPECT_TRUE(XmppJid("a@b/c").isEqualToJid(XmppJid("a@b/c")));
    // Comparison does not lower the text, so callers that want case ignored must compare contact
    // addresses.
    EXPECT_FALSE(XmppJid("a@b/c").isEqualToJid(XmppJid("A@b/c")));
    const XmppJid original("a@b");
    const XmppJid copy = original;
    EXPECT_TRUE(copy.isEqualToJid(original));

    // Without a resource no trailing slash is written.
    EXPECT_EQ(XmppJid::jidByNode("n", "d").raw(), "n@d");
    EXPECT_EQ(XmppJid::jidByNode("n", "d", "r").raw(), "n@d/r");
    EXPECT_TRUE(XmppJid::isStringValidJid("n@d"));
    EXPECT_FALSE(XmppJid::isStringValidJid("host.example"));
}

TEST(XmppJid, ValidatesUuidText) {
    struct Case {
        std::string_view text;
        bool valid;
    };
    // The wrong cases break the length, a dash or a digit. Two of them keep 36 characters but have
    // a digit where index 23 or index 8 needs a dash, so the length test alone would let them
    // through.
    const Case cases[] = {
        {"123e4567-e89b-12d3-a456-426614174000", true},
        {"123E4567-E89B-12D3-A456-426614174000", true},
        {"123e4567-e89b-12d3-a456-42661417400", false},    // 35 characters
        {"123e4567-e89b-12d3-a456-4266141740000", false},  // 37 characters
        {"123e4567-e89b-12d3-a4560426614174000", false},   // a dash missing
        {"123e4567-e89b-12d3-a456-42661417400g", false},   // not hexadecimal
        {"123e4567e-89b-12d3-a456-426614174000", false},   // dash out of place
        {"", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(XmppJid::isStringValidUUID(c.text), c.valid) << c.text;
    }
}

}  // namespace
}  // namespace qv
