/*
 * Keeps a video player's time without decoding anything, and describes the layer that shows it.
 * The time is a stored position plus, while playing, the clock time passed since `playingSince_`;
 * play, pause and seek only move these two values. The frame and the layer's description are built
 * from that state when asked for.
 */
#include "platform/ui/PlayerLayer.h"

#include <algorithm>
#include <chrono>
#include <cstdio>

#include "platform/ui/Application.h"

namespace qv::platform::ui {

std::shared_ptr<VideoPlayer> VideoPlayer::create(std::string path) {
    // The player keeps a reference to this clock, so the clock has to outlive it.
    return create(std::move(path), Application::shared().runtime().clock);
}

std::shared_ptr<VideoPlayer> VideoPlayer::create(std::string path, platform::Clock& clock) {
    return std::make_shared<VideoPlayer>(Key{}, std::move(path), clock);
}

double VideoPlayer::clockSeconds() const {
    return std::chrono::duration<double>(clock_.now().time_since_epoch()).count();
}

void VideoPlayer::play() {
    // A second `play` keeps the first start; resetting it would lose the time played so far.
    if (!playingSince_) playingSince_ = clockSeconds();
}

void VideoPlayer::pause() {
    // Must come before the reset, because `currentTime` needs the start to add the time played.
    position_ = currentTime();
    playingSince_.reset();
}

// With position 5, a start at 100 and the clock at 103, this gives 5 + 3 = 8.
double VideoPlayer::currentTime() const { return playingSince_ ? position_ + (clockSeconds() - *playingSince_) : position_; }

void VideoPlayer::seekToTime(double seconds) {
    // Negative times become 0; there is no upper limit, as the length is not known here.
    position_ = std::max(0.0, seconds);
    // Restarts the measuring, or the time played before the seek would be added to the new
    // position.
    if (playingSince_) playingSince_ = clockSeconds();
}

PictureRef VideoPlayer::currentFrame() const {
    const std::size_t slash = path_.find_last_of('/');
    const std::string file = slash == std::string::npos ? path_ : path_.substr(slash + 1);
    char time[32];
    // For "/a/clip.mp4" at 1.5 seconds the name becomes "clip.mp4 1.5s".
    std::snprintf(time, sizeof time, " %.1fs", currentTime());
    return std::make_shared<const Picture>(Picture::Description{
        file + time, presentationSize_, 1, RenderingMode::AlwaysOriginal, std::nullopt, nullptr});
}

std::shared_ptr<PlayerLayer> PlayerLayer::withPlayer(std::shared_ptr<VideoPlayer> player) {
    auto layer = std::make_shared<PlayerLayer>();
    layer->player = std::move(player);
    return layer;
}

std::string PlayerLayer::describe() const {
    // Indexed by the value of `VideoGravity`, so the order must match the enum.
    static constexpr const char* kGravity[] = {"resize", "aspect", "aspectFill"};
    std::string out = "player";
    if (player) {
        const std::string& path = player->path();
        const std::size_t slash = path.find_last_of('/');
        out += "=" + (slash == std::string::npos ? path : path.substr(slash + 1));
        if (player->rate() > 0) out += " playing";
        if (player->isMuted()) out += " muted";
    }
    out += std::string(" gravity=") + kGravity[static_cast<int>(videoGravity)];
    const std::string base = Layer::describe();
    return base.empty() ? out : out + " " + base;
}

}  // namespace qv::platform::ui
