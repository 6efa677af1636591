#include "foundation/styles/AppAssetCatalog.h"

#include <mutex>

#include "foundation/cells/FoundationNibs.h"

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
};

}  // namespace

void installAppAssets(ui::AssetCatalog& catalog) {
    for (const ColorEntry& c : kColors) catalog.addColor(c.name, hex(c.light), hex(c.dark));
    for (const PictureEntry& p : kPictures) {
        ui::AssetCatalog::PictureEntry entry;
        entry.size = {p.width, p.height};
        entry.renderingMode = p.isTemplate ? ui::RenderingMode::AlwaysTemplate : ui::RenderingMode::Automatic;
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
