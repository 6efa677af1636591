/*
 * Checks the runs of attributed strings, the geometry of laid out text, the truncation of labels
 * and the UTF-16 helpers. Most layout cases use a monospaced face, so expected positions and
 * widths can be written as multiples of one glyph's width. Widths meant to hold a whole number of
 * glyphs get 0.01 more, so that rounding in the sums does not decide whether the last one fits.
 */
#include "platform/ui/TextLayout.h"

#include <gtest/gtest.h>

#include <cmath>

#include "platform/graphics/FontRasterizer.h"
#include "platform/ui/AttributedString.h"
#include "platform/ui/Label.h"
#include "platform/ui/Text.h"

namespace qv::platform::ui {
namespace {

TEST(AttributedString, SplitsAndMergesRunsAsAttributesAreAdded) {
    const Font regular = Font::system(13);
    const Font medium = Font::system(13, FontWeight::Medium);
    AttributedString text("MY NUMBER: +1 555", TextAttributes{regular, nullptr, std::nullopt});
    // Medium covers units 11 to 17 and white 3 to 13. They overlap on 11 to 13, the "+1", which
    // makes four runs; a field left unset keeps what the run had.
    text.addAttributes(TextAttributes{medium, nullptr, std::nullopt}, {11, 6});
    text.addAttributes(TextAttributes{std::nullopt, Color::white(), std::nullopt}, {3, 10});
    EXPECT_EQ(text.describe(),
              "\"MY \"{13/regular} \"NUMBER: \"{13/regular white} \"+1\"{13/medium white} \" 555\"{13/medium}");
    // Setting the same attributes back joins the runs again.
    text.setAttributes(TextAttributes{regular, nullptr, std::nullopt}, {0, 100});
    ASSERT_EQ(text.runs().size(), 1u);
    // The range set was 100 units long, but the run ends with the text, at 17.
    EXPECT_EQ(text.runs()[0].range, (TextRange{0, 17}));

    AttributedString emoji("\xF0\x9F\x98\x80x");  // one emoji (two units) and x
    EXPECT_EQ(emoji.length(), 3u);
    // The emoji takes units 0 and 1, so "x" is at 2, and 3 is the end of the text, where no
    // attributes are found.
    emoji.addAttributes(TextAttributes{medium, nullptr, std::nullopt}, {2, 1});
    EXPECT_EQ(emoji.attributesAt(2).font, medium);
    EXPECT_FALSE(emoji.attributesAt(0).font);
    EXPECT_EQ(emoji.attributesAt(3), TextAttributes{});
}

// A monospaced face: every glyph the same width.
const Font kMono = Font::named("monospace", 10);

// Positions are sums of doubles, so they are compared within a tolerance; `what` names the
// rectangle in a failure.
void expectNear(const Rect& actual, const Rect& expected, const std::string& what) {
    EXPECT_NEAR(actual.x, expected.x, 1e-9) << what;
    EXPECT_NEAR(actual.y, expected.y, 1e-9) << what;
    EXPECT_NEAR(actual.width, expected.width, 1e-9) << what;
    EXPECT_NEAR(actual.height, expected.height, 1e-9) << what;
}

TEST(TextLayout, PlacesGlyphsOnWrappedLinesAndFindsThemByPoint) {
    // Glyphs w wide, lines h high; a container padded 5 each side with room for six glyphs.
    const double w = kMono.advances({U'o'}).front();
    const double h = kMono.lineHeight();
    // Stops the test if the face is not monospaced, as the numbers below would mean nothing.
    ASSERT_EQ(kMono.advances({U'i'}).front(), w);
    TextLayout layout(AttributedString("one two three"), kMono, TextContainer{{10 + 6 * w + 0.01, 0}, 5, LineBreakMode::WordWrap, 0});
    ASSERT_EQ(layout.numberOfLines(), 3u);  // "one ", "two ", "three"
    expectNear(layout.boundingRectForGlyph(0), {5, 0, w, h}, "o");
    expectNear(layout.boundingRectForGlyph(4), {5, h, w, h}, "t of two starts line 2");
    expectNear(layout.boundingRectForGlyph(12), {5 + 4 * w, 2 * h, w, h}, "last e");
    struct Case {
        Point point;
        std::size_t glyph;
    };
    for (const Case c : {Case{{6, 1}, 0}, Case{{5 + 1.5 * w, 1.5 * h}, 5}, Case{{200, 1.5 * h}, 7}, Case{{0, 500}, 8},
                         Case{{-5, -5}, 0}}) {
        EXPECT_EQ(layout.glyphIndexForPoint(c.point), c.glyph) << c.point.x << "," << c.point.y;
    }
    // These characters are one unit each, so the glyph range equals the character range.
    EXPECT_EQ(layout.glyphRangeForCharacterRange({4, 3}), (TextRange{4, 3}));
    EXPECT_EQ(layout.glyphRangeForCharacterRange({40, 3}).length, 0u);
    // "three" is the widest line at five glyphs; the padding of 5 on each side is not part of the
    // used size.
    EXPECT_NEAR(layout.usedSize().width, 5 * w, 1e-9);
    EXPECT_NEAR(layout.usedSize().height, 3 * h, 1e-9);

    TextLayout breaks(AttributedString("a\r\nb\nc"), kMono, TextContainer{});
    // "\r\n" counts as one break and the lone "\n" as another; taken one by one they would give
    // four lines.
    EXPECT_EQ(breaks.numberOfLines(), 3u);
}

TEST(TextLayout, MeasuresWithTheFaceThePicturesDrawWith) {
    // The same advances the drawing code measures, so a line breaks where the drawn line does.
    const Font font = Font::system(17, FontWeight::Semibold);
    const std::string text = "Wide glyphs and narrow ill";
    const auto drawn = FontRasterizer::measure(text, font.family, true, font.pointSize);
    ASSERT_TRUE(drawn);
    double width = 0;
    for (double advance : drawn->advances) width += advance;
    // With no width and no padding the text stays on one line, so its used width is the plain sum
    // of the advances.
    TextLayout layout(AttributedString(text), font, TextContainer{{0, 0}, 0, LineBreakMode::WordWrap, 0});
    EXPECT_NEAR(layout.usedSize().width, width, 1e-9);
    EXPECT_NEAR(layout.usedSize().height, drawn->lineHeight(), 1e-9);
    EXPECT_NEAR(font.lineHeight(), drawn->lineHeight(), 1e-9);
    // Proportional: "W" is wider than "i".
    EXPECT_GT(font.advances({U'W'}).front(), 2 * font.advances({U'i'}).front());
}

TEST(Label, ShowsTextTruncatedByItsModeWithinItsWidth) {
    struct Case {
        LineBreakMode mode;
        int lines;
        double glyphs;  // the width, in glyphs
        const char* shown;
    };
    // A monospaced face, the ellipsis as wide as a letter.
    const double w = kMono.advances({U'a'}).front();
    // The cases count the ellipsis as one glyph: a width of six leaves five letters beside it.
    ASSERT_EQ(kMono.advances(codePoints("\xE2\x80\xA6")).front(), w);
    const Case cases[] = {
        {LineBreakMode::TruncateTail, 1, 6, "abcde\xE2\x80\xA6"},
        {LineBreakMode::TruncateHead, 1, 6, "\xE2\x80\xA6" "fghij"},
        {LineBreakMode::TruncateMiddle, 1, 6, "abc\xE2\x80\xA6ij"},
        {LineBreakMode::Clip, 1, 6, "abcdef"},
        {LineBreakMode::TruncateTail, 1, 10, "abcdefghij"},
        {LineBreakMode::TruncateTail, 1, 0, "abcdefghij"},  // no width yet: all of it
        {LineBreakMode::TruncateTail, 0, 6, "abcdefghij"},
    };
    for (const Case& c : cases) {
        auto label = std::make_shared<Label>();
        label->setFont(kMono);
        label->setText("abcdefghij");
        label->setLineBreakMode(c.mode);
        label->setNumberOfLines(c.lines);
        // The extra 0.01 is left out for a width of 0, which must stay exactly 0 to mean unknown;
        // a tiny width would cut the text.
        label->setFrame({0, 0, c.glyphs > 0 ? c.glyphs * w + 0.01 : 0, 12});
        EXPECT_EQ(label->displayedText(), c.shown) << static_cast<int>(c.mode) << " " << c.glyphs;
    }
    auto two = std::make_shared<Label>();
    two->setFont(kMono);
    two->setText("one two three four");
    // Eight glyphs hold "one two " exactly. The rest, "three four", is ten long, so seven of its
    // characters and the ellipsis fill the second line. No mode is set, so the label's default is
    // what cuts the tail.
    two->setNumberOfLines(2);
    two->setFrame({0, 0, 8 * w + 0.01, 24});
    EXPECT_EQ(two->displayedText(), "one two three f\xE2\x80\xA6");  // the second line cut at its tail
    // Whole points: the first line's eight glyphs wide, two lines high.
    EXPECT_EQ(two->sizeThatFits({8 * w + 0.01, 0}), (Size{std::ceil(8 * w), std::ceil(2 * kMono.lineHeight())}));
}

TEST(Text, CountsAndFindsInUtf16Units) {
    const std::string text = "\xC3\xA9t\xC3\xA9 \xF0\x9F\x98\x80 \xC3\xA9t\xC3\xA9";  // été 😀 été
    // Each "é" is two bytes but one unit, and the emoji four bytes but two units: 3 + 1 + 2 + 1 +
    // 3 = 10.
    EXPECT_EQ(utf16Length(text), 10u);
    EXPECT_EQ(rangeOfString(text, "\xC3\xA9t\xC3\xA9"), (TextRange{0, 3}));
    // The blank at 3 is followed by the emoji, so the first match is at 6.
    EXPECT_EQ(rangeOfString(text, " \xC3\xA9"), (TextRange{6, 2}));
    EXPECT_FALSE(rangeOfString(text, "x"));
    EXPECT_FALSE(rangeOfString(text, ""));
    EXPECT_EQ(substringInUtf16Range(text, {4, 2}), "\xF0\x9F\x98\x80");
    // The two bad pieces together leave a single U+FFFD after the "a".
    EXPECT_EQ(codePoints("a\x80\xE2\x82"), (std::vector<char32_t>{U'a', U'\uFFFD'}));  // a stray and a cut sequence
}

}  // namespace
}  // namespace qv::platform::ui
