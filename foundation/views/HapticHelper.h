#pragma once

namespace qv {

// Short impact vibrations for taps (number keys, sending a message, swipe actions, a completed
// code): each plays a new impact of its strength through the application. Main queue only.
namespace HapticHelper {
// Medium impact.
void tap();
void lightTap();
void heavyTap();
}  // namespace HapticHelper

}  // namespace qv
