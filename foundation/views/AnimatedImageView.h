#pragma once

#include <memory>
#include <vector>

#include "platform/ui/AnimatedImage.h"
#include "platform/ui/ImageView.h"

namespace qv {

// An animated picture: frames shown in turn, evenly, over a duration, for `loopCount` rounds
// (0: for ever).
struct AnimatedPicture {
    std::vector<ui::PictureRef> frames;
    double duration = 0;
    unsigned loopCount = 0;
};
using AnimatedPictureRef = std::shared_ptr<const AnimatedPicture>;

// The animated picture GIF bytes hold: every frame the reader keeps, one round in the file's
// time; none when they hold no drawable frame.
AnimatedPictureRef animatedPictureWithGif(const Bytes& gif);

// An image view that shows a still picture or plays an animated one (stickers, pictures in
// toasts): setting either slot clears the other. The animated one plays through the kit's
// animated image view (on a display link, while shown). Main queue only.
class AnimatedImageView : public ui::AnimatedImageView {
public:
    const AnimatedPictureRef& animatedImage() const { return animated_; }
    void setAnimatedImage(AnimatedPictureRef animated);
    void setStillImage(ui::PictureRef image);

    void describe(ui::ViewDescription& out) const override;

private:
    AnimatedPictureRef animated_;
};

}  // namespace qv
