#include "foundation/views/GraphicsImageRenderer.h"

#include <gtest/gtest.h>

#include "foundation/views/ZRInitialsImage.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/testing/UITestHost.h"

namespace qv {
namespace {

using ui::testing::UITestHost;

std::array<int, 4> pixel(const platform::Image& image, uint32_t x, uint32_t y) {
    const uint8_t* p = image.pixelAt(x, y);
    return {p[0], p[1], p[2], p[3]};
}

std::shared_ptr<const platform::Image> solid(uint32_t width, uint32_t height, std::array<uint8_t, 4> rgba) {
    Bytes pixels;
    for (uint32_t i = 0; i < width * height; ++i) pixels.insert(pixels.end(), rgba.begin(), rgba.end());
    return std::make_shared<const platform::Image>(*platform::Image::make(width, height, std::move(pixels)));
}

TEST(GraphicsImageRenderer, DrawsBackgroundsPicturesAndSubviewsInTheirFrames) {
    UITestHost host;
    // 20 by 10 points at 1 pixel a point: a red card with a blue picture in its right half.
    auto card = std::make_shared<ui::View>(ui::Rect{300, 300, 20, 10});  // its own place does not matter
    card->setBackgroundColor(ui::Color::make(1, 0, 0));
    auto picture = std::make_shared<ui::ImageView>(ui::Picture::withBitmap(solid(2, 2, {0, 0, 255, 255})));
    picture->setFrame({10, 0, 10, 10});
    picture->setContentMode(ui::ContentMode::ScaleAspectFit);
    card->addSubview(picture);
    auto hidden = std::make_shared<ui::View>(ui::Rect{0, 0, 5, 5});
    hidden->setBackgroundColor(ui::Color::white());
    hidden->setHidden(true);
    card->addSubview(hidden);
    auto faded = std::make_shared<ui::View>(ui::Rect{0, 5, 5, 5});
    faded->setBackgroundColor(ui::Color::make(0, 1, 0));
    faded->setAlpha(0.5);
    card->addSubview(faded);

    const platform::Image image = GraphicsImageRenderer({20, 10}, 1).image(*card);
    ASSERT_EQ(image.width(), 20u);
    ASSERT_EQ(image.height(), 10u);
    EXPECT_EQ(pixel(image, 2, 2), (std::array<int, 4>{255, 0, 0, 255}));    // the card; the hidden view is not drawn
    EXPECT_EQ(pixel(image, 15, 5), (std::array<int, 4>{0, 0, 255, 255}));   // the picture
    EXPECT_EQ(pixel(image, 2, 7), (std::array<int, 4>{128, 128, 0, 255}));  // half green over red

    // Rounded and clipping, the card's corners stay clear and the picture is cut at its edge.
    card->layer().cornerRadius = 5;
    card->setClipsToBounds(true);
    picture->setFrame({10, -10, 20, 30});
    picture->setContentMode(ui::ContentMode::ScaleToFill);
    const platform::Image clipped = GraphicsImageRenderer({20, 10}, 1).image(*card);
    EXPECT_EQ(pixel(clipped, 0, 0)[3], 0);
    EXPECT_EQ(pixel(clipped, 19, 9)[3], 0);
    EXPECT_EQ(pixel(clipped, 15, 5), (std::array<int, 4>{0, 0, 255, 255}));
}

TEST(GraphicsImageRenderer, TintsTemplatesAndResolvesColoursForTheAppearance) {
    UITestHost host;
    auto icon = std::make_shared<ui::ImageView>(
        ui::Picture::withBitmap(solid(4, 4, {0, 0, 0, 255}))->withRenderingMode(ui::RenderingMode::AlwaysTemplate));
    icon->setFrame({0, 0, 4, 4});
    icon->setTintColor(ui::Color::make({0, 1, 0, 1}, ui::RGBA{1, 0, 1, 1}));
    // Headless named pictures have no pixels: they draw nothing.
    ui::Picture::Description headless;
    headless.name = "ic_x";
    headless.size = {4, 4};
    auto named = std::make_shared<ui::ImageView>(std::make_shared<const ui::Picture>(headless));
    named->setFrame({0, 0, 4, 4});
    const GraphicsImageRenderer renderer({4, 4}, 2);
    EXPECT_EQ(pixel(renderer.image(*icon), 3, 3), (std::array<int, 4>{0, 255, 0, 255}));
    EXPECT_EQ(pixel(renderer.image(*named), 3, 3)[3], 0);
    EXPECT_EQ(renderer.image(*icon).width(), 8u);
    host.app.setInterfaceStyle(ui::InterfaceStyle::Dark);
    EXPECT_EQ(pixel(renderer.image(*icon), 3, 3), (std::array<int, 4>{255, 0, 255, 255}));
}

// The share of pixels of a region that are nearly white.
double whiteShare(const platform::Image& image, uint32_t x0, uint32_t y0, uint32_t x1, uint32_t y1) {
    int white = 0;
    for (uint32_t y = y0; y < y1; ++y) {
        for (uint32_t x = x0; x < x1; ++x) {
            const auto p = pixel(image, x, y);
            white += p[0] > 220 && p[1] > 220 && p[2] > 220 ? 1 : 0;
        }
    }
    return static_cast<double>(white) / ((x1 - x0) * (y1 - y0));
}

TEST(ZRInitialsImage, DrawsInitialsOnTheGradientOncePerTextAndSize) {
    UITestHost host;  // a phone: three pixels a point
    const auto white = ui::Color::white();
    auto large = ZRInitialsImage::createDefaultPhotoFromString("AL", white, ui::Color::black(), true);
    auto small = ZRInitialsImage::createDefaultPhotoFromString("AL", white, nullptr, false);
    ASSERT_TRUE(large && small);
    EXPECT_EQ(large->size(), (ui::Size{84, 84}));
    EXPECT_EQ(small->size(), (ui::Size{38, 38}));
    const platform::Image& bitmap = *large->bitmap();
    ASSERT_EQ(bitmap.width(), 252u);

    // The gradient runs from blue at the top left to green at the bottom right, fully opaque
    // (the background colour asked for plays no part); the initials are white in the middle.
    const auto topLeft = pixel(bitmap, 1, 1);
    const auto bottomRight = pixel(bitmap, 250, 250);
    EXPECT_GT(topLeft[2], topLeft[1]);
    EXPECT_GT(bottomRight[1], bottomRight[2]);
    EXPECT_EQ(topLeft[3], 255);
    EXPECT_EQ(whiteShare(bitmap, 0, 0, 252, 40), 0);
    EXPECT_GT(whiteShare(bitmap, 60, 90, 192, 162), 0.1);

    // Every contact with the same initials shares one picture of each size.
    EXPECT_EQ(ZRInitialsImage::createDefaultPhotoFromString("AL", white, nullptr, true), large);
    EXPECT_EQ(ZRInitialsImage::createDefaultPhotoFromString("AL", white, nullptr, false), small);
    auto cached = ZRInitialsImage::cache().find("AL");
    ASSERT_TRUE(cached);
    EXPECT_EQ((*cached)->largeImage(), large);
    auto other = ZRInitialsImage::createDefaultPhotoFromString("#", white, nullptr, true);
    EXPECT_NE(other, large);
    EXPECT_NE(*other->bitmap(), bitmap);
    EXPECT_EQ(pixel(*other->bitmap(), 1, 1), topLeft);
}

}  // namespace
}  // namespace qv
