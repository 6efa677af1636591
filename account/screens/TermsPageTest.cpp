/*
 * Checks the way from terms text to page and from page to styled text. Most cases build a page
 * with replaceLinksFor and read it back with read, so both halves must agree on quoting, escaping
 * and the addresses allowed. Two helpers cut the recorded ranges out of the text and print them,
 * which makes a range that is off by one visible as wrong words in the comparison.
 */
#include "account/screens/TermsPage.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qv {
namespace {

namespace ui = platform::ui;

// Writes each link as [text](address) with nothing between them, so a page without links gives an
// empty string.
std::string linksOf(const TermsPage& page) {
    std::string out;
    for (const auto& link : page.links) {
        out += "[" + std::string(ui::substringInUtf16Range(page.text, link.range)) + "](" + link.url + ")";
    }
    return out;
}

// Writes each bold run in angle brackets in the order stored, so the order of the runs is checked
// too.
std::string boldOf(const TermsPage& page) {
    std::string out;
    for (const auto& range : page.bold) out += "<" + std::string(ui::substringInUtf16Range(page.text, range)) + ">";
    return out;
}

TEST(TermsPage, ReadsBoldParagraphsBreaksAndLinks) {
    struct Case {
        std::string body;
        std::string text;
        std::string bold;
        std::string links;
    };
    // Links are expected among the bold runs as well, so "the terms" is listed in both columns of
    // the second case. In the case with refused addresses the words stay in the text and both
    // columns are empty.
    const std::vector<Case> cases = {
        {"<b>Terms</b><p>First   line<br>second\nline</p><p>Next</p>", "Terms\n\nFirst line\nsecond line\n\nNext",
         "<Terms>", ""},
        {"See <a href=\"https://t.example/tos\">the terms</a> and <strong>more</strong>.",
         "See the terms and more.", "<the terms><more>", "[the terms](https://t.example/tos)"},
        {"Mail <a href=\"mailto:help@t.example\">us</a>", "Mail us", "<us>", "[us](mailto:help@t.example)"},
        // Only web and mail addresses become links.
        {"<a href=\"javascript:alert(1)\">x</a> <a href=\"file:///etc/passwd\">y</a> <a>z</a>", "x y z", "", ""},
        // Scripts and styles are not text; entities are decoded once.
        {"<script>var a;</script><style>b{}</style>Tom &amp; Jerry &lt;3 \xC3\xA9t\xC3\xA9", "Tom & Jerry <3 \xC3\xA9t\xC3\xA9",
         "", ""},
        {"", "", "", ""},
    };
    for (const auto& c : cases) {
        // The cases hold no placeholders, so the two addresses are left empty and the call only
        // adds head and tail.
        const TermsPage page = TermsPage::read(TermsPage::replaceLinksFor(c.body, "", ""));
        EXPECT_EQ(page.text, c.text) << c.body;
        EXPECT_EQ(boldOf(page), c.bold) << c.body;
        EXPECT_EQ(linksOf(page), c.links) << c.body;
    }
}

TEST(TermsPage, FillsThePlaceholdersInsideThePagesHeadAndTail) {
    const std::string page = TermsPage::replaceLinksFor("<a href={TOS_LINK}>{TOS_TEXT}</a>|<a href={PRIVACY_LINK}>{PRIVACY_TEXT}</a>",
                                                        "https://t.example/terms", "https://t.example/privacy");
    EXPECT_EQ(page,
              "<html><header><style>body {font:16px sans-serif;color:white} b{font-size: 18px;} a{font-weight:bold;}"
              "</style><header><body><a href=\"https://t.example/terms\">Terms of Use</a>|"
              "<a href=\"https://t.example/privacy\">Privacy Policy</a></body></html>");
    // Reads the filled page back, which shows that the quotes added around the addresses end up as
    // markup and not as part of them.
    EXPECT_EQ(linksOf(TermsPage::read(page)),
              "[Terms of Use](https://t.example/terms)[Privacy Policy](https://t.example/privacy)");
}

TEST(TermsPage, AConfiguredAddressStaysOneAttributeValueAndOnlyWebOrMailAddressesLink) {
    struct Case {
        std::string address;
        std::string links;
    };
    // The refused addresses are filled in as empty ones, so the anchor's title is still read but
    // no link is recorded.
    const std::vector<Case> cases = {
        // A quote in the address cannot end the attribute and add one of its own.
        {"https://t.example/a\" onclick=\"steal()", "[Terms of Use](https://t.example/a\" onclick=\"steal())"},
        {"https://t.example/?a=1&b=<2>", "[Terms of Use](https://t.example/?a=1&b=<2>)"},
        {"javascript:alert(document.cookie)", ""},
        {"data:text/html,<b>x</b>", ""},
        {"HTTPS://T.EXAMPLE/x", "[Terms of Use](HTTPS://T.EXAMPLE/x)"},
        // Placeholders inside an address are part of the address, not filled.
        {"https://t.example/{TOS_TEXT}/{PRIVACY_LINK}", "[Terms of Use](https://t.example/{TOS_TEXT}/{PRIVACY_LINK})"},
        {"", ""},
    };
    for (const auto& c : cases) {
        const std::string html = TermsPage::replaceLinksFor("<a href={TOS_LINK}>{TOS_TEXT}</a>", c.address, "");
        // Looks at the raw page: the quote inside the first address must have become &quot;, so
        // the text onclick=" with a real quote cannot occur. The links compared next must show
        // that same address unescaped.
        EXPECT_EQ(html.find("onclick=\""), std::string::npos) << c.address;
        EXPECT_EQ(linksOf(TermsPage::read(html)), c.links) << c.address;
    }
}

TEST(TermsPage, AnOversizedOrBrokenPageReadsAsWhatCanBeRead) {
    // One byte over the limit is enough to get an empty page.
    EXPECT_EQ(TermsPage::read(std::string(TermsPage::kMaxPageSize + 1, 'a')).text, "");
    // Unclosed elements and deep nesting end where the page ends.
    std::string deep;
    // The nesting goes far beyond the depth that the walk follows, so the checks below cover only
    // how the text begins and not whether its last word was reached.
    for (int i = 0; i < 5000; ++i) deep += "<b>";
    deep += "deep";
    const TermsPage page = TermsPage::read("<p>open <b>bold <a href=\"https://t.example\">link" + deep);
    EXPECT_EQ(page.text.rfind("open bold link", 0), 0u);
    // The anchor is never closed, yet it must still be recorded, and only once.
    EXPECT_EQ(page.links.size(), 1u);
}

TEST(TermsPage, StylesBodyBoldAndLinksForTheScreen) {
    const TermsPage page = TermsPage::read(TermsPage::replaceLinksFor("a <b>b</b> <a href=\"https://t.example\">c</a>", "", ""));
    // The blanks around b and c stay in the plain style, which shows that they were written before
    // the runs began. The link is in the bold runs too but must come out at 16 points.
    EXPECT_EQ(page.attributed().describe(), "\"a \"{16/regular white} \"b\"{18/bold white} \" \"{16/regular white} \"c\"{16/bold white link=https://t.example}");
}

}  // namespace
}  // namespace qv
