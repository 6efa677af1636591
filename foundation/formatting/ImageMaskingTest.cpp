/*
 * Checks the bubble masks, the first window's scene and the round 64-point image. Each test makes
 * its own UITestHost before calling the code, since that code reads the screen scale and the
 * windows from the shared application. The expected numbers follow from a screen of scale 3 and
 * pictures of known size.
 */
#include <gtest/gtest.h>

#include "foundation/formatting/CUtilImageMasking.h"
#include "foundation/formatting/UIApplicationScene.h"
#include "foundation/styles/UIImageIcons.h"
#include "platform/ui/testing/UITestHost.h"

namespace qv {
namespace {

using ui::testing::UITestHost;

TEST(CUtilImageMasking, MakesBubbleLayersThatShareTheirMasks) {
    UITestHost host;
    CUtilImageMasking& masking = CUtilImageMasking::sharedInstance();
    EXPECT_EQ(&masking, &CUtilImageMasking::sharedInstance());
    // Stops here when the mask is missing, before it is dereferenced below.
    ASSERT_TRUE(masking.leftBubbleMask());
    EXPECT_EQ(masking.leftBubbleMask()->name(), "bubble_grey");
    EXPECT_EQ(masking.rightBubbleMask()->name(), "bubble_blue");
    EXPECT_EQ(masking.leftBubbleMask()->capInsets(), (ui::EdgeInsets{17, 26, 17, 26}));
    // The grey mask is 53 by 35 points: only its middle point stretches.
    EXPECT_EQ(masking.bubbleContentsCenter(), (ui::Rect{26.0 / 53, 17.0 / 35, 1.0 / 53, 1.0 / 35}));

    const ui::Rect picture{10, 20, 200, 150};
    auto first = masking.createLeftSpeechBubbleForRect(picture);
    auto second = masking.createLeftSpeechBubbleForRect(picture);
    // Two calls give separate layers, but both point to the one mask picture instead of a copy.
    EXPECT_NE(first, second);
    EXPECT_EQ(first->contents, second->contents);
    EXPECT_EQ(first->contents, masking.leftBubbleMask());
    EXPECT_EQ(first->frame, picture);
    EXPECT_EQ(first->contentsScale, 3);  // the screen's scale
    EXPECT_EQ(first->contentsCenter, masking.bubbleContentsCenter());
    EXPECT_EQ(masking.createRightSpeechBubbleForRect(picture)->contents, masking.rightBubbleMask());
}

TEST(UIApplicationScene, ReadsTheFirstWindowsScene) {
    UITestHost host;
    // No window exists yet, so there is no scene and the orientation falls back to Unknown.
    EXPECT_EQ(UIApplication::windowScene(), nullptr);
    EXPECT_EQ(UIApplication::interfaceOrientation(), ui::InterfaceOrientation::Unknown);
    host.show(std::make_shared<ui::ViewController>());
    ASSERT_TRUE(UIApplication::windowScene());
    EXPECT_EQ(UIApplication::interfaceOrientation(), ui::InterfaceOrientation::Portrait);
    // The orientation is asked from the scene on each call, so the turn shows without any reset.
    host.app.rotateTo(ui::InterfaceOrientation::LandscapeRight);
    EXPECT_EQ(UIApplication::interfaceOrientation(), ui::InterfaceOrientation::LandscapeRight);
}

TEST(UIImage, SmallRoundedImageFillsACircleOf64Points) {
    UITestHost host;  // a screen of scale 3: 192 pixels
    // A wide picture: red on the left third, green in the middle, blue on the right.
    const uint32_t width = 300;
    const uint32_t height = 100;
    Bytes pixels(width * height * 4);
    for (uint32_t y = 0; y < height; ++y) {
        for (uint32_t x = 0; x < width; ++x) {
            uint8_t* p = &pixels[(y * width + x) * 4];
            p[0] = x < 100 ? 255 : 0;
            p[1] = x >= 100 && x < 200 ? 255 : 0;
            p[2] = x >= 200 ? 255 : 0;
            p[3] = 255;
        }
    }
    auto bitmap = std::make_shared<const platform::Image>(*platform::Image::make(width, height, std::move(pixels)));
    auto rounded = UIImage::smallRoundedImage(ui::Picture::withBitmap(bitmap));
    ASSERT_TRUE(rounded && rounded->bitmap());
    EXPECT_EQ(rounded->size(), (ui::Size{64, 64}));
    EXPECT_EQ(rounded->bitmap()->width(), 192u);
    // The scale that covers the square is 192 / 100 = 1.92, which makes the picture 576 by 192.
    // Centred, it starts at -192, so the red third ends at 0, the blue one begins at 192, and
    // green alone fills the width.
    const uint8_t* centre = rounded->bitmap()->pixelAt(96, 96);
    EXPECT_EQ(centre[1], 255);  // the middle of the picture (green) fills the circle
    EXPECT_EQ(centre[3], 255);
    EXPECT_EQ(rounded->bitmap()->pixelAt(0, 0)[3], 0);  // outside the circle: transparent
    // The middle of the right edge still lies within the circle of radius 96 pixels, so it is
    // opaque.
    EXPECT_EQ(rounded->bitmap()->pixelAt(191, 96)[3], 255);

    // A named picture without pixels keeps its name at the small size.
    auto named = UIImage::smallRoundedImage(UIImage::loadNamed("ic_groupchat2"));
    EXPECT_EQ(named->name(), "ic_groupchat2");
    EXPECT_EQ(named->size(), (ui::Size{64, 64}));
    EXPECT_EQ(UIImage::smallRoundedImage(nullptr), nullptr);
}

}  // namespace
}  // namespace qv
