#include "foundation/styles/UIImageIcons.h"

#include "foundation/styles/AppAssetCatalog.h"
#include "platform/ui/Bundle.h"

namespace qv::UIImage {

ui::PictureRef loadNamed(const std::string& name) {
    // Runs ahead of the catalogue read on each direct call too, so callers need no set-up step of
    // their own.
    ensureFoundationResources();
    // The result is passed on unchecked, so a caller must allow for an empty reference before
    // using the picture.
    return ui::Bundle::main().assets().pictureNamed(name);
}

// The returned reference points at the static, so it stays valid after the call. If loading
// throws, the static stays uninitialised and the next call tries again.
#define QV_ICON(property, entry)                            \
    const ui::PictureRef& property() {                      \
        static const ui::PictureRef image = loadNamed(entry); \
        return image;                                       \
    }

// Sizes such as 30x30 are simply part of the entry name; nothing here parses them or scales the
// picture. Renaming an image set means changing its string here.
QV_ICON(trashIcon, "ic_trash_30x30")
QV_ICON(trashCircleIcon, "ic_trash_circle")
QV_ICON(dbErrorIcon, "ic_db_error")
QV_ICON(icIncomingCall, "incoming_call")
QV_ICON(icOutgoingCall, "outgoing_call")
QV_ICON(icExlclamation, "ic_exclamation_40x40")
QV_ICON(icQvrnSmallIndicator, "qvrnCallIndicatorSmall")
QV_ICON(icQvrnGroupIndicator, "groupChatIndicatorNew")
QV_ICON(icGroupChat, "ic_groupchat2")
QV_ICON(icSettingsCredits, "credits_settings")
QV_ICON(icSettingsNoAds, "noads_settings")
QV_ICON(icSettingsQvrnPlus, "qvrnplus_settings")
QV_ICON(icSettingsIntlUnlim, "interunlim_settings")
QV_ICON(icSettingsCallForward, "callForwarding_settings")
QV_ICON(icSettingsSound, "sound_settings")
QV_ICON(icSettingsVoicemail, "voicemail_icon")
QV_ICON(icSettingsBlockList, "blockList_settings")
QV_ICON(icSettingsRestoreSubs, "restoreSubs_settings")
QV_ICON(icSettingsPasscode, "passcode_settings")
QV_ICON(icSettingsAbout, "aboutVormelian_settings")
QV_ICON(icSettingsTexting, "texting_settings")
QV_ICON(icSettingsHistory, "history_settings")
QV_ICON(icSettingsCloseAccount, "closeaccount_settings")
QV_ICON(icSettingsInviteFriends, "invitefriends_settings")
QV_ICON(icSettingsGetNewPhone, "getnewphone_settings")
QV_ICON(callKitIcon, "callkiticon")
QV_ICON(icFaceId, "ic_faceid_40x40")
QV_ICON(icTouchId, "ic_touchid_40x40")
QV_ICON(icLocked, "ic_locked_30x30")
QV_ICON(icUnlocked, "ic_unlocked_30x30")
QV_ICON(icLockFilled, "ic_lock_filled_30x30")
QV_ICON(icMagnify, "ic_magnify_64x64")
QV_ICON(icVoicemailModal, "ic_voicemailmodal")
QV_ICON(icNoWifi, "ic_nowifi")
QV_ICON(icSadFace, "ic_sadface")
QV_ICON(icCallForwardingToPhone, "ic_call_forwarding_to_phone_30x30")
QV_ICON(icCallForwardingToVoicemail, "ic_call_forwarding_to_voicemail_30x30")
QV_ICON(icInfoRectBubble, "ic_info_rect_bubble")
QV_ICON(icTenorLogo, "ic_tenorlogo")
QV_ICON(icStickerLoadingPlaceholder, "ic_stickerloading_placeholder")

#undef QV_ICON

}  // namespace qv::UIImage
