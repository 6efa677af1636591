#include "foundation/views/AnimatedImageView.h"

namespace qv {

void AnimatedImageView::setAnimatedImage(AnimatedPictureRef animated) {
    animated_ = std::move(animated);
    // The view shows the first frame where a still picture would be.
    setImage(animated_ && !animated_->frames.empty() ? animated_->frames.front() : nullptr);
}

void AnimatedImageView::setStillImage(ui::PictureRef image) {
    animated_.reset();
    setImage(std::move(image));
}

void AnimatedImageView::describe(ui::ViewDescription& out) const {
    ImageView::describe(out);
    if (animated_) out.add("frames", static_cast<double>(animated_->frames.size()));
}

}  // namespace qv
