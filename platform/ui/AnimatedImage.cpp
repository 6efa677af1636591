#include "platform/ui/AnimatedImage.h"

#include <cmath>

#include "platform/Gif.h"
#include "platform/ui/Application.h"

namespace qv::platform::ui {

std::shared_ptr<const AnimatedImage> AnimatedImage::withGifData(Bytes data) {
    auto animation = platform::Gif::allFrames(data);
    if (!animation) return nullptr;
    auto image = std::make_shared<AnimatedImage>(Key{});
    for (auto& frame : animation->frames) {
        image->frames_.push_back(Picture::withBitmap(std::make_shared<const platform::Image>(std::move(frame.image))));
        image->delays_.push_back(frame.delay);
        image->loopDuration_ += frame.delay;
    }
    image->truncated_ = animation->truncated;
    image->data_ = std::move(data);
    return image;
}

AnimatedImageView::~AnimatedImageView() {
    if (link_) link_->invalidate();
}

void AnimatedImageView::setAnimatedImage(std::shared_ptr<const AnimatedImage> image) {
    animated_ = std::move(image);
    current_ = 0;
    elapsed_ = 0;
    wantsAnimation_ = animated_ != nullptr;
    if (animated_) setImage(animated_->posterImage());
    update();
}

void AnimatedImageView::startAnimating() {
    wantsAnimation_ = true;
    update();
}

void AnimatedImageView::stopAnimating() {
    wantsAnimation_ = false;
    update();
}

bool AnimatedImageView::isAnimating() const { return link_ && !link_->isPaused(); }

void AnimatedImageView::didMoveToWindow() {
    ImageView::didMoveToWindow();
    update();
}

void AnimatedImageView::update() {
    const bool play = wantsAnimation_ && animated_ && animated_->frameCount() > 1 && window() && !isHidden();
    if (!play) {
        if (link_) link_->setPaused(true);
        return;
    }
    if (isAnimating()) return;
    lastTime_ = Application::shared().currentMediaTime();
    if (!link_) {
        std::weak_ptr<View> weak = weak_from_this();
        link_ = DisplayLink::create([weak](DisplayLink& link) {
            if (auto view = std::static_pointer_cast<AnimatedImageView>(weak.lock())) view->frame(link);
        });
        link_->addToRunLoop();
    } else {
        link_->setPaused(false);
    }
}

void AnimatedImageView::frame(DisplayLink& link) {
    if (!animated_ || animated_->frameCount() < 2) return;
    elapsed_ += link.timestamp() - lastTime_;
    lastTime_ = link.timestamp();
    const std::size_t before = current_;
    if (elapsed_ > animated_->loopDuration()) elapsed_ = std::fmod(elapsed_, animated_->loopDuration());
    // A long stall skips the frames it missed, as a player keeps to the clock.
    // Frames come on whole refreshes; a microsecond of slack keeps rounding from holding a
    // frame one refresh too long.
    constexpr double kSlack = 1e-6;
    while (elapsed_ + kSlack >= animated_->delayAt(current_)) {
        elapsed_ -= animated_->delayAt(current_);
        current_ = (current_ + 1) % animated_->frameCount();
    }
    if (current_ != before) setImage(animated_->frameAt(current_));
}

void AnimatedImageView::describe(ViewDescription& out) const {
    ImageView::describe(out);
    if (animated_) out.add("frame", std::to_string(current_ + 1) + "/" + std::to_string(animated_->frameCount()));
    if (isAnimating()) out.flag("animating");
}

}  // namespace qv::platform::ui
