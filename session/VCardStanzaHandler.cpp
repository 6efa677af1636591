/*
 * Decodes each pushed profile and posts it to the notification center unless it equals the
 * previous one.
 */
#include "session/VCardStanzaHandler.h"

namespace qv {

void VCardStanzaHandler::handleStanza(const std::shared_ptr<ZRStanza>& stanza) {
    if (!stanza) return;
    auto info = XmppVCardInfo::initWithStanza(stanza);
    if (prevInfo_ && prevInfo_->isEqualToVCardInfo(*info)) return;
    // Set before the post, so an observer that reads `prevInfo()` already gets the new profile.
    prevInfo_ = info;
    platform::Value userInfo;
    userInfo[kVCardInfoKey] = info->archive();
    center_.post(kVCardUpdatedNotification, nullptr, std::move(userInfo));
}

}  // namespace qv
