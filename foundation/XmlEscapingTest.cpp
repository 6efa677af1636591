#include "foundation/XmlEscaping.h"

#include <gtest/gtest.h>

namespace qv {
namespace {

TEST(XmlEscaping, EscapesByteExactly) {
    struct Case {
        std::string_view input;
        std::string_view expected;
    };
    const Case cases[] = {
        {"", ""},
        {"plain text", "plain text"},
        {"a < b & c", "a &lt; b &amp; c"},
        {"\"&'<>", "&quot;&amp;&#x27;&lt;&gt;"},
        {std::string_view("\x01", 1), "&#x01;"},
        {std::string_view("\x1f", 1), "&#x1f;"},
        {std::string_view("\0", 1), "&#x00;"},
        // A raw carriage return would reach the reader as a line feed.
        {"\t\n\r", "\t\n&#x0d;"},
        {"a\r\nb", "a&#x0d;\nb"},
        // The two noncharacters XML refuses become U+FFFD; their neighbours are kept.
        {"a\xEF\xBF\xBE b\xEF\xBF\xBF", "a\xEF\xBF\xBD b\xEF\xBF\xBD"},
        {"\xEF\xBF\xBD\xEF\xBF\xBC\xEF\xB7\x90", "\xEF\xBF\xBD\xEF\xBF\xBC\xEF\xB7\x90"},
        {"cut \xEF\xBF", "cut \xEF\xBF"},
        {"smile \xF0\x9F\x98\x80 caf\xC3\xA9", "smile \xF0\x9F\x98\x80 caf\xC3\xA9"},
        {"&amp;", "&amp;amp;"},  // escaping is not idempotent: escape exactly once
        {"\x7f", "\x7f"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(xmlEscapedString(c.input), c.expected) << c.input;
    }
}

TEST(XmlEscaping, AttributeValuesAlsoKeepTheirLineBreaksAndTabs) {
    std::string out;
    appendXmlAttribute(out, "v", "a\tb\nc\rd <\"&>");
    EXPECT_EQ(out, " v=\"a&#x09;b&#x0a;c&#x0d;d &lt;&quot;&amp;&gt;\"");
}

TEST(XmlEscaping, OptionalTextKeepsNone) {
    EXPECT_EQ(xmlEscapedString(std::optional<std::string>()), std::nullopt);
    EXPECT_EQ(xmlEscapedString(std::optional<std::string>("<")), std::optional<std::string>("&lt;"));
}

}  // namespace
}  // namespace qv
