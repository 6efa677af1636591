#pragma once

#include <functional>
#include <memory>
#include <string>

#include "session/NMContact.h"
#include "session/XmppQvrnGuidEndpoint.h"

namespace qv {

class EndpointRegistry;

// The contact object of one group chat, as far as the session needs one (the messaging
// subsystem grows it): its group id, its endpoint and what to run once a member list was
// applied. The session keeps one per group id (`GroupChats`). Main queue only.
class XmppGroupContact : public NMContact {
public:
    // A group contact with the endpoint registered for the id in `registry` (re-pointed at the
    // new contact) or a new registered one.
    static std::shared_ptr<XmppGroupContact> initWithGroupGuid(EndpointRegistry& registry, const std::string& groupGuid);

    XmppGroupContact(std::string groupGuid, const StringTable& strings);

    const std::string& groupGuid() const { return groupGuid_; }
    const std::shared_ptr<XmppQvrnGuidEndpoint>& endpoint() const { return endpoint_; }

    bool containsUsefulName() const { return true; }
    bool isVormelianUser() const { return true; }
    bool isBlocked() const { return false; }

    // Runs after a member list was applied to the group.
    std::function<void()> onMembersDidResolveHandler;

private:
    std::string groupGuid_;
    std::shared_ptr<XmppQvrnGuidEndpoint> endpoint_;
};

}  // namespace qv
