/*
 * Sends an IQ "get" naming the campaign and turns the outcome into a completion call: a reply
 * named "link" gives success with its text, while another reply or an error stanza gives the
 * generic text.
 */
#include "session/QvrnSipXmppBlockReferrals.h"

#include "session/XmppStreamIqHandler.h"

namespace qv {

std::string QvrnSipXmppBlockReferrals::genericInviteErrorString() const {
    return strings_.localizedString("Failed to generate invite link");
}

std::string QvrnSipXmppBlockReferrals::errorStringFromErrorStanza(const std::shared_ptr<ZRStanza>&) const {
    return genericInviteErrorString();
}

void QvrnSipXmppBlockReferrals::requestBranchLinkForCampaign(const std::string& campaign, Completion completion) {
    auto* iq = iqHandler();
    // Built up front and captured by value, so the reply callbacks do not need this object to be
    // alive.
    const std::string error = genericInviteErrorString();
    if (!iq) {
        if (completion) completion(false, error);
        return;
    }
    auto body = ZRStanza::initWithNameNamespaceUri("generate-share-link", namespaces_.referrals());
    body->addAttributeNamed("campaign", campaign);
    iq->writeIqWithTypeBodyStanza(
        "get", *body,
        [completion, error](const std::shared_ptr<ZRStanza>& reply) {
            if (!completion) return;
            // A link without text still counts as success, with an empty string.
            if (reply && reply->name() == "link") return completion(true, reply->text().value_or(std::string()));
            completion(false, error);
        },
        [completion, error](const std::shared_ptr<ZRStanza>&) {
            if (completion) completion(false, error);
        });
}

}  // namespace qv
