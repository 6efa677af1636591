/*
 * Turns an intent into the communication part of a copied notification, replacing what the copy
 * held there and leaving its other fields and the source content as they were.
 */
#include "extension/NotificationContent.h"

namespace qv::extension {

NotificationContent NotificationContent::updatingFromIntent(const IncomingMessageIntent& intent) const {
    NotificationContent updated = *this;
    updated.communication = CommunicationInfo{
        .kind = CommunicationInfo::Kind::message,
        .sender = intent.sender,
        .recipients = intent.recipients,
        .speakableGroupName = intent.speakableGroupName,
        .hasSpeakableGroupNameImage = intent.speakableGroupNameImage.has_value(),
        .content = intent.content,
    };
    return updated;
}

NotificationContent NotificationContent::updatingFromIntent(const StartCallIntent& intent) const {
    NotificationContent updated = *this;
    CommunicationInfo info;
    info.kind = CommunicationInfo::Kind::startCall;
    // An empty contact list leaves the sender at its defaults; with several contacts the first is
    // the sender and the rest are dropped.
    if (!intent.contacts.empty()) info.sender = intent.contacts.front();
    updated.communication = std::move(info);
    return updated;
}

}  // namespace qv::extension
