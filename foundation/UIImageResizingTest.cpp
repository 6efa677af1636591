#include "foundation/UIImageResizing.h"

#include <gtest/gtest.h>

#include <string>

namespace qv {
namespace {

using platform::Image;
using O = UIImageOrientation;

constexpr uint8_t A[4] = {255, 0, 0, 255};
constexpr uint8_t B[4] = {0, 0, 255, 255};

OrientedImage oriented(Image image, O orientation = O::Up) {
    return OrientedImage{std::make_shared<const Image>(std::move(image)), orientation};
}

Image blank(uint32_t width, uint32_t height, double scale = 1.0) {
    return *Image::make(width, height, Bytes(static_cast<std::size_t>(width) * height * 4, 255), scale);
}

// A bitmap of two pixels side by side: A then B.
OrientedImage pair(O orientation) {
    Bytes pixels(A, A + 4);
    pixels.insert(pixels.end(), B, B + 4);
    return oriented(*Image::make(2, 1, std::move(pixels)), orientation);
}

std::string colourAt(const Image& image, uint32_t x, uint32_t y) {
    const uint8_t* p = image.pixelAt(x, y);
    if (p[0] == 255 && p[2] == 0) return "A";
    if (p[0] == 0 && p[2] == 255) return "B";
    return "?";
}

// Shown arrangement of the pair under each orientation (the platform's eight, as the EXIF
// orientations 1, 3, 8, 6, 2, 4, 5 and 7): the pixels read left to right, or top to bottom
// when the orientation turns the picture on its side.
struct OrientationCase { O orientation; bool onSide; const char* shown; };
constexpr OrientationCase kOrientations[] = {
    {O::Up, false, "AB"},          {O::Down, false, "BA"},         {O::Left, true, "BA"},
    {O::Right, true, "AB"},        {O::UpMirrored, false, "BA"},   {O::DownMirrored, false, "AB"},
    {O::LeftMirrored, true, "AB"}, {O::RightMirrored, true, "BA"},
};

TEST(UIImageResizing, ResizingDrawsEveryOrientationUpright) {
    for (const auto& c : kOrientations) {
        const OrientedImage image = pair(c.orientation);
        const CGSize shown = image.size();
        EXPECT_EQ(shown.width, c.onSide ? 1 : 2) << static_cast<int>(c.orientation);
        auto upright = resizedImage(image, shown, CGInterpolationQuality::None);
        ASSERT_TRUE(upright);
        EXPECT_EQ(upright->imageOrientation, O::Up);
        const Image& bitmap = *upright->bitmap;
        ASSERT_EQ(bitmap.width(), c.onSide ? 1u : 2u);
        ASSERT_EQ(bitmap.height(), c.onSide ? 2u : 1u);
        const std::string read = c.onSide ? colourAt(bitmap, 0, 0) + colourAt(bitmap, 0, 1)
                                          : colourAt(bitmap, 0, 0) + colourAt(bitmap, 1, 0);
        EXPECT_EQ(read, c.shown) << static_cast<int>(c.orientation);
    }
}

TEST(UIImageResizing, ResizedAndCroppedPicturesKeepTheirFormat) {
    // Resizing draws into a bitmap without alpha; cropping keeps the source's; a thumbnail, whose
    // corners are cut, has alpha.
    const OrientedImage translucent = pair(O::Up);
    ASSERT_TRUE(translucent.bitmap->hasAlpha());
    const auto resized = resizedImage(translucent, CGSize{4, 2}, CGInterpolationQuality::None);
    ASSERT_TRUE(resized);
    EXPECT_FALSE(resized->bitmap->hasAlpha());
    EXPECT_FALSE(croppedImage(*resized, CGRect{0, 0, 1, 1})->bitmap->hasAlpha());
    EXPECT_TRUE(croppedImage(translucent, CGRect{0, 0, 1, 1})->bitmap->hasAlpha());
    EXPECT_TRUE(thumbnailImage(translucent, 2, 0, 0, CGInterpolationQuality::None)->hasAlpha());
}

TEST(UIImageResizing, CroppingTakesTheRectangleAsShown) {
    for (const auto& c : kOrientations) {
        auto first = croppedImage(pair(c.orientation), CGRect{0, 0, 1, 1});
        ASSERT_TRUE(first);
        EXPECT_EQ(first->imageOrientation, c.orientation);
        ASSERT_EQ(first->bitmap->width(), 1u);
        EXPECT_EQ(colourAt(*first->bitmap, 0, 0), std::string(1, c.shown[0])) << static_cast<int>(c.orientation);
    }
    EXPECT_FALSE(croppedImage(pair(O::Up), CGRect{5, 5, 1, 1}));
}

TEST(UIImageResizing, CroppingCountsPointsAtTheImagesScale) {
    // 4 x 2 pixels at scale 2, shown turned right: 1 point wide, 2 high. The lower shown point
    // is the right half of the bitmap.
    Bytes pixels;
    for (uint32_t y = 0; y < 2; ++y) {
        for (uint32_t x = 0; x < 4; ++x) {
            const uint8_t* colour = x < 2 ? A : B;
            pixels.insert(pixels.end(), colour, colour + 4);
        }
    }
    auto lower = croppedImage(oriented(*Image::make(4, 2, std::move(pixels), 2.0), O::Right), CGRect{0, 1, 1, 1});
    ASSERT_TRUE(lower);
    ASSERT_EQ(lower->bitmap->width(), 2u);
    ASSERT_EQ(lower->bitmap->height(), 2u);
    EXPECT_EQ(lower->bitmap->scale(), 2.0);
    EXPECT_EQ(colourAt(*lower->bitmap, 0, 0), "B");
    EXPECT_EQ(colourAt(*lower->bitmap, 1, 1), "B");
}

TEST(UIImageResizing, FittingScalesByTheSmallerOrLargerRatio) {
    const OrientedImage wide = oriented(blank(1000, 500));
    struct Case { UIViewContentMode mode; uint32_t width; uint32_t height; };
    for (const Case c : {Case{UIViewContentMode::ScaleAspectFit, 100, 50}, Case{UIViewContentMode::ScaleAspectFill, 200, 100}}) {
        auto fitted = resizedImageWithContentMode(wide, c.mode, CGSize{100, 100}, CGInterpolationQuality::High);
        ASSERT_TRUE(fitted);
        EXPECT_EQ(fitted->bitmap->width(), c.width);
        EXPECT_EQ(fitted->bitmap->height(), c.height);
    }
    // Any other mode scales by 0: nothing to draw into.
    EXPECT_FALSE(resizedImageWithContentMode(wide, UIViewContentMode::Center, CGSize{100, 100},
                                             CGInterpolationQuality::High));
}

TEST(UIImageResizing, FittingIntoNearlyTheSameSizeGivesTheImageItself) {
    const OrientedImage image = oriented(blank(100, 100), O::Left);
    auto same = resizedImageWithContentMode(image, UIViewContentMode::ScaleAspectFit, CGSize{99, 120},
                                            CGInterpolationQuality::Default);
    ASSERT_TRUE(same);
    EXPECT_EQ(same->bitmap, image.bitmap);  // shared, not copied
    EXPECT_EQ(same->imageOrientation, O::Left);
}

TEST(UIImageResizing, ThumbnailTakesTheCentreOfTheFilledPicture) {
    // 300 x 200 in three vertical bands; filled into 100 x 100 it becomes 150 x 100, whose centre
    // square starts 25 points in: 25 columns of the first band, 50 of the second, 25 of the third.
    Bytes pixels;
    for (uint32_t y = 0; y < 200; ++y) {
        for (uint32_t x = 0; x < 300; ++x) {
            const uint8_t band = static_cast<uint8_t>(x / 100);
            pixels.insert(pixels.end(), {band == 0 ? uint8_t{255} : uint8_t{0}, band == 1 ? uint8_t{255} : uint8_t{0},
                                         band == 2 ? uint8_t{255} : uint8_t{0}, 255});
        }
    }
    const OrientedImage bands = oriented(*Image::make(300, 200, std::move(pixels)));
    auto thumbnail = thumbnailImage(bands, 100, 0, 0, CGInterpolationQuality::Default);
    ASSERT_TRUE(thumbnail);
    ASSERT_EQ(thumbnail->width(), 100u);
    ASSERT_EQ(thumbnail->height(), 100u);
    struct Probe { uint32_t x; int channel; };
    for (const Probe p : {Probe{10, 0}, Probe{23, 0}, Probe{27, 1}, Probe{50, 1}, Probe{72, 1}, Probe{77, 2}, Probe{90, 2}}) {
        EXPECT_EQ(thumbnail->pixelAt(p.x, 50)[p.channel], 255) << p.x;
    }

    auto framed = thumbnailImage(bands, 100, 2, 10, CGInterpolationQuality::Default);
    ASSERT_TRUE(framed);
    ASSERT_EQ(framed->width(), 104u);
    EXPECT_EQ(framed->pixelAt(1, 50)[3], 0);    // border
    EXPECT_EQ(framed->pixelAt(3, 3)[3], 0);     // rounded corner
    EXPECT_EQ(framed->pixelAt(52, 52)[3], 255);
}

}  // namespace
}  // namespace qv
