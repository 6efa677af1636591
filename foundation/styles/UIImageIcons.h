#pragma once

#include <string>

#include "platform/ui/Picture.h"

// The icons screens show, each one image set of the asset catalogue, loaded on first use and
// kept; an image set the app does not ship gives none for the rest of the run. Readable from
// any thread; the first read loads under a one-time guard.
namespace qv::UIImage {

// The image of that name from the main bundle's asset catalogue, or none.
ui::PictureRef loadNamed(const std::string& name);

const ui::PictureRef& trashIcon();
const ui::PictureRef& trashCircleIcon();
const ui::PictureRef& dbErrorIcon();
const ui::PictureRef& icIncomingCall();
const ui::PictureRef& icOutgoingCall();
const ui::PictureRef& icExlclamation();
const ui::PictureRef& icQvrnSmallIndicator();
const ui::PictureRef& icQvrnGroupIndicator();
const ui::PictureRef& icGroupChat();
const ui::PictureRef& icSettingsCredits();
const ui::PictureRef& icSettingsNoAds();
const ui::PictureRef& icSettingsQvrnPlus();
const ui::PictureRef& icSettingsIntlUnlim();
const ui::PictureRef& icSettingsCallForward();
const ui::PictureRef& icSettingsSound();
const ui::PictureRef& icSettingsVoicemail();
const ui::PictureRef& icSettingsBlockList();
const ui::PictureRef& icSettingsRestoreSubs();
const ui::PictureRef& icSettingsPasscode();
const ui::PictureRef& icSettingsAbout();
const ui::PictureRef& icSettingsTexting();
const ui::PictureRef& icSettingsHistory();
const ui::PictureRef& icSettingsCloseAccount();
const ui::PictureRef& icSettingsInviteFriends();
const ui::PictureRef& icSettingsGetNewPhone();
const ui::PictureRef& callKitIcon();
const ui::PictureRef& icFaceId();
const ui::PictureRef& icTouchId();
const ui::PictureRef& icLocked();
const ui::PictureRef& icUnlocked();
const ui::PictureRef& icLockFilled();
const ui::PictureRef& icMagnify();
const ui::PictureRef& icVoicemailModal();
const ui::PictureRef& icNoWifi();
const ui::PictureRef& icSadFace();
const ui::PictureRef& icCallForwardingToPhone();
const ui::PictureRef& icCallForwardingToVoicemail();
const ui::PictureRef& icInfoRectBubble();
const ui::PictureRef& icTenorLogo();
const ui::PictureRef& icStickerLoadingPlaceholder();

}  // namespace qv::UIImage
