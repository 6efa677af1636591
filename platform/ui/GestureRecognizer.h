#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/Clock.h"
#include "platform/ui/Geometry.h"
#include "platform/ui/View.h"

namespace qv::platform::ui {

// Turns the touches on a view (and its descendants) into a gesture, and calls its actions
// when the gesture begins, changes, ends or is cancelled. Touches come from the window's
// dispatch (the driver's synthetic events); time comes from the application's clock, so a
// long press is held on the virtual clock in tests. Main queue only; held by its view.
class GestureRecognizer : public std::enable_shared_from_this<GestureRecognizer> {
public:
    enum class State { Possible = 0, Began = 1, Changed = 2, Ended = 3, Cancelled = 4, Failed = 5 };
    using Action = std::function<void(GestureRecognizer&)>;

    explicit GestureRecognizer(Action action = {});
    virtual ~GestureRecognizer() = default;

    void addAction(Action action);
    State state() const { return state_; }
    bool isEnabled() const { return enabled_; }
    void setEnabled(bool enabled);
    // Whether the view stops seeing touches once the gesture is recognised.
    bool cancelsTouchesInView() const { return cancelsTouchesInView_; }
    void setCancelsTouchesInView(bool cancels) { cancelsTouchesInView_ = cancels; }
    std::shared_ptr<View> view() const { return view_.lock(); }
    void attach(const std::shared_ptr<View>& view) { view_ = view; }
    // Where the last touch is, in `view`'s coordinates (the window's when null).
    Point locationIn(const View* view) const;
    int numberOfTouches() const { return touching_ ? 1 : 0; }

    // The window's dispatch.
    void beginSequence();
    virtual void touchesBegan(const Touch& touch);
    virtual void touchesMoved(const Touch& touch);
    virtual void touchesEnded(const Touch& touch);
    virtual void touchesCancelled(const Touch& touch);
    // Another recogniser of the sequence won: this one fails unless it has recognised, or it is
    // held back waiting for a recogniser it requires to fail.
    virtual void failIfUndecided();
    // This one recognises only once `other` has failed: until then its recognition waits, and
    // it fails if `other` recognises (a single tap waiting for a double tap). Holds `other` weakly.
    void requireGestureRecognizerToFail(const std::shared_ptr<GestureRecognizer>& other);
    // Still deciding: in a touch sequence (or between the taps of a multiple tap) and neither
    // recognised nor failed.
    bool isUndecided() const { return undecided_; }
    bool hasRecognized() const { return state_ == State::Began || state_ == State::Changed || state_ == State::Ended; }

    std::string typeName() const;

protected:
    // Moves to `state` and, for a recognised state, runs the actions.
    void setState(State state);
    static platform::Clock& clock();
    // A continuous gesture's end: recognised ones take `recognized` (ended or cancelled), those
    // not yet begun fail.
    void finishContinuous(State recognized);
    // Where the last touch was, in the window's coordinates.
    Point lastLocation() const { return lastLocation_; }
    Point startLocation() const { return start_; }
    // How far the touch has moved since it began, in the window's coordinates.
    Point movement(const Touch& touch) const;

private:
    void remember(const Touch& touch);
    void requiredDidFail();
    void requiredDidRecognize();
    bool blockedByRequired() const;

    std::vector<Action> actions_;
    std::vector<std::weak_ptr<GestureRecognizer>> required_;
    std::vector<std::weak_ptr<GestureRecognizer>> dependents_;
    State pending_ = State::Possible;  // a recognition waiting for the required to fail
    bool undecided_ = false;
    State state_ = State::Possible;
    bool enabled_ = true;
    bool cancelsTouchesInView_ = true;
    bool touching_ = false;
    std::weak_ptr<View> view_;
    // The last touch's place, not its view: the recogniser belongs to a view of the same
    // hierarchy and must not hold it.
    Point lastLocation_;
    Point start_;
};

// One or more quick taps without moving more than 10 points.
class TapGestureRecognizer : public GestureRecognizer {
public:
    using GestureRecognizer::GestureRecognizer;
    int numberOfTapsRequired() const { return tapsRequired_; }
    void setNumberOfTapsRequired(int taps) { tapsRequired_ = taps; }

    void touchesBegan(const Touch& touch) override;
    void touchesMoved(const Touch& touch) override;
    void touchesEnded(const Touch& touch) override;
    // Between the taps of a multiple tap it waits for the next tap before it fails.
    void failIfUndecided() override;

private:
    int tapsRequired_ = 1;
    int taps_ = 0;
    platform::Clock::TimePoint lastTap_{};
    platform::TimerHandle nextTapTimer_;
};

// A touch held for at least the minimum duration without moving more than the allowed
// distance: begins when the duration has passed, changes as the touch moves, ends when it
// lifts.
class LongPressGestureRecognizer : public GestureRecognizer {
public:
    using GestureRecognizer::GestureRecognizer;
    double minimumPressDuration() const { return minimumPressDuration_; }
    void setMinimumPressDuration(double seconds) { minimumPressDuration_ = seconds; }
    double allowableMovement() const { return allowableMovement_; }
    void setAllowableMovement(double points) { allowableMovement_ = points; }

    void touchesBegan(const Touch& touch) override;
    void touchesMoved(const Touch& touch) override;
    void touchesEnded(const Touch& touch) override;
    void touchesCancelled(const Touch& touch) override;

private:
    double minimumPressDuration_ = 0.5;
    double allowableMovement_ = 10;
    platform::TimerHandle timer_;
};

// A drag: begins once the touch has moved 10 points, changes with every move, ends when it
// lifts. Translation and velocity are in the window's coordinates unless asked otherwise.
class PanGestureRecognizer : public GestureRecognizer {
public:
    using GestureRecognizer::GestureRecognizer;
    Point translation() const { return translation_; }
    // The translation measured in `view`'s coordinates (the window's when null).
    Point translationIn(const View* view) const;
    void setTranslation(Point translation);
    // Points per second of the last move.
    Point velocity() const { return velocity_; }

    void touchesBegan(const Touch& touch) override;
    void touchesMoved(const Touch& touch) override;
    void touchesEnded(const Touch& touch) override;
    void touchesCancelled(const Touch& touch) override;

private:
    Point translation_;
    Point offset_;  // what `setTranslation` moved the origin by
    Point velocity_;
    Point lastLocation_;
    platform::Clock::TimePoint lastTime_{};
};

// A quick stroke of at least 50 points mostly in one of the permitted directions.
class SwipeGestureRecognizer : public GestureRecognizer {
public:
    enum Direction : unsigned { Right = 1, Left = 2, Up = 4, Down = 8 };
    using GestureRecognizer::GestureRecognizer;
    unsigned direction() const { return direction_; }
    void setDirection(unsigned direction) { direction_ = direction; }

    void touchesMoved(const Touch& touch) override;
    void touchesEnded(const Touch& touch) override;

private:
    unsigned direction_ = Right;
};

}  // namespace qv::platform::ui
