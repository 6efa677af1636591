/*
 * Turns catalogue entry names into colour objects through one lookup, loadNamed. The accessors
 * stamped out by the macro differ only in their name and entry, and each keeps its result in its
 * own static. The tooltip colour skips the lookup, and the gradient list repeats it on every call.
 */
#include "foundation/styles/UIColorPalette.h"

#include "foundation/styles/AppAssetCatalog.h"
#include "platform/ui/Bundle.h"

namespace qv::UIColor {

ui::ColorRef loadNamed(const char* name) {
    ensureFoundationResources();
    if (auto color = ui::Bundle::main().assets().colorNamed(name)) return color;
    // The accessors keep whatever comes back, so a fallback made here stays in use for the rest of
    // the run.
    return ui::Color::make(ui::RGBA{1, 0, 1, 1}, std::nullopt, name);
}

// Each colour is made once, on first use (function-local statics are initialised exactly once
// even when first read from two threads).
#define QV_PALETTE_COLOR(property, entry)                  \
    const ui::ColorRef& property() {                       \
        static const ui::ColorRef color = loadNamed(entry); \
        return color;                                      \
    }

// The entry string need not follow the accessor's name: qvrnChatTextColor reads "colorqvrnLabel".
// The compiler cannot check it, so a misspelt entry only shows up as magenta at run time.
QV_PALETTE_COLOR(qvrnBlack, "colorQvrnBlack")
QV_PALETTE_COLOR(qvrnStandardBlack, "colorQvrnStandardBlack")
QV_PALETTE_COLOR(qvrnBlue, "colorQvrnBlue")
QV_PALETTE_COLOR(qvrnDarkBlack, "colorQvrnDarkBlack")
QV_PALETTE_COLOR(qvrnDarkGray, "colorQvrnDarkGray")
QV_PALETTE_COLOR(qvrnGray, "colorQvrnGray")
QV_PALETTE_COLOR(qvrnBannerBackground, "colorQvrnBannerBackground")
QV_PALETTE_COLOR(qvrnGreen, "colorQvrnGreen")
QV_PALETTE_COLOR(qvrnLightBlue, "colorQvrnLightBlue")
QV_PALETTE_COLOR(qvrnLightGray, "colorQvrnLightGray")
QV_PALETTE_COLOR(qvrnOrange, "colorQvrnOrange")
QV_PALETTE_COLOR(qvrnRed, "colorQvrnRed")
QV_PALETTE_COLOR(qvrnWhite, "colorQvrnWhite")
QV_PALETTE_COLOR(qvrnBackground, "colorQvrnBackground")
QV_PALETTE_COLOR(qvrnDialogBackground, "colorQvrnDialogBackground")
QV_PALETTE_COLOR(qvrnSecondaryBackground, "colorQvrnSecondaryBackground")
QV_PALETTE_COLOR(qvrnSeparator, "colorQvrnSeparator")
QV_PALETTE_COLOR(qvrnYellow, "colorQvrnYellow")
QV_PALETTE_COLOR(ringCicleColor, "colorRingCircle")
QV_PALETTE_COLOR(qvrnIncomingMsgBackgroundColor, "colorQvrnIncomingMsgBackground")
QV_PALETTE_COLOR(qvrnChatTextBorderColor, "colorChatTextViewBorder")
QV_PALETTE_COLOR(qvrnChatTextBackgroundColor, "colorChatTextBackground")
QV_PALETTE_COLOR(qvrnChatTextColor, "colorqvrnLabel")

#undef QV_PALETTE_COLOR

const ui::ColorRef& qvrnToolTipBackgroundColor() {
    // Blue is 179 of 255, about 0.702; the decimal points matter, since integer division would
    // give 0.
    static const ui::ColorRef color = ui::Color::make(1.0, 1.0, 179.0 / 255.0, 1.0);
    return color;
}

std::vector<ui::ColorRef> gradientColors() {
    std::vector<ui::ColorRef> colors;
    for (const char* name : {"colorQbGradient1", "colorQbGradient2"}) {
        // Only the light value is carried over, so the gradient does not change in dark mode.
        const ui::ColorRef named = loadNamed(name);
        colors.push_back(ui::Color::make(named->light(), std::nullopt, name));
    }
    return colors;
}

}  // namespace qv::UIColor
