#include "platform/ui/TextLayout.h"

#include <gtest/gtest.h>

#include "platform/ui/AttributedString.h"
#include "platform/ui/Label.h"

namespace qv::platform::ui {
namespace {

TEST(AttributedString, SplitsAndMergesRunsAsAttributesAreAdded) {
    const Font regular = Font::system(13);
    const Font medium = Font::system(13, FontWeight::Medium);
    AttributedString text("MY NUMBER: +1 555", TextAttributes{regular, nullptr, std::nullopt});
    text.addAttributes(TextAttributes{medium, nullptr, std::nullopt}, {11, 6});
    text.addAttributes(TextAttributes{std::nullopt, Color::white(), std::nullopt}, {3, 10});
    EXPECT_EQ(text.describe(),
              "\"MY \"{13/regular} \"NUMBER: \"{13/regular white} \"+1\"{13/medium white} \" 555\"{13/medium}");
    // Setting the same attributes back joins the runs again.
    text.setAttributes(TextAttributes{regular, nullptr, std::nullopt}, {0, 100});
    ASSERT_EQ(text.runs().size(), 1u);
    EXPECT_EQ(text.runs()[0].range, (TextRange{0, 17}));

    AttributedString emoji("\xF0\x9F\x98\x80x");  // one emoji (two units) and x
    EXPECT_EQ(emoji.length(), 3u);
    emoji.addAttributes(TextAttributes{medium, nullptr, std::nullopt}, {2, 1});
    EXPECT_EQ(emoji.attributesAt(2).font, medium);
    EXPECT_FALSE(emoji.attributesAt(0).font);
    EXPECT_EQ(emoji.attributesAt(3), TextAttributes{});
}

TEST(TextLayout, PlacesGlyphsOnWrappedLinesAndFindsThemByPoint) {
    // 10-point font: glyphs 5 wide, lines 12 high; 40 wide with padding 5 leaves 30: six glyphs.
    const Font font = Font::system(10);
    TextLayout layout(AttributedString("one two three"), font, TextContainer{{40, 0}, 5, LineBreakMode::WordWrap, 0});
    ASSERT_EQ(layout.numberOfLines(), 3u);  // "one ", "two ", "three"
    EXPECT_EQ(layout.boundingRectForGlyph(0), (Rect{5, 0, 5, 12}));
    EXPECT_EQ(layout.boundingRectForGlyph(4), (Rect{5, 12, 5, 12}));   // "t" of two starts line 2
    EXPECT_EQ(layout.boundingRectForGlyph(12), (Rect{25, 24, 5, 12}));  // last "e"
    struct Case {
        Point point;
        std::size_t glyph;
    };
    for (const Case c : {Case{{6, 1}, 0}, Case{{12, 13}, 5}, Case{{200, 13}, 7}, Case{{0, 500}, 8}, Case{{-5, -5}, 0}}) {
        EXPECT_EQ(layout.glyphIndexForPoint(c.point), c.glyph) << c.point.x << "," << c.point.y;
    }
    EXPECT_EQ(layout.glyphRangeForCharacterRange({4, 3}), (TextRange{4, 3}));
    EXPECT_EQ(layout.glyphRangeForCharacterRange({40, 3}).length, 0u);
    EXPECT_EQ(layout.usedSize(), (Size{25, 36}));

    TextLayout breaks(AttributedString("a\r\nb\nc"), font, TextContainer{});
    EXPECT_EQ(breaks.numberOfLines(), 3u);
}

TEST(Label, ShowsTextTruncatedByItsModeWithinItsWidth) {
    struct Case {
        LineBreakMode mode;
        int lines;
        double width;
        const char* shown;
    };
    // 10-point font: five-point glyphs, so 30 points hold six.
    const Case cases[] = {
        {LineBreakMode::TruncateTail, 1, 30, "abcde\xE2\x80\xA6"},
        {LineBreakMode::TruncateHead, 1, 30, "\xE2\x80\xA6" "fghij"},
        {LineBreakMode::TruncateMiddle, 1, 30, "abc\xE2\x80\xA6ij"},
        {LineBreakMode::Clip, 1, 30, "abcdef"},
        {LineBreakMode::TruncateTail, 1, 50, "abcdefghij"},
        {LineBreakMode::TruncateTail, 1, 0, "abcdefghij"},  // no width yet: all of it
        {LineBreakMode::TruncateTail, 0, 30, "abcdefghij"},
    };
    for (const Case& c : cases) {
        auto label = std::make_shared<Label>();
        label->setFont(Font::system(10));
        label->setText("abcdefghij");
        label->setLineBreakMode(c.mode);
        label->setNumberOfLines(c.lines);
        label->setFrame({0, 0, c.width, 12});
        EXPECT_EQ(label->displayedText(), c.shown) << static_cast<int>(c.mode) << " " << c.width;
    }
    auto two = std::make_shared<Label>();
    two->setFont(Font::system(10));
    two->setText("one two three four");
    two->setNumberOfLines(2);
    two->setFrame({0, 0, 40, 24});
    EXPECT_EQ(two->displayedText(), "one two three f\xE2\x80\xA6");  // the second line cut at its tail
    EXPECT_EQ(two->sizeThatFits({40, 0}), (Size{40, 24}));
}

TEST(Text, CountsAndFindsInUtf16Units) {
    const std::string text = "\xC3\xA9t\xC3\xA9 \xF0\x9F\x98\x80 \xC3\xA9t\xC3\xA9";  // été 😀 été
    EXPECT_EQ(utf16Length(text), 10u);
    EXPECT_EQ(rangeOfString(text, "\xC3\xA9t\xC3\xA9"), (TextRange{0, 3}));
    EXPECT_EQ(rangeOfString(text, " \xC3\xA9"), (TextRange{6, 2}));
    EXPECT_FALSE(rangeOfString(text, "x"));
    EXPECT_FALSE(rangeOfString(text, ""));
    EXPECT_EQ(substringInUtf16Range(text, {4, 2}), "\xF0\x9F\x98\x80");
    EXPECT_EQ(codePoints("a\x80\xE2\x82"), (std::vector<char32_t>{U'a', U'\uFFFD'}));  // a stray and a cut sequence
}

}  // namespace
}  // namespace qv::platform::ui
