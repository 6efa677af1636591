#include "foundation/styles/AppAssetCatalog.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <mutex>
#include <string_view>

#include "foundation/BitmapCanvas.h"
#include "foundation/cells/FoundationNibs.h"
#include "platform/Bytes.h"
#include "platform/Image.h"

namespace qv {

namespace {

ui::RGBA hex(unsigned rgb, double alpha = 1) {
    return {((rgb >> 16) & 0xFF) / 255.0, ((rgb >> 8) & 0xFF) / 255.0, (rgb & 0xFF) / 255.0, alpha};
}

struct ColorEntry {
    const char* name;
    unsigned light;
    unsigned dark;
};

// The palette's values, light and dark.
constexpr ColorEntry kColors[] = {
    {"colorQvrnBlack", 0x1C1C1E, 0xF2F2F7},
    {"colorQvrnStandardBlack", 0x000000, 0xFFFFFF},
    {"colorQvrnBlue", 0x1F7AE0, 0x3D8FEF},
    {"colorQvrnDarkBlack", 0x101012, 0xE5E5EA},
    {"colorQvrnDarkGray", 0x545458, 0xAEAEB2},
    {"colorQvrnGray", 0x8E8E93, 0x8E8E93},
    {"colorQvrnBannerBackground", 0xF2F2F7, 0x1C1C1E},
    {"colorQvrnGreen", 0x2FB35A, 0x32C766},
    {"colorQvrnLightBlue", 0x9CC8F5, 0x4F6F91},
    {"colorQvrnLightGray", 0xC7C7CC, 0x48484A},
    {"colorQvrnOrange", 0xF5901E, 0xFF9F0A},
    {"colorQvrnRed", 0xE5383B, 0xFF453A},
    {"colorQvrnWhite", 0xFFFFFF, 0xFFFFFF},
    {"colorQvrnBackground", 0xFFFFFF, 0x000000},
    {"colorQvrnDialogBackground", 0xFFFFFF, 0x2C2C2E},
    {"colorQvrnSecondaryBackground", 0xF2F2F7, 0x1C1C1E},
    {"colorQvrnSeparator", 0xD1D1D6, 0x38383A},
    {"colorQvrnYellow", 0xFFD60A, 0xFFD426},
    {"colorRingCircle", 0x1F7AE0, 0x3D8FEF},
    {"colorQvrnIncomingMsgBackground", 0xE9E9EB, 0x3A3A3C},
    {"colorChatTextViewBorder", 0xC7C7CC, 0x48484A},
    {"colorChatTextBackground", 0xFFFFFF, 0x1C1C1E},
    {"colorqvrnLabel", 0x000000, 0xFFFFFF},
    {"colorQbGradient1", 0x1F7AE0, 0x1F7AE0},
    {"colorQbGradient2", 0x2FB35A, 0x2FB35A},
};

struct PictureEntry {
    const char* name;
    double width;
    double height;
    bool isTemplate;
};

// The image sets; the ones screens tint are templates.
constexpr PictureEntry kPictures[] = {
    {"ic_trash_30x30", 30, 30, true},
    {"ic_trash_circle", 30, 30, false},
    {"ic_db_error", 64, 64, true},
    {"incoming_call", 16, 16, true},
    {"ic_rightchevron", 20, 20, true},
    {"ic_call_accept", 44, 44, false},
    {"ic_call_end", 44, 44, false},
    {"outgoing_call", 16, 16, true},
    {"ic_exclamation_40x40", 40, 40, true},
    {"qvrnCallIndicatorSmall", 14, 14, false},
    {"groupChatIndicatorNew", 14, 14, false},
    {"ic_groupchat2", 40, 40, false},
    {"credits_settings", 29, 29, false},
    {"noads_settings", 29, 29, false},
    {"qvrnplus_settings", 29, 29, false},
    {"interunlim_settings", 29, 29, false},
    {"callForwarding_settings", 29, 29, false},
    {"sound_settings", 29, 29, false},
    {"voicemail_icon", 29, 29, false},
    {"blockList_settings", 29, 29, false},
    {"restoreSubs_settings", 29, 29, false},
    {"passcode_settings", 29, 29, false},
    {"aboutVormelian_settings", 29, 29, false},
    {"texting_settings", 29, 29, false},
    {"history_settings", 29, 29, false},
    {"closeaccount_settings", 29, 29, false},
    {"invitefriends_settings", 29, 29, false},
    {"getnewphone_settings", 29, 29, false},
    {"callkiticon", 40, 40, true},
    {"ic_faceid_40x40", 40, 40, true},
    {"ic_touchid_40x40", 40, 40, true},
    {"ic_locked_30x30", 30, 30, true},
    {"ic_unlocked_30x30", 30, 30, true},
    {"ic_lock_filled_30x30", 30, 30, true},
    {"ic_magnify_64x64", 64, 64, true},
    {"ic_voicemailmodal", 64, 64, false},
    {"ic_nowifi", 64, 64, true},
    {"ic_sadface", 64, 64, true},
    {"ic_call_forwarding_to_phone_30x30", 30, 30, true},
    {"ic_call_forwarding_to_voicemail_30x30", 30, 30, true},
    {"ic_info_rect_bubble", 24, 24, false},
    {"ic_tenorlogo", 60, 14, false},
    {"ic_stickerloading_placeholder", 64, 64, false},
    // Button backgrounds of the outlined and filled button styles.
    {"ic_rounded_box_r6", 14, 14, true},
    {"ic_roundedflat_box_r6", 14, 14, true},
    // The my-number row's icon.
    {"phone_in_circle", 24, 24, true},
    // Speech-bubble masks: 26 + 1 + 26 points across and 17 + 1 + 17 down, so that only the
    // middle point stretches.
    {"bubble_grey", 53, 35, false},
    {"bubble_blue", 53, 35, false},
    // The ring behind small badges on pictures.
    {"ic_circle_48x48", 48, 48, true},
    // The round gradient behind contacts' initials.
    {"ic_gradient_64x64", 64, 64, false},
    // The onboarding pager's close button.
    {"ic_onboarding_close_button", 30, 30, false},
    // The soft light ovals over the onboarding pager's gradient, as wide as a phone's list and
    // about as tall as the pager, which fills it by aspect.
    {"onboarding_background_ovals", 375, 200, false},
};

// The pictures the app draws itself rather than ships: made at twice their size in points.
constexpr double kDrawnScale = 2;

// The round skittle behind contacts' initials: the app's gradient from its first colour at the
// top left to its second at the bottom right, on a disc that fills the square (clear outside it,
// its edge smoothed over a pixel), so that a contact's small picture is round wherever it shows.
std::shared_ptr<const platform::Image> gradientBitmap() {
    const ui::RGBA from = hex(0x1F7AE0);
    const ui::RGBA to = hex(0x2FB35A);
    const auto side = static_cast<uint32_t>(64 * kDrawnScale);
    const double radius = side / 2.0;
    Bytes pixels;
    pixels.reserve(static_cast<std::size_t>(side) * side * 4);
    for (uint32_t y = 0; y < side; ++y) {
        for (uint32_t x = 0; x < side; ++x) {
            const double t = (x + y + 1.0) / (2.0 * side);
            auto mix = [t](double a, double b) { return static_cast<uint8_t>(std::lround((a + (b - a) * t) * 255)); };
            const double distance = std::hypot(x + 0.5 - radius, y + 0.5 - radius);
            const double cover = std::clamp(radius - distance + 0.5, 0.0, 1.0);
            pixels.insert(pixels.end(), {mix(from.red, to.red), mix(from.green, to.green), mix(from.blue, to.blue),
                                         static_cast<uint8_t>(std::lround(cover * 255))});
        }
    }
    return std::make_shared<const platform::Image>(*platform::Image::make(side, side, std::move(pixels), kDrawnScale));
}

// A disc with an exclamation mark cut out of it; a template, so only its alpha matters.
std::shared_ptr<const platform::Image> exclamationBitmap() {
    const auto side = static_cast<uint32_t>(40 * kDrawnScale);
    auto canvas = BitmapCanvas::make(side, side, false);
    canvas->setTransform(CGAffineTransform::scale(kDrawnScale, kDrawnScale));
    // User space is y up: the bar runs from 8 to 25 points below the top, the dot 28 to 32.
    canvas->fillRoundedRect({0, 0, 40, 40}, 20, {0, 0, 0, 1});
    canvas->clearRoundedRect({18, 15, 4, 17}, 2);
    canvas->clearRoundedRect({18, 8, 4, 4}, 2);
    return std::make_shared<const platform::Image>(canvas->image(kDrawnScale));
}

// A full disc; a template, so only its alpha matters.
std::shared_ptr<const platform::Image> circleBitmap() {
    const auto side = static_cast<uint32_t>(48 * kDrawnScale);
    auto canvas = BitmapCanvas::make(side, side, false);
    canvas->setTransform(CGAffineTransform::scale(kDrawnScale, kDrawnScale));
    canvas->fillRoundedRect({0, 0, 48, 48}, 24, {0, 0, 0, 1});
    return std::make_shared<const platform::Image>(canvas->image(kDrawnScale));
}

// The buttons' rounded box (corner radius 6), outlined or filled; a template in the button's tint,
// sliced so that its corners keep their size however the button stretches it.
std::shared_ptr<const platform::Image> roundedBoxBitmap(bool filled) {
    const auto side = static_cast<uint32_t>(14 * kDrawnScale);
    auto canvas = BitmapCanvas::make(side, side, false);
    canvas->setTransform(CGAffineTransform::scale(kDrawnScale, kDrawnScale));
    if (filled) {
        canvas->fillRoundedRect({0, 0, 14, 14}, 6, {0, 0, 0, 1});
    } else {
        canvas->strokeRoundedRect({0, 0, 14, 14}, 6, 1, {0, 0, 0, 1});
    }
    return std::make_shared<const platform::Image>(canvas->image(kDrawnScale));
}

}  // namespace

void installAppAssets(ui::AssetCatalog& catalog) {
    for (const ColorEntry& c : kColors) catalog.addColor(c.name, hex(c.light), hex(c.dark));
    for (const PictureEntry& p : kPictures) {
        ui::AssetCatalog::PictureEntry entry;
        entry.size = {p.width, p.height};
        entry.renderingMode = p.isTemplate ? ui::RenderingMode::AlwaysTemplate : ui::RenderingMode::Automatic;
        const std::string_view name = p.name;
        if (name == "ic_gradient_64x64") entry.bitmap = gradientBitmap();
        if (name == "ic_exclamation_40x40") entry.bitmap = exclamationBitmap();
        if (name == "ic_circle_48x48") entry.bitmap = circleBitmap();
        if (name == "ic_rounded_box_r6" || name == "ic_roundedflat_box_r6") {
            entry.bitmap = roundedBoxBitmap(name == "ic_roundedflat_box_r6");
            entry.capInsets = ui::EdgeInsets{6.5, 6.5, 6.5, 6.5};
        }
        catalog.addPicture(p.name, entry);
    }
}

void ensureFoundationResources() {
    static std::once_flag once;
    std::call_once(once, [] {
        ui::Bundle& bundle = ui::Bundle::main();
        installAppAssets(bundle.assets());
        installFoundationNibs(bundle);
    });
}

}  // namespace qv
