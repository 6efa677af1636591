#pragma once

#include <memory>
#include <optional>
#include <string>

#include "platform/Clock.h"
#include "platform/ui/Layer.h"
#include "platform/ui/Picture.h"

namespace qv::platform::ui {

// The platform's media player for a video file. Headless it decodes nothing: playing moves its
// time on the clock it was made with, and its current frame is a placeholder picture naming the
// file and the time, of the video's size when someone has told it (`setPresentationSize`; none
// until then). May be made on any thread (screens make players on a background queue) and is
// used on the main queue afterwards.
class VideoPlayer {
    // Made only by the class's own factory: the constructor's key is private.
    struct Key {
        explicit Key() = default;
    };

public:
    // On the current application's clock.
    static std::shared_ptr<VideoPlayer> create(std::string path);
    static std::shared_ptr<VideoPlayer> create(std::string path, platform::Clock& clock);
    VideoPlayer(Key, std::string path, platform::Clock& clock) : path_(std::move(path)), clock_(clock) {}

    const std::string& path() const { return path_; }
    bool isMuted() const { return muted_; }
    void setMuted(bool muted) { muted_ = muted; }
    void play();
    void pause();
    // 1 while playing, 0 while paused.
    float rate() const { return playingSince_ ? 1.0f : 0.0f; }
    // Seconds into the video.
    double currentTime() const;
    void seekToTime(double seconds);
    Size presentationSize() const { return presentationSize_; }
    void setPresentationSize(Size size) { presentationSize_ = size; }
    // The frame at the current time: "<file name> <seconds>s", of the presentation size.
    PictureRef currentFrame() const;

private:
    double clockSeconds() const;

    std::string path_;
    platform::Clock& clock_;
    bool muted_ = false;
    double position_ = 0;              // seconds, as of `playingSince_` while playing
    std::optional<double> playingSince_;  // the clock when play began
    Size presentationSize_;
};

// A layer that shows a video player's frames within its bounds, placed by its gravity: stretched
// to fill (`Resize`), whole within the bounds (`ResizeAspect`, the default) or covering them and
// cut at their edges (`ResizeAspectFill`). Main queue only.
class PlayerLayer : public Layer {
public:
    enum class VideoGravity { Resize = 0, ResizeAspect = 1, ResizeAspectFill = 2 };

    std::shared_ptr<VideoPlayer> player;
    VideoGravity videoGravity = VideoGravity::ResizeAspect;

    static std::shared_ptr<PlayerLayer> withPlayer(std::shared_ptr<VideoPlayer> player);
    std::string describe() const override;
};

}  // namespace qv::platform::ui
