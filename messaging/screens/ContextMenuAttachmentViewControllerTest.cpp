/*
 * Checks the preview's final size and which picture it shows, on phone and pad hosts, and that it
 * stays empty when given no picture. Each test loads the view inside a UI test host, since layout
 * reads the device idiom from the shared application.
 */
#include "messaging/screens/ContextMenuAttachmentViewController.h"

#include <gtest/gtest.h>

#include <memory>

#include "platform/ui/testing/UITestHost.h"

namespace qv {
namespace {

ui::PictureRef picture(double width, double height) {
    ui::Picture::Description d;
    d.name = "photo";
    d.size = {width, height};
    return std::make_shared<const ui::Picture>(d);
}

TEST(ContextMenuAttachmentViewController, SizesThePreviewToTheWidthAndTheAspect) {
    struct Case { bool pad, animated; double viewWidth; ui::Size expected; };
    // Every picture is 400x200, a ratio of 0.5, so the expected height is half the width. The pad
    // case expects 320 rather than its 1024, because the fixed pad width replaces the view's.
    for (Case c : {Case{false, false, 375, {375, 187.5}}, Case{true, false, 1024, {320, 160}},
                   Case{false, true, 390, {390, 195}}}) {
        ui::testing::UITestHost host(c.pad ? ui::DeviceDescription::pad() : ui::DeviceDescription{ui::InterfaceIdiom::Phone, {c.viewWidth, 812}, 3, 17});
        auto still = picture(400, 200);
        auto animated = std::make_shared<AnimatedPicture>(AnimatedPicture{{still, still}, 0.2});
        // Exactly one of the two pictures is non-null, so each case exercises a single branch of
        // the loading code.
        auto preview = std::make_shared<ContextMenuAttachmentViewController>(c.animated ? nullptr : still,
                                                                             c.animated ? animated : nullptr);
        preview->loadViewIfNeeded();
        // The animated picture is handed over in a queued main-queue block, so the check on it
        // must come after this.
        host.settle();
        EXPECT_EQ(preview->preferredContentSize().width, c.expected.width) << c.viewWidth;
        EXPECT_DOUBLE_EQ(preview->preferredContentSize().height, c.expected.height) << c.viewWidth;
        if (c.animated) {
            EXPECT_EQ(preview->imgView()->animatedImage(), animated);
        } else {
            EXPECT_EQ(preview->imgView()->image(), still);
        }
    }
}

TEST(ContextMenuAttachmentViewController, ShowsNothingWithoutAPicture) {
    ui::testing::UITestHost host;
    auto preview = std::make_shared<ContextMenuAttachmentViewController>(nullptr, nullptr);
    preview->loadViewIfNeeded();
    // With no size recorded, layout returns before adding the image view, which leaves the
    // subviews empty.
    EXPECT_FALSE(preview->imgSize());
    EXPECT_TRUE(preview->view()->subviews().empty());
}

}  // namespace
}  // namespace qv
