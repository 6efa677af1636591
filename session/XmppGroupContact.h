#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "foundation/StringTable.h"
#include "session/XmppQvrnGuidEndpoint.h"
#include "session/ZRContactProtocol.h"

namespace qv {

class EndpointRegistry;

// The contact object of one group chat, as far as the session needs one (the messaging
// subsystem grows it): its group id, its endpoint and what to run once a member list was
// applied. The session keeps one per group id (`GroupChats`). Main queue only.
class XmppGroupContact : public ZRContactProtocol {
public:
    // A group contact with the endpoint registered for the id in `registry` (re-pointed at the
    // new contact) or a new registered one.
    static std::shared_ptr<XmppGroupContact> initWithGroupGuid(EndpointRegistry& registry, const std::string& groupGuid);

    XmppGroupContact(std::string groupGuid, const StringTable& strings);

    const std::string& groupGuid() const { return groupGuid_; }
    const std::shared_ptr<XmppQvrnGuidEndpoint>& endpoint() const { return endpoint_; }

    // The name given through `updateFieldsFromString`, else the endpoint's display text.
    std::string name() const override;
    bool containsUsefulName() const override { return true; }
    bool isVormelianUser() const override { return true; }
    bool isBlocked() const override { return false; }
    std::shared_ptr<ZRContactFields> fields() const override { return nullptr; }
    ZRContactType type() const override { return ZRContactType::ZRContactTypeNamed; }
    ui::PictureRef originalPhoto() const override { return nullptr; }
    ui::PictureRef smallRoundedPhoto() const override { return nullptr; }
    void addEndpoint(const std::shared_ptr<ZREndpointProtocol>& endpoint) override;
    std::vector<std::shared_ptr<ZREndpointProtocol>> endpoints() const override;
    bool containsValidName() const override { return !givenName_.empty(); }
    void updateFieldsFromString(const std::string& name) override { givenName_ = name; }

    // Runs after a member list was applied to the group.
    std::function<void()> onMembersDidResolveHandler;

private:
    std::string groupGuid_;
    std::shared_ptr<XmppQvrnGuidEndpoint> endpoint_;
    std::string givenName_;
};

}  // namespace qv
