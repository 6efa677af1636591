/*
 * Converts between the app's evenly timed AnimatedPicture and the kit's animated image, and keeps
 * the view's still and animated slots exclusive.
 */
#include "foundation/views/AnimatedImageView.h"

namespace qv {

AnimatedPictureRef animatedPictureWithGif(const Bytes& gif) {
    auto decoded = ui::AnimatedImage::withGifData(gif);
    if (!decoded) return nullptr;
    auto animated = std::make_shared<AnimatedPicture>();
    for (std::size_t frame = 0; frame < decoded->frameCount(); ++frame) animated->frames.push_back(decoded->frameAt(frame));
    animated->duration = decoded->loopDuration();
    animated->loopCount = decoded->loopCount();
    return animated;
}

void AnimatedImageView::setAnimatedImage(AnimatedPictureRef animated) {
    animated_ = std::move(animated);
    std::shared_ptr<const ui::AnimatedImage> playable;
    if (animated_ && !animated_->frames.empty()) {
        // The emptiness check above prevents a division by zero. Two frames over 0.4 s get 0.2 s
        // each; a GIF's individual frame times are not kept.
        const double each = animated_->duration / static_cast<double>(animated_->frames.size());
        playable = ui::AnimatedImage::withFrames(animated_->frames, std::vector<double>(animated_->frames.size(), each),
                                                 animated_->loopCount);
    }
    // Named through the base class because this class's method of the same name hides it.
    ui::AnimatedImageView::setAnimatedImage(playable);
    // The first frame shows where a still picture would, until the frames move on.
    if (!playable) setImage(nullptr);
}

void AnimatedImageView::setStillImage(ui::PictureRef image) {
    animated_.reset();
    // Playback is cleared before the still picture is set, so the picture is the last thing
    // written.
    ui::AnimatedImageView::setAnimatedImage(nullptr);
    setImage(std::move(image));
}

void AnimatedImageView::describe(ui::ViewDescription& out) const {
    ui::ImageView::describe(out);
    if (animated_) out.add("frames", static_cast<double>(animated_->frames.size()));
}

}  // namespace qv
