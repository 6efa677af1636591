/*
 * Builds an animated picture from a GIF's bytes or from ready frames, and plays it in an image
 * view by the clock. A change of picture, window, visibility or wish to play ends in `update`,
 * which alone makes, pauses or resumes the display link on the view's side. While the link runs,
 * each tick reaches `frame`, which turns the time passed into a frame and a count of rounds. The
 * frame position outlives a pause, so play goes on where it stopped.
 */
#include "platform/ui/AnimatedImage.h"

#include <algorithm>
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
    image->loopCount_ = animation->loopCount;
    image->data_ = std::move(data);
    return image;
}

std::shared_ptr<const AnimatedImage> AnimatedImage::withFrames(std::vector<PictureRef> frames, std::vector<double> delays,
                                                               unsigned loopCount) {
    std::erase(frames, nullptr);
    // `posterImage` and `size` read the first frame unchecked, so a picture without frames must
    // not come into being.
    if (frames.empty()) return nullptr;
    auto image = std::make_shared<AnimatedImage>(Key{});
    for (std::size_t i = 0; i < frames.size(); ++i) {
        // Every delay ends up positive, which keeps `loopDuration_` above zero: `frame` divides by
        // it.
        const double delay = i < delays.size() && delays[i] > 0 ? delays[i] : platform::Gif::kShortDelayReplacement;
        image->delays_.push_back(delay);
        image->loopDuration_ += delay;
    }
    image->frames_ = std::move(frames);
    image->loopCount_ = loopCount;
    return image;
}

AnimatedImageView::~AnimatedImageView() {
    if (link_) link_->invalidate();
}

void AnimatedImageView::setAnimatedImage(std::shared_ptr<const AnimatedImage> image) {
    animated_ = std::move(image);
    current_ = 0;
    elapsed_ = 0;
    loops_ = 0;
    wantsAnimation_ = animated_ != nullptr;
    if (animated_) setImage(animated_->posterImage());
    update();
}

void AnimatedImageView::startAnimating() {
    // A picture stopped midway skips this and goes on from its frame.
    if (animated_ && animated_->loopCount() > 0 && loops_ >= animated_->loopCount()) {
        // Every round was played: from the start again.
        loops_ = 0;
        current_ = 0;
        elapsed_ = 0;
        setImage(animated_->posterImage());
    }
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
    // Leaving before `lastTime_` is set matters: resetting it on a running link would lose the
    // time since the last tick.
    if (isAnimating()) return;
    // Counting starts from now, so the time spent paused is not played; `elapsed_` keeps what the
    // current frame had already shown.
    lastTime_ = Application::shared().currentMediaTime();
    if (!link_) {
        // The view owns the link and the link its block, so a strong capture would keep both alive
        // for ever.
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
    const unsigned rounds = animated_->loopCount();
    // A long stall skips the frames it missed, as a player keeps to the clock: whole rounds at
    // once (each passes the last frame once), then frame by frame.
    if (elapsed_ > animated_->loopDuration()) {
        // With rounds of 0.25 s and 1.1 s elapsed, four rounds are counted and 0.1 s is left.
        // `current_` stays, as a whole round from any frame leads back to it.
        const double whole = std::floor(elapsed_ / animated_->loopDuration());
        elapsed_ -= whole * animated_->loopDuration();
        const double played = loops_ + whole;
        // The sum is capped as a double, because converting one beyond the range of `unsigned` is
        // undefined.
        loops_ = static_cast<unsigned>(rounds > 0 ? std::min<double>(played, rounds) : std::min<double>(played, 4e9));
    }
    // Frames come on whole refreshes; a microsecond of slack keeps rounding from holding a
    // frame one refresh too long.
    constexpr double kSlack = 1e-6;
    // With delays of 0.1, 0.2 and 0.3 s, 0.35 s from the first frame leaves 0.25, then 0.05, and
    // stops at index 2.
    while ((rounds == 0 || loops_ < rounds) && elapsed_ + kSlack >= animated_->delayAt(current_)) {
        elapsed_ -= animated_->delayAt(current_);
        if (current_ + 1 < animated_->frameCount()) {
            ++current_;
        } else {
            ++loops_;
            if (rounds > 0 && loops_ >= rounds) break;  // the last round ends on its last frame
            current_ = 0;
        }
    }
    if (rounds > 0 && loops_ >= rounds) {
        // Played out: it rests on the last frame and the link stops.
        current_ = animated_->frameCount() - 1;
        elapsed_ = 0;
        // Without this, showing the view again or moving it to a window would restart a finished
        // picture.
        wantsAnimation_ = false;
        link.setPaused(true);
    }
    // Set once after the loops, so skipped frames are not shown in passing.
    if (current_ != before) setImage(animated_->frameAt(current_));
}

void AnimatedImageView::describe(ViewDescription& out) const {
    ImageView::describe(out);
    if (animated_) out.add("frame", std::to_string(current_ + 1) + "/" + std::to_string(animated_->frameCount()));
    if (isAnimating()) out.flag("animating");
}

}  // namespace qv::platform::ui
