#pragma once

#include <memory>

#include "platform/ui/Geometry.h"
#include "platform/ui/Layer.h"
#include "platform/ui/Picture.h"

namespace qv {

// The speech-bubble masks of chat pictures: the grey (incoming) and blue (outgoing) bubble
// pictures, made resizable so that only the middle point of each stretches. One shared
// instance, made on first use. Main queue only.
class CUtilImageMasking {
public:
    static CUtilImageMasking& sharedInstance();
    CUtilImageMasking();

    ui::EdgeInsets bubbleInsets() const { return {17, 26, 17, 26}; }
    // The stretching part as a unit rectangle of the mask, from the grey picture's size.
    ui::Rect bubbleContentsCenter() const { return contentsCenter_; }
    const ui::PictureRef& leftBubbleMask() const { return left_; }
    const ui::PictureRef& rightBubbleMask() const { return right_; }

    // A new mask layer for an incoming (left) or outgoing (right) picture of `rect`.
    std::shared_ptr<ui::Layer> createLeftSpeechBubbleForRect(ui::Rect rect) const;
    std::shared_ptr<ui::Layer> createRightSpeechBubbleForRect(ui::Rect rect) const;
    // A new layer showing `mask` over `rect` at the screen's scale, stretched at its centre.
    std::shared_ptr<ui::Layer> createBubbleForRect(const ui::PictureRef& mask, ui::Rect rect) const;

private:
    ui::PictureRef left_;
    ui::PictureRef right_;
    ui::Rect contentsCenter_;
};

}  // namespace qv
