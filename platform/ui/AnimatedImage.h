#pragma once

#include <memory>
#include <vector>

#include "platform/Bytes.h"
#include "platform/ui/DisplayLink.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Picture.h"

namespace qv::platform::ui {

// An animated picture read from a GIF: every frame as the screen shows it, how long each stays,
// and the file's bytes (kept for sharing and copying, so it stays animated). The frames are
// bounded as the GIF reader bounds them. Immutable; any thread.
class AnimatedImage {
    // Made only by the class's own factory: the constructor's key is private.
    struct Key {
        explicit Key() = default;
    };

public:
    // None when the bytes hold no drawable GIF frame.
    static std::shared_ptr<const AnimatedImage> withGifData(Bytes data);
    // Frames made elsewhere, each shown for its delay (seconds; one that is not positive, or
    // missing, stays a tenth of a second, as viewers play a GIF's "as fast as you can"). None
    // without frames. The bytes are empty.
    static std::shared_ptr<const AnimatedImage> withFrames(std::vector<PictureRef> frames, std::vector<double> delays,
                                                           unsigned loopCount = 0);

    const Bytes& data() const { return data_; }
    std::size_t frameCount() const { return frames_.size(); }
    const PictureRef& frameAt(std::size_t index) const { return frames_[index]; }
    double delayAt(std::size_t index) const { return delays_[index]; }
    // The first frame, shown before the animation starts.
    const PictureRef& posterImage() const { return frames_.front(); }
    Size size() const { return frames_.front()->size(); }
    // One round of every frame, in seconds.
    double loopDuration() const { return loopDuration_; }
    // Whether frames beyond the reader's bounds were left out.
    bool isTruncated() const { return truncated_; }
    // How many rounds the frames play: 0 for ever.
    unsigned loopCount() const { return loopCount_; }

    explicit AnimatedImage(Key) {}

private:

    Bytes data_;
    std::vector<PictureRef> frames_;
    std::vector<double> delays_;
    double loopDuration_ = 0;
    bool truncated_ = false;
    unsigned loopCount_ = 0;
};

// An image view that plays an animated picture: each frame for its delay, round after round
// (as many rounds as the picture's loop count, then it rests on the last frame; for ever when
// that is 0), on a display link of the application's clock. It plays while it is asked to
// (setting a picture asks; `stopAnimating` and `startAnimating` change it; starting a picture
// that has played all its rounds plays them again from the first frame), is in a window and is
// not hidden; the link is paused otherwise, so an off-screen picture costs nothing. Main queue
// only.
class AnimatedImageView : public ImageView {
public:
    ~AnimatedImageView() override;

    const std::shared_ptr<const AnimatedImage>& animatedImage() const { return animated_; }
    // Shows the first frame and asks to play (none stops and leaves the picture as it is).
    void setAnimatedImage(std::shared_ptr<const AnimatedImage> image);
    void startAnimating();
    void stopAnimating();
    // Whether the frames are advancing now.
    bool isAnimating() const;
    std::size_t currentFrameIndex() const { return current_; }
    // Rounds played to their end since the picture was set or started again.
    unsigned completedLoops() const { return loops_; }

    void didMoveToWindow() override;
    void describe(ViewDescription& out) const override;

protected:
    void hiddenDidChange() override { update(); }

private:
    void update();
    void frame(DisplayLink& link);

    std::shared_ptr<const AnimatedImage> animated_;
    bool wantsAnimation_ = false;
    std::size_t current_ = 0;
    double elapsed_ = 0;   // seconds the current frame has shown
    double lastTime_ = 0;  // the clock at the last frame handled
    unsigned loops_ = 0;
    std::shared_ptr<DisplayLink> link_;
};

}  // namespace qv::platform::ui
