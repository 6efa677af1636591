/*
 * Checks the effects on small pictures whose pixels are known, comparing alpha, colour and size at
 * chosen points. filled makes even pictures, gradient makes ones where a shifted pixel would show,
 * and alphaAt reads opacity. The blur tests use cases whose outcome can be worked out by hand: an
 * even grey, and a hard edge far from both sides.
 */
#include "foundation/UIImageEffects.h"

#include <gtest/gtest.h>

#include <cstring>

namespace qv {
namespace {

using platform::Image;

Image filled(uint32_t width, uint32_t height, uint8_t r, uint8_t g, uint8_t b, uint8_t a = 255, double scale = 1.0) {
    Bytes pixels;
    for (uint32_t i = 0; i < width * height; ++i) pixels.insert(pixels.end(), {r, g, b, a});
    return *Image::make(width, height, std::move(pixels), scale);
}

// A small opaque picture whose pixels all differ.
Image gradient(uint32_t width, uint32_t height) {
    // Red follows x and green follows y; the largest picture used is 9 x 7, so values stop at 80
    // and do not wrap.
    Bytes pixels;
    for (uint32_t y = 0; y < height; ++y) {
        for (uint32_t x = 0; x < width; ++x) {
            pixels.insert(pixels.end(), {static_cast<uint8_t>(x * 10), static_cast<uint8_t>(y * 10), 7, 255});
        }
    }
    return *Image::make(width, height, std::move(pixels));
}

uint8_t alphaAt(const Image& image, uint32_t x, uint32_t y) { return image.pixelAt(x, y)[3]; }

TEST(UIImageEffects, AnOpaquePictureHasNoAlphaUntilGivenOne) {
    // Decoding a JPEG yields a bitmap without alpha, which filled does not. Compression may alter
    // the colours, so later lines compare with photo itself.
    const Image photo = *Image::decodeJpeg(*filled(4, 3, 10, 20, 30).jpegData(0.9));
    EXPECT_FALSE(hasAlpha(photo));
    EXPECT_FALSE(hasAlpha(Image{}));
    const Image withAlpha = imageWithAlpha(photo);
    EXPECT_TRUE(hasAlpha(withAlpha));
    EXPECT_EQ(withAlpha.width(), 4u);
    EXPECT_EQ(withAlpha.height(), 3u);
    EXPECT_EQ(withAlpha.pixels(), photo.pixels());

    const Image translucent = filled(4, 3, 10, 20, 30, 128);
    EXPECT_TRUE(hasAlpha(translucent));
    EXPECT_EQ(imageWithAlpha(translucent), translucent);

    // Effects that make pixels transparent give bitmaps with alpha.
    EXPECT_TRUE(hasAlpha(*roundedCornerImage(photo, 1, 0)));
    EXPECT_TRUE(hasAlpha(*transparentBorderImage(photo, 1)));
    EXPECT_TRUE(hasAlpha(*imageByApplyingAlpha(photo, 0.5)));
}

TEST(UIImageEffects, RoundedCornersWithoutCornerOrBorderChangeNothing) {
    const Image picture = gradient(9, 7);
    auto rounded = roundedCornerImage(picture, 0, 0);
    ASSERT_TRUE(rounded);
    // With no inset and radius 0 each pixel has full coverage, so the loop leaves it alone.
    EXPECT_EQ(*rounded, picture);
    EXPECT_FALSE(roundedCornerImage(Image{}, 3, 0));
}

TEST(UIImageEffects, RoundedCornersClearTheBorderAndTheCorners) {
    const Image picture = filled(20, 20, 200, 100, 50);
    // The kept rectangle runs from 2 to 18, so columns and rows 0, 1, 18 and 19 clear and 17 is
    // the last one kept.
    auto bordered = roundedCornerImage(picture, 0, 2);
    ASSERT_TRUE(bordered);
    for (uint32_t i = 0; i < 20; ++i) {
        for (uint32_t edge : {0u, 1u, 18u, 19u}) {
            EXPECT_EQ(alphaAt(*bordered, i, edge), 0) << i << "," << edge;
            EXPECT_EQ(alphaAt(*bordered, edge, i), 0) << edge << "," << i;
        }
    }
    EXPECT_EQ(alphaAt(*bordered, 2, 2), 255);
    EXPECT_EQ(alphaAt(*bordered, 17, 10), 255);

    auto round = roundedCornerImage(picture, 6, 0);
    ASSERT_TRUE(round);
    // The arc's centre is (6, 6); even the sample nearest to it, (0.875, 0.875), is about 7.2
    // away.
    EXPECT_EQ(alphaAt(*round, 0, 0), 0);    // outside the arc
    EXPECT_EQ(alphaAt(*round, 19, 19), 0);
    EXPECT_EQ(alphaAt(*round, 10, 0), 255);  // straight edge
    EXPECT_EQ(alphaAt(*round, 10, 10), 255);
    // 13 of the 16 samples fall inside, giving alpha 207.
    const uint8_t onArc = alphaAt(*round, 1, 2);  // the arc crosses this pixel: partly covered
    EXPECT_GT(onArc, 0);
    EXPECT_LT(onArc, 255);
    EXPECT_EQ(round->pixelAt(10, 10)[0], 200);  // colour kept
}

TEST(UIImageEffects, TransparentBorderAddsAClearFrame) {
    const Image picture = gradient(5, 4);
    auto framed = transparentBorderImage(picture, 1);
    ASSERT_TRUE(framed);
    ASSERT_EQ(framed->width(), 7u);
    ASSERT_EQ(framed->height(), 6u);
    for (uint32_t x = 0; x < 7; ++x) {
        EXPECT_EQ(alphaAt(*framed, x, 0), 0);
        EXPECT_EQ(alphaAt(*framed, x, 5), 0);
    }
    for (uint32_t y = 0; y < 6; ++y) {
        EXPECT_EQ(alphaAt(*framed, 0, y), 0);
        EXPECT_EQ(alphaAt(*framed, 6, y), 0);
    }
    for (uint32_t y = 0; y < 4; ++y) {
        for (uint32_t x = 0; x < 5; ++x) {
            EXPECT_EQ(std::memcmp(framed->pixelAt(x + 1, y + 1), picture.pixelAt(x, y), 4), 0) << x << "," << y;
        }
    }
    // Border in points: two pixels at scale 2.
    auto retina = transparentBorderImage(filled(4, 4, 1, 2, 3, 255, 2.0), 1);
    ASSERT_TRUE(retina);
    EXPECT_EQ(retina->width(), 8u);
    EXPECT_EQ(retina->scale(), 2.0);
    EXPECT_FALSE(transparentBorderImage(picture, -1));
}

TEST(UIImageEffects, ApplyingAlphaScalesOpacityOnly) {
    // Alpha 200 x 0.5 gives 100, while the colour bytes stay since they are not premultiplied.
    auto faded = imageByApplyingAlpha(filled(2, 2, 40, 80, 120, 200), 0.5);
    ASSERT_TRUE(faded);
    const uint8_t* p = faded->pixelAt(1, 1);
    EXPECT_EQ(p[0], 40);
    EXPECT_EQ(p[1], 80);
    EXPECT_EQ(p[2], 120);
    EXPECT_EQ(p[3], 100);
    EXPECT_EQ(imageByApplyingAlpha(filled(1, 1, 9, 9, 9), 2.0)->pixelAt(0, 0)[3], 255);  // clamped
}

TEST(UIImageEffects, BlurOfNothingIsNone) {
    EXPECT_FALSE(blurWithFrame(Image{}, 100, 100, false));
    EXPECT_FALSE(blurWithFrame(filled(4, 4, 0, 0, 0), 0, 100, false));
}

TEST(UIImageEffects, BlurCentresALandscapePictureInAPortraitFrameUnderTheTint) {
    // An even grey stays even after the blur (its edges are extended, so there is no dark rim):
    // light mode adds 0.1 then lays white at 0.3 over it, dark mode takes 0.15 then black at 0.1.
    struct Case { bool dark; int picture; int tint; int tintAlpha; };
    // In byte units, light mode lifts 100 to about 125.5, then 0.7 x 125.5 + 76.5 gives 164. Dark
    // mode lowers it to about 62, and 0.9 of that gives 56. The tint alphas are 76.5 and 25.5,
    // rounded up.
    for (const Case c : {Case{false, 164, 255, 77}, Case{true, 56, 0, 26}}) {
        auto backdrop = blurWithFrame(filled(40, 20, 100, 100, 100), 30, 60, c.dark);
        ASSERT_TRUE(backdrop);
        ASSERT_EQ(backdrop->width(), 30u);
        ASSERT_EQ(backdrop->height(), 60u);
        EXPECT_EQ(backdrop->scale(), 1.0);
        // The picture fills the width at 15 rows high, rows 22.5 to 37.5; above and below only the tint.
        for (uint32_t y : {0u, 21u, 38u, 59u}) {
            const uint8_t* p = backdrop->pixelAt(15, y);
            EXPECT_EQ(p[0], c.tint) << y;
            EXPECT_EQ(p[3], c.tintAlpha) << y;
        }
        // Columns 0 and 29 are the picture's own edges, where a blur that read past the bitmap as
        // transparent would lose opacity.
        for (uint32_t x : {0u, 15u, 29u}) {
            // Rows 22 and 37 are only half covered, so neither group of rows includes them.
            for (uint32_t y : {23u, 30u, 36u}) {
                const uint8_t* p = backdrop->pixelAt(x, y);
                EXPECT_NEAR(p[0], c.picture, 1) << x << "," << y;
                EXPECT_EQ(p[3], 255) << x << "," << y;
            }
        }
    }
}

TEST(UIImageEffects, BlurSpreadsAHardEdge) {
    // Left half black, right half white: after the blur the middle is grey and the far sides keep their tone.
    Bytes pixels;
    for (uint32_t y = 0; y < 10; ++y) {
        for (uint32_t x = 0; x < 100; ++x) {
            const uint8_t v = x < 50 ? 0 : 255;
            pixels.insert(pixels.end(), {v, v, v, 255});
        }
    }
    // The frame matches the picture, so columns map one to one. White ends near 195 (0.85 of 255,
    // then 0.9 of that), black stays 0, and the middle lands near half of white.
    auto backdrop = blurWithFrame(*Image::make(100, 10, std::move(pixels)), 100, 10, true);
    ASSERT_TRUE(backdrop);
    // Columns 2 and 97 are more than 30 columns from the edge at 50, beyond the kernel's reach, so
    // they keep their tone.
    const int left = backdrop->pixelAt(2, 5)[0];
    const int middle = backdrop->pixelAt(50, 5)[0];
    const int right = backdrop->pixelAt(97, 5)[0];
    EXPECT_LT(left, 5);
    EXPECT_GT(right, 180);
    EXPECT_GT(middle, left + 40);
    EXPECT_LT(middle, right - 40);
}

}  // namespace
}  // namespace qv
