/*
 * Turns touches into recognised gestures: taps, long presses, pans and swipes. Each subclass
 * follows the touch through the touches methods and reports its verdict through setState, which
 * updates the state, informs dependent recognisers and the window, then runs the actions. A
 * recogniser that requires others to fail has its recognition parked in pending_ until they are
 * decided. beginSequence must come before the touches of a new sequence, because the subclasses
 * recognise only from Possible.
 */
#include "platform/ui/GestureRecognizer.h"

#include <cmath>

#include "platform/ui/Application.h"
#include "platform/ui/Window.h"

namespace qv::platform::ui {

namespace {

double distance(Point p) { return std::hypot(p.x, p.y); }

}  // namespace

GestureRecognizer::GestureRecognizer(Action action) {
    if (action) actions_.push_back(std::move(action));
}

// An empty action is dropped here and in the constructor, so setState can call the entries
// unchecked.
void GestureRecognizer::addAction(Action action) {
    if (action) actions_.push_back(std::move(action));
}

void GestureRecognizer::setEnabled(bool enabled) {
    enabled_ = enabled;
    // A gesture already under way ends as Cancelled, and its actions run once more to hear of it.
    if (!enabled && (state_ == State::Began || state_ == State::Changed)) setState(State::Cancelled);
}

Point GestureRecognizer::locationIn(const View* view) const {
    return view ? view->convertPointFrom(lastLocation_, nullptr) : lastLocation_;
}

void GestureRecognizer::beginSequence() {
    // A recognition held back for a required recogniser stays held across touches.
    if (pending_ == State::Possible) state_ = State::Possible;
    undecided_ = true;
}

// Links both ways with weak pointers: this one asks required_ whether it must wait, and the other
// tells dependents_ how it went. It needs a shared_ptr to own this recogniser already, so it
// cannot work from a constructor.
void GestureRecognizer::requireGestureRecognizerToFail(const std::shared_ptr<GestureRecognizer>& other) {
    if (!other || other.get() == this) return;
    required_.push_back(other);
    other->dependents_.push_back(weak_from_this());
}

bool GestureRecognizer::blockedByRequired() const {
    for (const auto& weak : required_) {
        if (auto r = weak.lock(); r && r->undecided_) return true;
    }
    return false;
}

// Runs for each required recogniser that fails, but lets the parked state through only once none
// of them is undecided. pending_ is cleared first, so that the recogniser counts as having nothing
// held back when setState runs the actions.
void GestureRecognizer::requiredDidFail() {
    if (pending_ == State::Possible || blockedByRequired()) return;
    const State recognized = pending_;
    pending_ = State::Possible;
    setState(recognized);
}

void GestureRecognizer::requiredDidRecognize() {
    // With nothing parked and its own verdict already given, there is nothing left to withdraw.
    if (pending_ == State::Possible && !undecided_) return;
    pending_ = State::Possible;
    setState(State::Failed);
}

void GestureRecognizer::remember(const Touch& touch) {
    lastLocation_ = touch.locationIn(nullptr);
}

void GestureRecognizer::touchesBegan(const Touch& touch) {
    touching_ = true;
    remember(touch);
    start_ = lastLocation_;
}

void GestureRecognizer::touchesMoved(const Touch& touch) { remember(touch); }

void GestureRecognizer::touchesEnded(const Touch& touch) {
    touching_ = false;
    remember(touch);
}

void GestureRecognizer::touchesCancelled(const Touch& touch) {
    touching_ = false;
    remember(touch);
}

void GestureRecognizer::failIfUndecided() {
    if (state_ == State::Possible && pending_ == State::Possible) setState(State::Failed);
}

std::string GestureRecognizer::typeName() const { return demangledTypeName(typeid(*this)); }

void GestureRecognizer::setState(State state) {
    auto keep = shared_from_this();  // an action may remove the recogniser from its view
    // Only the first step out of Possible can be held back. undecided_ stays true meanwhile, so
    // recognisers waiting on this one keep waiting too.
    if ((state == State::Began || state == State::Ended) && state_ == State::Possible && blockedByRequired()) {
        pending_ = state;
        return;
    }
    state_ = state;
    if (state == State::Possible) return;
    // Cleared before the dependents are told, since their blockedByRequired reads it; otherwise
    // requiredDidFail would find them still blocked.
    undecided_ = false;
    // Those waiting on this one learn how it went.
    for (const auto& weak : std::vector(dependents_)) {
        auto dependent = weak.lock();
        if (!dependent) continue;
        if (state == State::Failed) {
            dependent->requiredDidFail();
        } else if (state == State::Began || state == State::Ended) {
            dependent->requiredDidRecognize();
        }
    }
    if (state == State::Failed) return;
    if (state == State::Began || state == State::Ended) {
        if (auto v = view()) {
            if (auto w = v->window()) w->gestureDidRecognize(*this);
        }
    }
    // Iterates over a copy, so an action may add further actions without invalidating the loop.
    // Began, Changed, Ended and Cancelled all arrive here; Failed does not.
    for (const auto& action : std::vector(actions_)) action(*this);
}

platform::Clock& GestureRecognizer::clock() { return Application::shared().runtime().clock; }

// Closes a gesture at lift or cancellation: one that had begun takes the given state, one still
// Possible fails, and a finished one is left alone.
void GestureRecognizer::finishContinuous(State recognized) {
    if (state_ == State::Began || state_ == State::Changed) {
        setState(recognized);
    } else if (state_ == State::Possible) {
        setState(State::Failed);
    }
}

Point GestureRecognizer::movement(const Touch& touch) const {
    const Point now = touch.locationIn(nullptr);
    return {now.x - start_.x, now.y - start_.y};
}

// A multiple tap that is partly done gets more time instead of failing at once. With two taps
// required and one made, a single tap waiting on this one stays parked until the timer fails this
// recogniser, and only then fires.
void TapGestureRecognizer::failIfUndecided() {
    if (state() != State::Possible || taps_ == 0 || taps_ >= tapsRequired_) {
        GestureRecognizer::failIfUndecided();
        return;
    }
    // The finger lifted between taps: the next tap has 0.35 s to come.
    std::weak_ptr<GestureRecognizer> weak = weak_from_this();
    nextTapTimer_ = clock().schedule(platform::seconds(0.35), [this, weak] {
        // Locking weak proves the recogniser still exists before the captured this is used.
        if (auto self = weak.lock(); self && state() == State::Possible) {
            taps_ = 0;
            GestureRecognizer::failIfUndecided();
        }
    });
}

void TapGestureRecognizer::touchesBegan(const Touch& touch) {
    // The next tap has come, so the waiting period must not fail the recogniser while the finger
    // is down.
    nextTapTimer_.cancel();
    GestureRecognizer::touchesBegan(touch);
    // Taps of a multiple tap follow each other within 0.35 s.
    if (taps_ > 0 && clock().now() - lastTap_ > platform::seconds(0.35)) taps_ = 0;
}

void TapGestureRecognizer::touchesMoved(const Touch& touch) {
    GestureRecognizer::touchesMoved(touch);
    if (state() == State::Possible && distance(movement(touch)) > 10) {
        taps_ = 0;
        setState(State::Failed);
    }
}

void TapGestureRecognizer::touchesEnded(const Touch& touch) {
    GestureRecognizer::touchesEnded(touch);
    if (state() != State::Possible) return;
    lastTap_ = clock().now();
    // While taps are missing the state stays Possible, and taps_ carries the count over to the
    // next touch.
    if (++taps_ < tapsRequired_) return;
    taps_ = 0;
    setState(State::Ended);
}

void LongPressGestureRecognizer::touchesBegan(const Touch& touch) {
    GestureRecognizer::touchesBegan(touch);
    std::weak_ptr<GestureRecognizer> weak = weak_from_this();
    timer_ = clock().schedule(platform::seconds(minimumPressDuration_), [this, weak] {
        if (auto self = weak.lock(); self && state() == State::Possible) setState(State::Began);
    });
}

void LongPressGestureRecognizer::touchesMoved(const Touch& touch) {
    GestureRecognizer::touchesMoved(touch);
    // The movement limit applies only until the press is recognised; afterwards any move is
    // reported as Changed.
    if (state() == State::Possible && distance(movement(touch)) > allowableMovement_) {
        timer_.cancel();
        setState(State::Failed);
    } else if (state() == State::Began || state() == State::Changed) {
        setState(State::Changed);
    }
}

void LongPressGestureRecognizer::touchesEnded(const Touch& touch) {
    GestureRecognizer::touchesEnded(touch);
    timer_.cancel();
    finishContinuous(State::Ended);
}

void LongPressGestureRecognizer::touchesCancelled(const Touch& touch) {
    GestureRecognizer::touchesCancelled(touch);
    timer_.cancel();
    finishContinuous(State::Cancelled);
}

Point PanGestureRecognizer::translationIn(const View* view) const {
    if (!view) return translation_;
    // Converting the origin as well and subtracting it removes the view's position, leaving only
    // the effect the conversion has on a displacement.
    const Point origin = view->convertPointFrom({0, 0}, nullptr);
    const Point moved = view->convertPointFrom(translation_, nullptr);
    return {moved.x - origin.x, moved.y - origin.y};
}

void PanGestureRecognizer::setTranslation(Point translation) {
    // Keeps offset_ + translation_ equal to the total movement. After 30 points of travel, setting
    // zero makes the offset 30, so when the finger reaches 35 the translation reads 5.
    offset_ = {offset_.x + translation_.x - translation.x, offset_.y + translation_.y - translation.y};
    translation_ = translation;
}

void PanGestureRecognizer::touchesBegan(const Touch& touch) {
    GestureRecognizer::touchesBegan(touch);
    translation_ = offset_ = velocity_ = {};
    lastLocation_ = touch.locationIn(nullptr);
    lastTime_ = clock().now();
}

void PanGestureRecognizer::touchesMoved(const Touch& touch) {
    GestureRecognizer::touchesMoved(touch);
    const Point now = touch.locationIn(nullptr);
    const double elapsed = std::chrono::duration<double>(clock().now() - lastTime_).count();
    // Two moves at the same clock time keep the previous velocity and avoid a division by zero.
    if (elapsed > 0) velocity_ = {(now.x - lastLocation_.x) / elapsed, (now.y - lastLocation_.y) / elapsed};
    lastLocation_ = now;
    lastTime_ = clock().now();
    const Point moved = movement(touch);
    translation_ = {moved.x - offset_.x, moved.y - offset_.y};
    // Tests the whole movement since the touch began, so setTranslation does not affect when the
    // pan starts.
    if (state() == State::Possible && distance(moved) > 10) {
        setState(State::Began);
    } else if (state() == State::Began || state() == State::Changed) {
        setState(State::Changed);
    }
}

void PanGestureRecognizer::touchesEnded(const Touch& touch) {
    GestureRecognizer::touchesEnded(touch);
    finishContinuous(State::Ended);
}

void PanGestureRecognizer::touchesCancelled(const Touch& touch) {
    GestureRecognizer::touchesCancelled(touch);
    finishContinuous(State::Cancelled);
}

void SwipeGestureRecognizer::touchesMoved(const Touch& touch) { GestureRecognizer::touchesMoved(touch); }

// Judged only at the lift, from the straight line between start and end. Moving by (30, -80) is
// vertical with along = -80, hence Up, and passes the 50 point minimum; equal distances count as
// horizontal.
void SwipeGestureRecognizer::touchesEnded(const Touch& touch) {
    GestureRecognizer::touchesEnded(touch);
    if (state() != State::Possible) return;
    const Point moved = movement(touch);
    const bool horizontal = std::fabs(moved.x) >= std::fabs(moved.y);
    const double along = horizontal ? moved.x : moved.y;
    unsigned direction = 0;
    if (horizontal) direction = along > 0 ? Right : Left;
    else direction = along > 0 ? Down : Up;
    // direction_ is a bit mask, so one recogniser can accept several directions.
    if (std::fabs(along) >= 50 && (direction_ & direction) != 0) {
        setState(State::Ended);
    } else {
        setState(State::Failed);
    }
}

}  // namespace qv::platform::ui
