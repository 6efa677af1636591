#pragma once

#include <memory>

#include "platform/ui/View.h"

namespace qv::platform::ui {

// The translucent dark layer a dialog, card or sheet lays over the screen behind it. It is a view
// like any other, so a finger that lands on it stops there: what lies behind cannot be touched.
class DimmingView : public View {
public:
    static constexpr double kAlpha = 0.4;
    DimmingView();

    // Lays a dimming view under everything `holder` holds, pinned to its edges: a dialog's own
    // screen calls it on its root view, so the screen behind the dialog shows darkened.
    static std::shared_ptr<DimmingView> coverBehind(View& holder);
};

// The card of an alert or action sheet: a rounded panel with hairlines above its buttons (and
// between two side by side); the alert's texts and buttons lie on it as the alert view's own
// parts.
class AlertCardView : public View {};

}  // namespace qv::platform::ui
