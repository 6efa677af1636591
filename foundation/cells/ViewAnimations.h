#pragma once

#include "platform/ui/View.h"

// Layer animations of any view: a horizontal shake for a refused entry, and three activity
// animations drawn in shape layers added to the view's layer, in its tint colour, sized from
// its frame when they start and repeating until the layers go. Main queue only.
namespace qv::UIView {

// A 0.3-second shake along x (-10, 10, -5, 5, 0) under the key "shake".
void shake(ui::View& view);
// Five bars pulsing in height, each starting a tenth of a second after the one before.
void startPulseAnimation(ui::View& view);
// An arc spinning round while its stroke grows and shrinks.
void startSpinnerAnimation(ui::View& view);
// A stroke running round a rounded rectangle of the view's frame.
void startStrokeAnimation(ui::View& view, double cornerRadius, double lineWidth);

}  // namespace qv::UIView
