/*
 * Each function forwards a fixed impact name to the shared application object, so the strengths
 * differ only in that string.
 */
#include "foundation/views/HapticHelper.h"

#include "platform/ui/Application.h"

namespace qv {

void HapticHelper::tap() { ui::Application::shared().playHaptic("impact.medium"); }

void HapticHelper::lightTap() { ui::Application::shared().playHaptic("impact.light"); }

void HapticHelper::heavyTap() { ui::Application::shared().playHaptic("impact.heavy"); }

}  // namespace qv
