#include "platform/graphics/FontRasterizer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace qv {
namespace {

double widthOf(const TextAdvances& text) {
    double width = 0;
    for (double advance : text.advances) width += advance;
    return width;
}

TEST(FontRasterizer, MeasuresTheSameInPointsAtEveryPixelSize) {
    // Layout measures in points and pictures draw at 1, 2 or 3 pixels a point: a line must
    // break at the same place in both, so measures grow exactly with the size.
    for (const char* text : {"Hello, world", "iiiiiiiiiiiiiiiiiiii", "\xc3\x9cn\xc3\xaf code"}) {
        for (bool bold : {false, true}) {
            const auto one = FontRasterizer::measure(text, "System", bold, 17);
            ASSERT_TRUE(one) << text;
            for (double scale : {2.0, 3.0, 1.5}) {
                const auto scaled = FontRasterizer::measure(text, "System", bold, 17 * scale);
                ASSERT_TRUE(scaled) << text;
                ASSERT_EQ(scaled->advances.size(), one->advances.size());
                for (std::size_t i = 0; i < one->advances.size(); ++i) {
                    EXPECT_NEAR(scaled->advances[i], one->advances[i] * scale, 1e-9) << text << " at " << scale;
                }
                EXPECT_NEAR(scaled->lineHeight(), one->lineHeight() * scale, 1e-9) << text;
            }
            // The drawn mask is as wide as the measure.
            const auto mask = FontRasterizer::rasterize(text, "System", bold, 17);
            ASSERT_TRUE(mask);
            EXPECT_EQ(mask->width, static_cast<uint32_t>(std::ceil(widthOf(*one)))) << text;
        }
    }
}

TEST(FontRasterizer, RefusesWhatCannotBeDrawnAndBoundsWhatCan) {
    EXPECT_FALSE(FontRasterizer::rasterize("", "System", false, 12));
    EXPECT_FALSE(FontRasterizer::rasterize("A", "System", false, 0));
    EXPECT_FALSE(FontRasterizer::rasterize("A", "System", false, -3));
    EXPECT_FALSE(FontRasterizer::rasterize("A", "System", false, 1.0 / 0.0));
    // A font the machine lacks gives the closest one it has.
    auto named = FontRasterizer::rasterize("A", "ArialRoundedMTBold", true, 20);
    ASSERT_TRUE(named);
    EXPECT_GT(named->width, 5u);
    // However long the text, the mask holds at most 256 characters.
    const std::string longName(100'000, 'W');
    auto cut = FontRasterizer::rasterize(longName, "System", false, 10);
    auto most = FontRasterizer::rasterize(std::string(256, 'W'), "System", false, 10);
    ASSERT_TRUE(cut && most);
    EXPECT_EQ(cut->width, most->width);
}

// The mean x of the ink on a row of the mask, or -1 on a bare row.
double inkCentre(const TextMask& mask, uint32_t row) {
    double sum = 0;
    double weight = 0;
    for (uint32_t x = 0; x < mask.width; ++x) {
        sum += static_cast<double>(x) * mask.at(x, row);
        weight += mask.at(x, row);
    }
    return weight > 0 ? sum / weight : -1;
}

TEST(FontRasterizer, DrawsItalicFamiliesSlantedAndOthersUpright) {
    struct Case {
        const char* family;
        bool bold;
        bool slanted;
    };
    for (const Case c : {Case{"System", false, false}, Case{"System", true, false}, Case{"System-Italic", false, true},
                         Case{"System-BoldItalic", true, true}}) {
        // An upright stroke leans right in italics: its ink near the top of the letter lies right
        // of its ink near the baseline.
        const auto mask = FontRasterizer::rasterize(" l ", c.family, c.bold, 48);
        ASSERT_TRUE(mask) << c.family;
        const auto baseline = static_cast<uint32_t>(mask->ascent);
        const double top = inkCentre(*mask, baseline - 30);
        const double bottom = inkCentre(*mask, baseline - 3);
        ASSERT_GE(top, 0) << c.family;
        ASSERT_GE(bottom, 0) << c.family;
        if (c.slanted) {
            EXPECT_GT(top - bottom, 3) << c.family;
        } else {
            EXPECT_NEAR(top, bottom, 1) << c.family;
        }
    }
}

TEST(FontRasterizer, DecodesUtf8AndReplacesBrokenBytes) {
    struct Case {
        std::string text;
        std::u32string codes;
    };
    const Case cases[] = {
        {"Ab", U"Ab"},
        {"\xC3\xA9", U"\u00E9"},
        {"\xE2\x82\xAC", U"\u20AC"},
        {"\xF0\x9F\x98\x80", U"\U0001F600"},
        {"\xC3", U"\uFFFD"},              // cut short
        {"\xC0\xAF", U"\uFFFD\uFFFD"},    // overlong
        {"\xED\xA0\x80", U"\uFFFD\uFFFD\uFFFD"},  // a surrogate
        {"\xFF" "a", U"\uFFFDa"},
    };
    for (const Case& c : cases) {
        const auto codes = decodeUtf8(c.text);
        EXPECT_EQ(std::u32string(codes.begin(), codes.end()), c.codes) << c.text;
    }
}

}  // namespace
}  // namespace qv
