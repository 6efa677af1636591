#pragma once

#include <memory>
#include <vector>

#include "platform/ui/ImageView.h"

namespace qv {

// An animated picture: frames shown in turn over a duration, repeating.
struct AnimatedPicture {
    std::vector<ui::PictureRef> frames;
    double duration = 0;
};
using AnimatedPictureRef = std::shared_ptr<const AnimatedPicture>;

// An image view that shows a still picture or plays an animated one (stickers, pictures in
// toasts): setting either slot clears the other. Main queue only.
class AnimatedImageView : public ui::ImageView {
public:
    const AnimatedPictureRef& animatedImage() const { return animated_; }
    void setAnimatedImage(AnimatedPictureRef animated);
    void setStillImage(ui::PictureRef image);

    void describe(ui::ViewDescription& out) const override;

private:
    AnimatedPictureRef animated_;
};

}  // namespace qv
