#pragma once

#include <functional>
#include <memory>

#include "platform/Clock.h"

namespace qv::platform::ui {

// Calls its callback once a frame while it runs: at the screen's refresh rate (60 a second), or
// at the preferred rate, taken as a whole number of refreshes. Frames come from timers of the
// clock it was made with (the current application's unless given), so tests step them on
// virtual time. Paused or invalidated, it holds no timer at all: a screen with a paused
// animation never wakes the main loop. Added to the run loop it runs until paused, invalidated
// or dropped (dropping it stops it; callbacks capture their owner weakly). Main queue only.
class DisplayLink : public std::enable_shared_from_this<DisplayLink> {
    // Made only by the class's own factory: the constructor's key is private.
    struct Key {
        explicit Key() = default;
    };

public:
    static constexpr int kMaximumFramesPerSecond = 60;
    using Callback = std::function<void(DisplayLink&)>;

    static std::shared_ptr<DisplayLink> create(Callback callback);
    static std::shared_ptr<DisplayLink> create(platform::Clock& clock, Callback callback);
    DisplayLink(Key, platform::Clock& clock, Callback callback) : clock_(clock), callback_(std::move(callback)) {}
    ~DisplayLink() = default;
    DisplayLink(const DisplayLink&) = delete;
    DisplayLink& operator=(const DisplayLink&) = delete;

    // Starts the frames (unless paused). Adding it again changes nothing.
    void addToRunLoop();
    bool isPaused() const { return paused_; }
    void setPaused(bool paused);
    // Stops it for good; it cannot be added again.
    void invalidate();
    bool isValid() const { return valid_; }
    // 0, the default, is the screen's own rate; a rate is rounded to a whole number of refreshes.
    int preferredFramesPerSecond() const { return preferredFramesPerSecond_; }
    void setPreferredFramesPerSecond(int framesPerSecond);

    // Seconds of the clock (as `Application::currentMediaTime`): when the frame being handled was
    // shown, and when the next one will be. `duration` is one refresh of the screen.
    double timestamp() const { return timestamp_; }
    double targetTimestamp() const { return timestamp_ + frameInterval(); }
    double duration() const { return 1.0 / kMaximumFramesPerSecond; }

private:
    double frameInterval() const;
    double now() const;
    void reschedule();
    void frame();

    platform::Clock& clock_;
    Callback callback_;
    bool added_ = false;
    bool paused_ = false;
    bool valid_ = true;
    int preferredFramesPerSecond_ = 0;
    double timestamp_ = 0;
    platform::TimerHandle timer_;
};

}  // namespace qv::platform::ui
