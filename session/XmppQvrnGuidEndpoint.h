#pragma once

#include <memory>
#include <optional>
#include <string>

#include "foundation/StringTable.h"
#include "session/ZRContactProtocol.h"
#include "session/ZREndpointProtocol.h"

namespace qv {

class EndpointRegistry;

// The endpoint of a service user or of a group, addressed by its 36-character id, as far as the
// session needs one. Holds its contact weakly. Main queue only.
class XmppQvrnGuidEndpoint : public ZREndpointProtocol, public std::enable_shared_from_this<XmppQvrnGuidEndpoint> {
public:
    // When `registry` holds an endpoint for `guid` and a contact is given, that endpoint is added
    // to the contact, re-pointed at it and given back. Otherwise a new endpoint is registered
    // under the id (replacing any earlier one) and given back.
    static std::shared_ptr<XmppQvrnGuidEndpoint> initWithGuidString(EndpointRegistry& registry,
                                                                    const std::string& guid,
                                                                    const std::shared_ptr<ZRContactProtocol>& contact,
                                                                    bool isGroup);

    struct ConstructionKey {
        explicit ConstructionKey() = default;
    };
    XmppQvrnGuidEndpoint(ConstructionKey, std::string guid, bool isGroup,
                         const std::shared_ptr<ZRContactProtocol>& contact, const StringTable& strings);

    const std::string& normalizedString() const override { return guid_; }
    std::string displayString() const override { return label_; }
    std::string labeledDisplayString() const override { return displayString(); }
    std::string label() const override { return label_; }
    // Service users are never blocked by id, and may always be called.
    bool isBlocked() const override { return false; }
    bool blockable() const override { return false; }
    bool callable() const override { return true; }
    bool isVormelian() const override { return true; }
    bool isEmergencyService() const override { return false; }
    // The contact's name when its fields hold a valid name. Otherwise a contact gets fields named
    // with the translated product name and that name is given; without a contact, the product name.
    std::string contactDisplayName() const override;
    std::shared_ptr<ZRContactProtocol> contact() const override { return contact_.lock(); }

    bool isGroup() const { return isGroup_; }
    void setLabel(std::string label) { label_ = std::move(label); }

private:
    std::string guid_;
    bool isGroup_;
    std::string label_;
    std::weak_ptr<ZRContactProtocol> contact_;
    const StringTable& strings_;
};

// The product's name, translated: the name of service contacts that have no name of their own.
std::string translatedProductName(const StringTable& strings = StringTable::main());

}  // namespace qv
