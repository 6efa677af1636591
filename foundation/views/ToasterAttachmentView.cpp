/*
 * Shows an attachment picture over a placeholder with an animated outline, and draws small
 * thumbnails. In the view, make runs the constructor and then build, layout places the children
 * and starts the outline, and setImage switches between placeholder and picture, with a short pop
 * when the view is on a parent. The thumbnail functions set up an image view of fixed size and
 * render it to a picture; the alert one is kept in a slot shared by its getter and setter.
 */
#include "foundation/views/ToasterAttachmentView.h"

#include <optional>

#include "foundation/cells/ViewAnimations.h"
#include "foundation/cells/ViewLayoutExtensions.h"
#include "foundation/styles/UIColorPalette.h"
#include "foundation/styles/UIImageIcons.h"
#include "foundation/views/GraphicsImageRenderer.h"

namespace qv {

// The view is 4 points larger than the pad, leaving 2 on each side: a size of 40 gives a 44-point
// square.
ToasterAttachmentView::ToasterAttachmentView(ui::PictureRef placeholder, double size, double cornerRadius)
    : sz_(size), cornerRadius_(cornerRadius), placeholderImgView_(std::make_shared<ui::ImageView>(std::move(placeholder))) {
    imgPadView_ = UIImageView::centeredInSquare(placeholderImgView_, sz_, 4);
    imageView_->setContentMode(ui::ContentMode::ScaleAspectFill);
    setFrame({0, 0, sz_ + 4, sz_ + 4});
}

// build calls shared_from_this, which throws until a shared_ptr owns the object, so it has to
// follow construction.
std::shared_ptr<ToasterAttachmentView> ToasterAttachmentView::make(ui::PictureRef placeholder, double size, double cornerRadius) {
    auto view = std::make_shared<ToasterAttachmentView>(std::move(placeholder), size, cornerRadius);
    view->build();
    return view;
}

void ToasterAttachmentView::build() {
    UIView::pin(strokeView_, imgPadView_, {}, std::nullopt);
    UIView::pin(imgPadView_, shared_from_this(), {2, 2, 2, 2}, std::nullopt);
    UIView::pin(imageView_, shared_from_this(), {}, std::nullopt);
    layer().cornerRadius = cornerRadius_;
    // Without clipping, the rounded corners of the layer would not cut the picture, which fills
    // the whole view.
    setClipsToBounds(true);
}

ToasterAttachmentView::Image ToasterAttachmentView::image() const {
    // An animated picture wins over a still one; with neither, the result is monostate, the same
    // value that setImage takes as no picture.
    if (imageView_->animatedImage()) return imageView_->animatedImage();
    if (imageView_->image()) return imageView_->image();
    return std::monostate{};
}

void ToasterAttachmentView::setImage(Image image) {
    // A variant can hold a null reference of either kind, so those two cases count as no picture
    // just like monostate.
    const bool none = std::holds_alternative<std::monostate>(image) ||
                      (std::holds_alternative<ui::PictureRef>(image) && !std::get<ui::PictureRef>(image)) ||
                      (std::holds_alternative<AnimatedPictureRef>(image) && !std::get<AnimatedPictureRef>(image));
    if (none) {
        imageView_->setStillImage(nullptr);
        imageView_->setAlpha(1);
        // Undoes both effects of an earlier pop, which fades the pad to 0 and then hides it.
        // Restoring just one would leave the placeholder invisible.
        imgPadView_->setHidden(false);
        imgPadView_->setAlpha(1);
        return;
    }
    if (auto* still = std::get_if<ui::PictureRef>(&image)) imageView_->setStillImage(*still);
    if (auto* animated = std::get_if<AnimatedPictureRef>(&image)) imageView_->setAnimatedImage(*animated);
    // Off a parent there is nothing to animate for, so the picture is set and the pop is skipped.
    if (!superview()) return;
    imageView_->setAlpha(0);
    std::weak_ptr<ToasterAttachmentView> weak = std::static_pointer_cast<ToasterAttachmentView>(shared_from_this());
    // The keyframe times are fractions of 0.3 seconds: growing to 1.15 while the pad fades takes
    // 0.21, and settling back to normal size at full opacity takes 0.09.
    ui::View::animateKeyframes(0.3, 0, ui::AnimationOptionNone, [this] {
        ui::View::addKeyframe(0, 0.7, [this] {
            setTransform(ui::AffineTransform::scale(1.15, 1.15));
            imgPadView_->setAlpha(0);
            imageView_->setAlpha(0.3);
        });
        ui::View::addKeyframe(0.7, 0.3, [this] {
            setTransform(ui::AffineTransform::identity());
            imageView_->setAlpha(1);
        });
    }, [weak](bool) {
        // The pad is hidden after its fade, not before, or the fade could not be seen. The weak
        // reference keeps the pending completion from prolonging the view's life.
        if (auto self = weak.lock()) self->imgPadView_->setHidden(true);
    });
}

void ToasterAttachmentView::setTintColor(ui::ColorRef color) {
    View::setTintColor(color);
    placeholderImgView_->setTintColor(color);
    strokeView_->setTintColor(color);
    // The colour is moved here, so this must stay the last use of it.
    imageView_->setTintColor(std::move(color));
}

void ToasterAttachmentView::layoutSubviews() {
    // Headless layout of the constraints made in `build`.
    const ui::Rect bounds = this->bounds();
    imgPadView_->setFrame({2, 2, sz_, sz_});
    strokeView_->setFrame({0, 0, sz_, sz_});
    imageView_->setFrame({0, 0, bounds.width, bounds.height});
    if (const ui::PictureRef& placeholder = placeholderImgView_->image(); placeholder && placeholder->size().width > 0) {
        const double width = sz_ - 8;
        // Keeps the placeholder's proportions at a width 8 less than the pad. With a size of 40, a
        // 20 by 10 picture becomes 32 by 16 and sits 12 from the top. The width check above
        // prevents a division by zero.
        const double height = width * placeholder->size().height / placeholder->size().width;
        placeholderImgView_->setFrame({4, (sz_ - height) / 2, width, height});
    }
    // Layout can run many times, so the outline starts only when it has a width and no sublayer is
    // there yet.
    if (strokeView_->frame().width > 0 && strokeView_->layer().sublayers().empty()) {
        UIView::startStrokeAnimation(*strokeView_, cornerRadius_, 1.5);
    }
}

void ToasterAttachmentView::traitCollectionDidChange(const ui::TraitCollection& previous) {
    // Other trait changes, such as size, do not affect the colour. On a change of style the tint
    // is assigned again to the first sublayer, if that is a shape.
    if (previous.interfaceStyle == traitCollection().interfaceStyle) return;
    const auto& sublayers = strokeView_->layer().sublayers();
    if (sublayers.empty()) return;
    if (auto shape = std::dynamic_pointer_cast<ui::ShapeLayer>(sublayers.front())) shape->strokeColor = tintColor();
}

namespace {

// The optional separates not yet drawn from drawn or set to null. Being a function static, it is
// created on first use.
std::optional<ui::PictureRef>& alertThumbnailSlot() {
    static std::optional<ui::PictureRef> slot;
    return slot;
}

void makeAlertThumbnailOnce() {
    auto& slot = alertThumbnailSlot();
    // A slot holding a null picture still counts as filled, so the default is not drawn over it.
    if (slot) return;
    auto view = std::make_shared<ui::ImageView>(UIImage::icExlclamation());
    view->setFrame({0, 0, 16, 16});
    view->setContentMode(ui::ContentMode::ScaleAspectFill);
    view->setTintColor(UIColor::qvrnRed());
    view->setClipsToBounds(true);
    slot = GraphicsImageRenderer({16, 16}).picture(*view);
}

}  // namespace

ui::PictureRef UIImage::alertThumbnail() {
    makeAlertThumbnailOnce();
    // Dereferencing is valid because the call above has filled the slot.
    return *alertThumbnailSlot();
}

// The new picture replaces the default for later calls; after setting null, the getter returns
// null and does not draw the default again.
void UIImage::setAlertThumbnail(ui::PictureRef image) {
    makeAlertThumbnailOnce();
    alertThumbnailSlot() = std::move(image);
}

ui::PictureRef UIImage::alertThumbnailFor(const ui::PictureRef& image) {
    // One image view and one renderer serve every preview.
    struct Preview {
        std::shared_ptr<ui::ImageView> view = std::make_shared<ui::ImageView>();
        GraphicsImageRenderer renderer{{22, 22}};
        Preview() {
            view->setFrame({0, 0, 22, 22});
            view->setContentMode(ui::ContentMode::ScaleAspectFill);
            view->setClipsToBounds(true);
            view->layer().cornerRadius = 4;
        }
    };
    static Preview preview;
    // The shared view is overwritten by each call, so calls must not overlap. It also holds on to
    // the last image until the next call.
    preview.view->setImage(image);
    return preview.renderer.picture(*preview.view);
}

ui::PictureRef UIImage::symbolThumbnail(const std::string& systemName, const ui::ColorRef& tint) {
    ui::PictureRef symbol = ui::Picture::systemNamed(systemName);
    // An unknown symbol name gives null, so callers must check the result.
    if (!symbol) return nullptr;
    auto view = std::make_shared<ui::ImageView>(symbol);
    view->setFrame({0, 0, 16, 16});
    view->setContentMode(ui::ContentMode::ScaleAspectFill);
    view->setTintColor(tint);
    view->setClipsToBounds(true);
    return GraphicsImageRenderer({16, 16}).picture(*view);
}

}  // namespace qv
