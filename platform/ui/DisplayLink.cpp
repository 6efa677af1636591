/*
 * Drives a callback from a repeating clock timer. Adding, pausing, invalidating and changing the
 * rate of a running link all go through reschedule, which cancels the old timer and starts another
 * only while the link is valid, added and not paused. The timer calls frame, which stamps the time
 * before running the callback.
 */
#include "platform/ui/DisplayLink.h"

#include <algorithm>
#include <chrono>
#include <cmath>

#include "platform/ui/Application.h"

namespace qv::platform::ui {

std::shared_ptr<DisplayLink> DisplayLink::create(Callback callback) {
    return create(Application::shared().runtime().clock, std::move(callback));
}

std::shared_ptr<DisplayLink> DisplayLink::create(platform::Clock& clock, Callback callback) {
    return std::make_shared<DisplayLink>(Key{}, clock, std::move(callback));
}

double DisplayLink::frameInterval() const {
    if (preferredFramesPerSecond_ <= 0) return duration();
    // 120 a second gives 0.5, rounded to 1; 300 gives 0.2, rounded to 0, which the next line
    // raises to one refresh.
    const double refreshes = std::round(static_cast<double>(kMaximumFramesPerSecond) / preferredFramesPerSecond_);
    return std::max(1.0, refreshes) * duration();
}

double DisplayLink::now() const { return std::chrono::duration<double>(clock_.now().time_since_epoch()).count(); }

void DisplayLink::addToRunLoop() {
    if (!valid_ || added_) return;
    added_ = true;
    timestamp_ = now();
    reschedule();
}

void DisplayLink::setPaused(bool paused) {
    if (paused_ == paused) return;
    paused_ = paused;
    if (!paused) timestamp_ = now();
    reschedule();
}

void DisplayLink::invalidate() {
    valid_ = false;
    reschedule();
    callback_ = nullptr;  // lets go of what the callback holds, as the platform lets go of its target
}

void DisplayLink::setPreferredFramesPerSecond(int framesPerSecond) {
    if (preferredFramesPerSecond_ == framesPerSecond) return;
    preferredFramesPerSecond_ = framesPerSecond;
    if (timer_.isActive()) reschedule();
}

void DisplayLink::reschedule() {
    timer_.cancel();
    if (!valid_ || !added_ || paused_) return;
    // The timer holds the link weakly, so dropping the last outside reference destroys the link
    // instead of leaving the timer to keep it alive.
    std::weak_ptr<DisplayLink> weak = weak_from_this();
    timer_ = clock_.scheduleRepeating(platform::seconds(frameInterval()), [weak] {
        if (auto link = weak.lock()) link->frame();
    });
}

void DisplayLink::frame() {
    if (!valid_ || paused_ || !callback_) return;
    timestamp_ = now();
    auto keep = shared_from_this();
    auto callback = callback_;  // the callback may invalidate the link
    callback(*this);
}

}  // namespace qv::platform::ui
