/*
 * These tests drive the attachment view and the inline thumbnails under a `UITestHost`, which
 * records view animations and moves time forward on request. Each test makes its host first, since
 * views, animations and the clock are all read against it. View tests check frames, alpha and
 * hidden flags straight after a call, then advance the clock to see what a completion changes. The
 * thumbnail test reads real pixels and also replaces the shared alert thumbnail, which it puts
 * back before going on.
 */
#include "foundation/views/ToasterAttachmentView.h"

#include <gtest/gtest.h>

#include "foundation/views/WidgetTestSupport.h"
#include "platform/Bytes.h"
#include "platform/Image.h"
#include "platform/ui/testing/UITestHost.h"

namespace qv {
namespace {

using namespace std::chrono_literals;
using ui::testing::UITestHost;

ui::PictureRef picture(const char* name, ui::Size size = {100, 50}) {
    return testing::namedPicture(name, size);
}

TEST(ToasterAttachmentView, IsItsBoxAndBorderSquareWithAPlaceholderAndAStroke) {
    UITestHost host;
    auto view = ToasterAttachmentView::make(picture("camera", {20, 10}), 38, 8);
    EXPECT_EQ(view->sizeThatFits({}), (ui::Size{42, 42}));
    EXPECT_EQ(view->layer().cornerRadius, 8);
    EXPECT_TRUE(view->clipsToBounds());
    // The width is 38 - 2 * 4 = 30, and a 20 by 10 picture at that width is 15 high. Centred in
    // the 38-point box, its top is (38 - 15) / 2 = 11.5, written here as 4 + 7.5.
    view->layoutIfNeeded();
    // The placeholder is the box less 4 on each side, as high as its picture's shape gives.
    EXPECT_EQ(view->placeholderImgView()->frame(), (ui::Rect{4, 4 + 7.5, 30, 15}));
    // The first layout with a size starts the stroke, once.
    ASSERT_EQ(view->strokeView()->layer().sublayers().size(), 1u);
    // A repeated layout must find the stroke already running; a second sublayer here would mean
    // that each layout stacks another stroke on top.
    view->setNeedsLayout();
    view->layoutIfNeeded();
    EXPECT_EQ(view->strokeView()->layer().sublayers().size(), 1u);
}

TEST(ToasterAttachmentView, APictureShowsAtOnceOffScreenAndPopsInOnScreen) {
    UITestHost host;
    auto photo = picture("photo");

    // No superview: no pop-in, and the box stays behind the picture.
    auto alone = ToasterAttachmentView::make(picture("camera"), 38, 8);
    alone->setImage(photo);
    EXPECT_EQ(std::get<ui::PictureRef>(alone->image()), photo);
    EXPECT_EQ(alone->imageView()->alpha(), 1);
    EXPECT_FALSE(alone->imgPadView()->isHidden());
    EXPECT_TRUE(host.app.viewAnimations().empty());

    auto holder = std::make_shared<ui::View>();
    auto view = ToasterAttachmentView::make(picture("camera"), 38, 8);
    holder->addSubview(view);
    view->setImage(photo);
    ASSERT_EQ(host.app.viewAnimations().size(), 1u);
    const auto& pop = host.app.viewAnimations().back();
    EXPECT_EQ(pop.duration, 0.3);
    using Keyframe = ui::Application::ViewAnimation::Keyframe;
    // Each pair is a relative start and a relative length, so of the 0.3 s the first step takes
    // 0.21 s and the second the last 0.09 s.
    EXPECT_EQ(pop.keyframes, (std::vector<Keyframe>{{0, 0.7}, {0.7, 0.3}}));
    // The recorded animation has already applied its end values, while its completion waits for
    // the clock. That is why the box has alpha 0 here but is not hidden until 300 ms have passed.
    EXPECT_EQ(view->imageView()->alpha(), 1);
    EXPECT_EQ(view->imgPadView()->alpha(), 0);
    EXPECT_TRUE(view->transform().isIdentity());
    EXPECT_FALSE(view->imgPadView()->isHidden());
    host.advanceBy(300ms);
    EXPECT_TRUE(view->imgPadView()->isHidden());

    // No picture: back to the placeholder at once.
    view->setImage(std::monostate{});
    EXPECT_TRUE(std::holds_alternative<std::monostate>(view->image()));
    EXPECT_FALSE(view->imgPadView()->isHidden());
    EXPECT_EQ(view->imgPadView()->alpha(), 1);
    // The count is still the one from the pop-in, which shows that going back to the placeholder
    // added no animation.
    EXPECT_EQ(host.app.viewAnimations().size(), 1u);

    // An animated picture takes the other slot.
    auto animated = std::make_shared<AnimatedPicture>(AnimatedPicture{{photo, picture("photo.2")}, 1});
    view->setImage(AnimatedPictureRef(animated));
    EXPECT_EQ(std::get<AnimatedPictureRef>(view->image()), animated);
    EXPECT_EQ(view->imageView()->image(), photo);  // its first frame shows in place of a still one
}

TEST(ToasterAttachmentView, TintsItsPartsAlike) {
    UITestHost host;
    auto view = ToasterAttachmentView::make(picture("camera"), 38, 8);
    view->setTintColor(ui::Color::systemRed());
    const std::vector<const ui::View*> parts{view->placeholderImgView().get(), view->strokeView().get(), view->imageView().get()};
    for (const ui::View* part : parts) {
        EXPECT_EQ(part->tintColor(), ui::Color::systemRed());
    }
}

TEST(Thumbnails, AreDrawnOnceOrOnEachCallIntoRealBitmaps) {
    UITestHost host;
    auto first = UIImage::alertThumbnail();
    ASSERT_TRUE(first);
    EXPECT_EQ(UIImage::alertThumbnail(), first);
    ASSERT_TRUE(first->bitmap());
    EXPECT_EQ(first->size(), (ui::Size{16, 16}));
    auto replacement = picture("failed");
    UIImage::setAlertThumbnail(replacement);
    EXPECT_EQ(UIImage::alertThumbnail(), replacement);
    // The thumbnail is shared by the whole process, so the first one is restored for whatever runs
    // afterwards.
    UIImage::setAlertThumbnail(first);

    EXPECT_FALSE(UIImage::symbolThumbnail("no.such.symbol", ui::Color::black()));
    auto symbol = UIImage::symbolThumbnail("gearshape.fill", ui::Color::black());
    ASSERT_TRUE(symbol);
    EXPECT_EQ(symbol->size(), (ui::Size{16, 16}));

    // A red picture in the rounded 22-point preview: red in the middle, clear in the corners.
    Bytes pixels;
    // Four bytes a pixel, red first and alpha last. At scale 2, 44 by 44 pixels make a 22-point
    // picture, the size of the preview.
    for (int i = 0; i < 44 * 44; ++i) pixels.insert(pixels.end(), {255, 0, 0, 255});
    auto red = platform::Image::make(44, 44, std::move(pixels), 2);
    ASSERT_TRUE(red);
    auto preview = UIImage::alertThumbnailFor(ui::Picture::withBitmap(std::make_shared<platform::Image>(*red)));
    ASSERT_TRUE(preview && preview->bitmap());
    EXPECT_EQ(preview->size(), (ui::Size{22, 22}));
    const platform::Image& bits = *preview->bitmap();
    const uint8_t* middle = bits.pixelAt(bits.width() / 2, bits.height() / 2);
    EXPECT_EQ(middle[0], 255);
    EXPECT_EQ(middle[3], 255);
    // The corner pixel lies outside the rounded square, so its alpha is 0 although the source
    // picture is opaque there.
    EXPECT_EQ(bits.pixelAt(0, 0)[3], 0);
    auto empty = UIImage::alertThumbnailFor(nullptr);
    ASSERT_TRUE(empty && empty->bitmap());
    const platform::Image& none = *empty->bitmap();
    EXPECT_EQ(none.pixelAt(none.width() / 2, none.height() / 2)[3], 0);
}

}  // namespace
}  // namespace qv
