/*
 * Turns touches into events for the registered handlers and keeps the state flags. A touch on an
 * enabled control highlights it, sends touch down and then asks `beginTracking`; moves are passed
 * on until `continueTracking` answers false. The highlight also records that a touch is in
 * progress: without it, a lift or cancel sends no event.
 */
#include "platform/ui/Control.h"

namespace qv::platform::ui {

void Control::addAction(unsigned events, Handler handler) {
    if (handler) actions_.push_back(Entry{events, std::move(handler)});
}

void Control::sendActions(unsigned event) {
    auto keep = shared_from_this();  // an action may take the control off the screen
    // Loops over a copy, so a handler may add or remove actions without invalidating the
    // iteration; such changes apply from the next send.
    for (const Entry& entry : std::vector(actions_)) {
        if (entry.events & event) entry.handler(*this);
    }
}

void Control::setEnabled(bool enabled) {
    enabled_ = enabled;
    stateDidChange();
}

void Control::setSelected(bool selected) {
    selected_ = selected;
    stateDidChange();
}

void Control::setHighlighted(bool highlighted) {
    highlighted_ = highlighted;
    stateDidChange();
}

unsigned Control::state() const {
    unsigned state = ControlStateNormal;
    if (highlighted_) state |= ControlStateHighlighted;
    if (!enabled_) state |= ControlStateDisabled;
    if (selected_) state |= ControlStateSelected;
    return state;
}

void Control::touchesBegan(const Touch& touch) {
    if (!enabled_) return;
    setHighlighted(true);
    sendActions(ControlEventTouchDown);
    tracking_ = beginTracking(touch);
}

void Control::touchesMoved(const Touch& touch) {
    if (tracking_) tracking_ = continueTracking(touch);
}

void Control::touchesEnded(const Touch& touch) {
    if (tracking_) {
        // Cleared first, so `isTracking` is already false inside `endTracking`.
        tracking_ = false;
        endTracking(&touch);
    }
    if (!enabled_ || !highlighted_) return;
    setHighlighted(false);
    // Empty bounds count as inside, so the lift still reaches `didTap`.
    const bool inside = bounds().isEmpty() || bounds().contains(touch.locationIn(this));
    if (!inside) {
        sendActions(ControlEventTouchUpOutside);
        return;
    }
    sendActions(ControlEventTouchUpInside);
    didTap();
}

void Control::touchesCancelled(const Touch&) {
    if (tracking_) {
        tracking_ = false;
        endTracking(nullptr);
    }
    if (!highlighted_) return;
    setHighlighted(false);
    sendActions(ControlEventTouchCancel);
}

void Control::describe(ViewDescription& out) const {
    View::describe(out);
    if (!enabled_) out.flag("disabled");
    if (selected_) out.flag("selected");
}

}  // namespace qv::platform::ui
