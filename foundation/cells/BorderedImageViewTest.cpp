/*
 * Checks the bordered badge through its frames, constraints and rendered pixels, and the bubble
 * mask through the layer it leaves behind. Solid pictures in distinct colours let a single sampled
 * pixel tell ring, inner picture and empty corner apart. Each test creates a UITestHost before any
 * view.
 */
#include "foundation/cells/BorderedImageView.h"

#include <gtest/gtest.h>

#include "foundation/views/GraphicsImageRenderer.h"
#include "foundation/views/WidgetTestSupport.h"
#include "platform/Bytes.h"
#include "platform/Image.h"
#include "platform/ui/testing/UITestHost.h"

namespace qv {
namespace {

using ui::testing::UITestHost;

// An opaque 8 by 8 picture of one colour, so the result looks the same wherever it is sampled
// after scaling.
ui::PictureRef solid(uint8_t r, uint8_t g, uint8_t b) {
    Bytes pixels;
    for (int i = 0; i < 8 * 8; ++i) pixels.insert(pixels.end(), {r, g, b, 255});
    return ui::Picture::withBitmap(std::make_shared<platform::Image>(*platform::Image::make(8, 8, std::move(pixels))));
}

// Copies the four channels out in red, green, blue, alpha order, so a whole pixel compares in one
// expectation.
std::vector<uint8_t> pixel(const platform::Image& image, uint32_t x, uint32_t y) {
    const uint8_t* p = image.pixelAt(x, y);
    return {p[0], p[1], p[2], p[3]};
}

TEST(BorderedImageView, DrawsTheTintedRingBehindTheInsetPicture) {
    UITestHost host;
    auto badge = BorderedImageView::make(solid(255, 0, 0), 2, nullptr);
    badge->setBorderColor(ui::Color::make(0, 0, 1));
    badge->setFrame({0, 0, 20, 20});
    badge->layoutIfNeeded();
    ASSERT_TRUE(badge->image());
    EXPECT_EQ(badge->image()->name(), "ic_circle_48x48");
    // A border of 2 on a 20-point side leaves 20 - 2 * 2 = 16.
    EXPECT_EQ(badge->internalImageView()->frame(), (ui::Rect{2, 2, 16, 16}));
    EXPECT_FALSE(badge->translatesAutoresizingMaskIntoConstraints());

    const platform::Image drawn = GraphicsImageRenderer({20, 20}, 1).image(*badge);
    // In the 20-pixel drawing the inner picture covers 2 to 18, so x = 1 shows only the ring,
    // while the corner lies beyond the disc's radius of 10.
    EXPECT_EQ(pixel(drawn, 1, 10), (std::vector<uint8_t>{0, 0, 255, 255}));   // the ring, in the tint
    EXPECT_EQ(pixel(drawn, 10, 10), (std::vector<uint8_t>{255, 0, 0, 255}));  // the picture
    EXPECT_EQ(pixel(drawn, 0, 0)[3], 0);                                      // outside the disc

    // A new picture shows at once; a new width waits for the next setup.
    badge->setBorderedImage(solid(0, 255, 0));
    badge->setBorderWidth(4);
    // Forces a real layout pass, so the unchanged frame below proves that the old inset is used
    // and not merely that no layout ran.
    badge->setNeedsLayout();
    badge->layoutIfNeeded();
    EXPECT_EQ(badge->internalImageView()->frame(), (ui::Rect{2, 2, 16, 16}));
    EXPECT_EQ(pixel(GraphicsImageRenderer({20, 20}, 1).image(*badge), 10, 10), (std::vector<uint8_t>{0, 255, 0, 255}));
    badge->setupBorder();
    badge->layoutIfNeeded();
    // The new width now counts: 20 - 2 * 4 = 12.
    EXPECT_EQ(badge->internalImageView()->frame(), (ui::Rect{4, 4, 12, 12}));
    std::vector<std::string> placement;
    for (const auto& c : badge->constraints()) placement.push_back(c->describe());
    // Exactly four constraints, with the constant -2 * 4 = -8, show that the second setup removed
    // those made for width 2.
    EXPECT_EQ(placement, (std::vector<std::string>{"ImageView.centerX = BorderedImageView.centerX",
                                                   "ImageView.centerY = BorderedImageView.centerY",
                                                   "ImageView.width = BorderedImageView.width - 8",
                                                   "ImageView.height = BorderedImageView.height - 8"}));
}

TEST(BorderedImageView, UsesItsOwnRingAndTheBackgroundTintWithoutAColour) {
    UITestHost host;
    auto ring = testing::namedPicture("ring", {48, 48});
    auto badge = BorderedImageView::make(nullptr, 1, ring);
    EXPECT_EQ(badge->image(), ring);
    // No colour was set, so this is the one the constructor stored.
    EXPECT_EQ(badge->tintColor(), ui::Color::systemBackground());
    // With the stored colour null, setupBorder falls back to the palette's background, recognised
    // here by its name.
    badge->setBorderColor(nullptr);
    badge->setupBorder();
    EXPECT_EQ(badge->tintColor()->name(), "colorQvrnBackground");
}

TEST(BubbleMask, MasksOnceAndFollowsTheBounds) {
    UITestHost host;
    struct Case {
        int side;
        bool masked;
    };
    // Sides 0 and 3 lie just outside the two valid values: they must leave the mask empty but
    // still turn clipping on.
    for (const Case& c : {Case{1, true}, Case{2, true}, Case{0, false}, Case{3, false}}) {
        SCOPED_TRACE(c.side);
        ui::ImageView picture;
        picture.setFrame({0, 0, 120, 90});
        UIImageView::addMaskLayer(picture, c.side);
        EXPECT_TRUE(picture.layer().masksToBounds);
        ASSERT_EQ(picture.layer().mask != nullptr, c.masked);
        // The remaining checks dereference the mask, which the unknown sides do not have.
        if (!c.masked) continue;
        const auto mask = picture.layer().mask;
        EXPECT_EQ(mask->frame, (ui::Rect{0, 0, 120, 90}));
        picture.setFrame({0, 0, 200, 150});
        // Asks for the opposite side on purpose: the mask already present must survive as the same
        // object, with only its frame following the larger bounds.
        UIImageView::addMaskLayer(picture, c.side == 1 ? 2 : 1);
        EXPECT_EQ(picture.layer().mask, mask);  // kept, only moved
        EXPECT_EQ(mask->frame, (ui::Rect{0, 0, 200, 150}));
    }
    // The two sides differ.
    ui::ImageView left, right;
    UIImageView::addMaskLayer(left, 1);
    UIImageView::addMaskLayer(right, 2);
    // Comparing contents shows that each side selects its own bubble shape, which the checks above
    // would not notice.
    EXPECT_NE(left.layer().mask->contents, right.layer().mask->contents);
}

}  // namespace
}  // namespace qv
