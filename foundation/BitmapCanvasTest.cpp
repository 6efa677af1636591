#include "foundation/BitmapCanvas.h"

#include <gtest/gtest.h>

#include "platform/graphics/FontRasterizer.h"

namespace qv {
namespace {

using Color = BitmapCanvas::Color;

const uint8_t* at(const platform::Image& image, uint32_t x, uint32_t y) { return image.pixelAt(x, y); }

// The share of opaque pixels in a region of the image (rows top down).
double inked(const platform::Image& image, uint32_t x0, uint32_t y0, uint32_t x1, uint32_t y1) {
    int count = 0;
    for (uint32_t y = y0; y < y1; ++y) {
        for (uint32_t x = x0; x < x1; ++x) count += at(image, x, y)[3] > 127 ? 1 : 0;
    }
    return static_cast<double>(count) / ((x1 - x0) * (y1 - y0));
}

TEST(BitmapCanvas, FillsRoundedRectanglesWithSmoothEdges) {
    auto canvas = BitmapCanvas::make(40, 20, false);
    ASSERT_TRUE(canvas);
    // User space is y up: a 40 by 20 rectangle with corners of 10 is a pill.
    canvas->fillRoundedRect({0, 0, 40, 20}, 10, Color{1, 0, 0, 1});
    const platform::Image image = canvas->image();
    struct Case {
        uint32_t x, y;
        int alpha;
    };
    for (const Case& c : {Case{0, 0, 0}, Case{39, 19, 0}, Case{20, 10, 255}, Case{0, 10, 255}, Case{39, 10, 255}}) {
        EXPECT_EQ(at(image, c.x, c.y)[3], c.alpha) << c.x << "," << c.y;
    }
    EXPECT_EQ(at(image, 20, 10)[0], 255);
    // A pixel the curve passes through is partly covered.
    const int edge = at(image, 1, 5)[3];
    EXPECT_GT(edge, 0);
    EXPECT_LT(edge, 255);
    // A radius beyond half the shorter side is limited to it; a plain rectangle has square corners.
    auto square = BitmapCanvas::make(10, 10, false);
    square->fillRoundedRect({0, 0, 10, 10}, 0, Color{0, 0, 1, 0.5});
    EXPECT_EQ(at(square->image(), 0, 0)[3], 128);
}

TEST(BitmapCanvas, ClipsUntilTheStateIsRestoredAndTintsTemplates) {
    auto canvas = BitmapCanvas::make(20, 20, false);
    canvas->setTransform(CGAffineTransform::scale(2, 2));  // ten user units across
    canvas->saveState();
    canvas->clipToRoundedRect({0, 5, 5, 5}, 0);  // the top left quarter
    canvas->fill(0, 1, 0, 1);
    canvas->restoreState();
    const platform::Image clipped = canvas->image();
    EXPECT_EQ(at(clipped, 5, 5)[3], 255);
    EXPECT_EQ(at(clipped, 15, 5)[3], 0);
    EXPECT_EQ(at(clipped, 5, 15)[3], 0);

    // A grey half-transparent image drawn as a template takes the tint's colour, keeps its alpha.
    Bytes pixels(4 * 4 * 4, 0);
    for (std::size_t i = 0; i < pixels.size(); i += 4) {
        pixels[i] = pixels[i + 1] = pixels[i + 2] = 90;
        pixels[i + 3] = 128;
    }
    const auto grey = *platform::Image::make(4, 4, pixels);
    canvas->drawImage(grey, {5, 0, 5, 5}, false, 1.0, Color{1, 0, 0, 1});
    const platform::Image tinted = canvas->image();
    EXPECT_EQ(at(tinted, 15, 15)[0], 255);
    EXPECT_EQ(at(tinted, 15, 15)[1], 0);
    EXPECT_EQ(at(tinted, 15, 15)[3], 128);
    EXPECT_EQ(at(tinted, 5, 15)[3], 0);  // outside the image's rectangle
}

TEST(BitmapCanvas, DrawsTextPlacedByItsAlignment) {
    const auto mask = FontRasterizer::rasterize("MW", "System", true, 40);
    ASSERT_TRUE(mask);
    const uint32_t w = mask->width;
    ASSERT_LT(w, 150u);
    struct Case {
        BitmapCanvas::TextAlignment alignment;
        uint32_t left;  // the text's first column
    };
    const Case cases[] = {
        {BitmapCanvas::TextAlignment::Left, 0},
        {BitmapCanvas::TextAlignment::Center, (200 - w + 1) / 2},
        {BitmapCanvas::TextAlignment::Right, 200 - w},
    };
    for (const Case& c : cases) {
        auto canvas = BitmapCanvas::make(200, 60, false);
        canvas->drawText("MW", "System", true, 40, {0, 0, 200, 60}, c.alignment, Color{1, 1, 1, 1});
        const platform::Image image = canvas->image();
        const int which = static_cast<int>(c.alignment);
        EXPECT_GT(inked(image, c.left, 0, c.left + w, 60), 0.2) << which;
        // Nothing outside the text's columns, and the text is centred down the box.
        if (c.left > 1) {
            EXPECT_EQ(inked(image, 0, 0, c.left - 1, 60), 0) << which;
        }
        if (c.left + w + 1 < 200) {
            EXPECT_EQ(inked(image, c.left + w + 1, 0, 200, 60), 0) << which;
        }
        EXPECT_EQ(inked(image, 0, 0, 200, 2), 0) << which;
        EXPECT_EQ(inked(image, 0, 58, 200, 60), 0) << which;
        EXPECT_EQ(at(image, c.left + w / 4, 30)[0], at(image, c.left + w / 4, 30)[3] > 0 ? 255 : 0);  // white ink
    }
}

TEST(BitmapCanvas, MeasuresTextAsItDrawsIt) {
    // Wrapping and truncating rely on the measured advances adding up to the drawn width, in
    // user units whatever the surface's scale.
    struct Case {
        const char* text;
        bool bold;
        double pointSize;
        double scale;
    };
    for (const Case& c : {Case{"Hello, world", false, 17, 1}, Case{"\xc3\x9cn\xc3\xaf code", true, 12, 3},
                          Case{"W W W", false, 22, 2}}) {
        auto canvas = BitmapCanvas::make(10, 10, false);
        canvas->setTransform(CGAffineTransform::scale(c.scale, c.scale));
        const auto measured = canvas->measureText(c.text, "System", c.bold, c.pointSize);
        const auto mask = FontRasterizer::rasterize(c.text, "System", c.bold, c.pointSize * c.scale);
        ASSERT_TRUE(measured && mask) << c.text;
        EXPECT_EQ(measured->advances.size(), decodeUtf8(c.text).size()) << c.text;
        double width = 0;
        for (double advance : measured->advances) width += advance;
        EXPECT_NEAR(width * c.scale, mask->width, 1.0) << c.text;
        EXPECT_NEAR(measured->lineHeight() * c.scale, mask->height, 1.0) << c.text;
    }
    // Empty text measures (nothing), where drawing it gives no mask.
    auto canvas = BitmapCanvas::make(10, 10, false);
    const auto empty = canvas->measureText("", "System", false, 17);
    ASSERT_TRUE(empty);
    EXPECT_TRUE(empty->advances.empty());
    EXPECT_GT(empty->lineHeight(), 17);
    EXPECT_FALSE(canvas->measureText("A", "System", false, -1));
}

}  // namespace
}  // namespace qv
