#pragma once

#include <functional>
#include <memory>
#include <string>

#include "foundation/StringTable.h"
#include "session/QVRNStanzaHandler.h"
#include "session/ServiceNamespaces.h"

namespace qv {

// The main world's handler that asks the service for the share link of an invitation campaign.
// Every failure is reported with one generic text, never the service's own. Main queue only.
class QvrnSipXmppBlockReferrals : public QVRNStanzaHandler {
public:
    using Completion = std::function<void(bool success, const std::string& linkOrError)>;

    QvrnSipXmppBlockReferrals(std::shared_ptr<CommKitElementalStream> stream, ServiceNamespaces namespaces,
                              const StringTable& strings = StringTable::main())
        : QVRNStanzaHandler(std::move(stream)), namespaces_(std::move(namespaces)), strings_(strings) {}

    // True and the link for a "link" reply; false and `genericInviteErrorString` otherwise.
    void requestBranchLinkForCampaign(const std::string& campaign, Completion completion);
    std::string errorStringFromErrorStanza(const std::shared_ptr<ZRStanza>& errorIq) const;
    std::string genericInviteErrorString() const;

private:
    ServiceNamespaces namespaces_;
    const StringTable& strings_;
};

}  // namespace qv
