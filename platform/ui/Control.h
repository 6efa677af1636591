#pragma once

#include <functional>
#include <vector>

#include "platform/ui/View.h"

namespace qv::platform::ui {

enum ControlEvent : unsigned {
    ControlEventTouchDown = 1u << 0,
    ControlEventTouchUpInside = 1u << 6,
    ControlEventTouchUpOutside = 1u << 7,
    ControlEventTouchCancel = 1u << 8,
    ControlEventValueChanged = 1u << 12,
    ControlEventPrimaryActionTriggered = 1u << 13,
    ControlEventEditingDidBegin = 1u << 16,
    ControlEventEditingChanged = 1u << 17,
    ControlEventEditingDidEnd = 1u << 18,
    ControlEventEditingDidEndOnExit = 1u << 19,
};

enum ControlState : unsigned { ControlStateNormal = 0, ControlStateHighlighted = 1, ControlStateDisabled = 2, ControlStateSelected = 4 };

// A view that turns touches into events (touch down, touch up inside, value changed...) and
// sends them to its actions, which stand in for the platform's target-action pairs.
class Control : public View {
public:
    using Handler = std::function<void(Control&)>;

    // Runs `handler` for each of `events` (a set of `ControlEvent`s).
    void addAction(unsigned events, Handler handler);
    void removeAllActions() { actions_.clear(); }
    void sendActions(unsigned event);

    bool isEnabled() const { return enabled_; }
    void setEnabled(bool enabled);
    bool isSelected() const { return selected_; }
    void setSelected(bool selected);
    bool isHighlighted() const { return highlighted_; }
    void setHighlighted(bool highlighted);
    // The `ControlState` flags in force.
    unsigned state() const;

    void touchesBegan(const Touch& touch) override;
    void touchesEnded(const Touch& touch) override;
    void touchesCancelled(const Touch& touch) override;
    void touchesMoved(const Touch& touch) override;

    // Tracking of one finger from touch down to lift: `beginTracking` answers whether to go on
    // following it, `continueTracking` is told of each move (and answers the same), and
    // `endTracking` of the lift (none when the touch was cancelled).
    virtual bool beginTracking(const Touch&) { return true; }
    virtual bool continueTracking(const Touch&) { return true; }
    virtual void endTracking(const Touch*) {}
    bool isTracking() const { return tracking_; }

    void describe(ViewDescription& out) const override;

protected:
    virtual void stateDidChange() {}
    // A completed tap inside the control, after touch-up-inside was sent.
    virtual void didTap() {}

private:
    struct Entry {
        unsigned events;
        Handler handler;
    };
    std::vector<Entry> actions_;
    bool enabled_ = true;
    bool selected_ = false;
    bool highlighted_ = false;
    bool tracking_ = false;
};

}  // namespace qv::platform::ui
