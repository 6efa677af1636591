#pragma once

#include <vector>

#include "platform/ui/Color.h"

// The app's colours, each one named entry of the asset catalogue, loaded on first use and the
// same object ever after (the text styles hold these very objects). Dark-mode variants resolve
// by themselves. Readable from any thread; the first read loads under a one-time guard.
namespace qv::UIColor {

const ui::ColorRef& qvrnBlack();
const ui::ColorRef& qvrnStandardBlack();
const ui::ColorRef& qvrnBlue();
const ui::ColorRef& qvrnDarkBlack();
const ui::ColorRef& qvrnDarkGray();
const ui::ColorRef& qvrnGray();
const ui::ColorRef& qvrnBannerBackground();
const ui::ColorRef& qvrnGreen();
const ui::ColorRef& qvrnLightBlue();
const ui::ColorRef& qvrnLightGray();
const ui::ColorRef& qvrnOrange();
const ui::ColorRef& qvrnRed();
const ui::ColorRef& qvrnWhite();
const ui::ColorRef& qvrnBackground();
const ui::ColorRef& qvrnDialogBackground();
const ui::ColorRef& qvrnSecondaryBackground();
const ui::ColorRef& qvrnSeparator();
const ui::ColorRef& qvrnYellow();
// The ring animation of the in-call screen ("colorRingCircle").
const ui::ColorRef& ringCicleColor();
const ui::ColorRef& qvrnIncomingMsgBackgroundColor();
const ui::ColorRef& qvrnChatTextBorderColor();
const ui::ColorRef& qvrnChatTextBackgroundColor();
const ui::ColorRef& qvrnChatTextColor();
// Not in the catalogue: a fixed pale yellow.
const ui::ColorRef& qvrnToolTipBackgroundColor();

// The onboarding gradient, "colorQbGradient1" then "colorQbGradient2", resolved to plain
// colours; a new list on every call.
std::vector<ui::ColorRef> gradientColors();

// The catalogue entry of that name. An entry the app does not ship reads as opaque magenta
// under the entry's name, so the gap shows on screen and in snapshots.
ui::ColorRef loadNamed(const char* name);

}  // namespace qv::UIColor
