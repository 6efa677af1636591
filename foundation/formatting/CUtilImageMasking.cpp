/*
 * Loads the two bubble pictures once and hands out mask layers that share them. The constructor
 * works out the stretching part from the grey picture, and both sides use it. Each request makes a
 * new layer that differs only in picture and frame.
 */
#include "foundation/formatting/CUtilImageMasking.h"

#include "foundation/styles/UIImageIcons.h"
#include "platform/ui/Application.h"

namespace qv {

CUtilImageMasking& CUtilImageMasking::sharedInstance() {
    static CUtilImageMasking instance;
    return instance;
}

CUtilImageMasking::CUtilImageMasking() {
    const ui::EdgeInsets insets = bubbleInsets();
    auto grey = UIImage::loadNamed("bubble_grey");
    auto blue = UIImage::loadNamed("bubble_blue");
    // A picture that fails to load leaves its mask null, and layers for that side then get null
    // contents.
    if (grey) left_ = grey->resizableWithCapInsets(insets);
    if (blue) right_ = blue->resizableWithCapInsets(insets);
    // Without the picture (or with an empty one) the whole mask stretches.
    const ui::Size size = grey ? grey->size() : ui::Size{};
    // Insets of 26 and 17 in a picture of 53 by 35 leave one point in the middle: 26 + 1 + 26
    // across and 17 + 1 + 17 down.
    contentsCenter_ = size.width > 0 && size.height > 0
                          ? ui::Rect{insets.left / size.width, insets.top / size.height, 1 / size.width, 1 / size.height}
                          : ui::Rect{0, 0, 1, 1};
}

std::shared_ptr<ui::Layer> CUtilImageMasking::createLeftSpeechBubbleForRect(ui::Rect rect) const {
    return createBubbleForRect(left_, rect);
}

std::shared_ptr<ui::Layer> CUtilImageMasking::createRightSpeechBubbleForRect(ui::Rect rect) const {
    return createBubbleForRect(right_, rect);
}

std::shared_ptr<ui::Layer> CUtilImageMasking::createBubbleForRect(const ui::PictureRef& mask, ui::Rect rect) const {
    auto layer = std::make_shared<ui::Layer>();
    layer->contents = mask;
    layer->contentsScale = ui::Application::shared().device().scale;
    layer->frame = rect;
    layer->contentsCenter = contentsCenter_;
    return layer;
}

}  // namespace qv
