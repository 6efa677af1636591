#pragma once

#include <memory>
#include <string>
#include <vector>

#include "contacts/ContactTables.h"
#include "contacts/ZRContactFields.h"
#include "session/XmppQvrnGuidEndpoint.h"
#include "session/ZRContactProtocol.h"

namespace qv {

class ContactModel;

// A user of the service known by id rather than by number, made from what the service sent: a
// name and at most one service endpoint. Always a service user, never blocked. Every one made
// stays for the process (the model keeps it). Main thread only.
class XmppContact : public ZRContactProtocol, public std::enable_shared_from_this<XmppContact> {
public:
    static std::shared_ptr<XmppContact> initWithFields(ContactModel& model, std::shared_ptr<ZRContactFields> fields);
    // A new contact with `fields` (none: named with the translated product name) and its
    // endpoint for `guid`, registered in the service endpoint table; gives the endpoint.
    static std::shared_ptr<XmppQvrnGuidEndpoint> tempContactEndpointForGuid(ContactModel& model, const std::string& guid,
                                                                            std::shared_ptr<ZRContactFields> fields);

    struct ConstructionKey {
        explicit ConstructionKey() = default;
    };
    XmppContact(ConstructionKey, std::shared_ptr<ContactTables> tables, std::shared_ptr<ZRContactFields> fields);

    // The cached name; else the fields' full name (then cached); else "Unknown contact".
    std::string name() const override;
    // The name came from the fields.
    bool containsUsefulName() const override;
    bool isVormelianUser() const override { return true; }
    bool isBlocked() const override { return false; }
    std::shared_ptr<ZRContactFields> fields() const override { return fields_; }
    // Named when the fields hold a name.
    ZRContactType type() const override;
    ui::PictureRef originalPhoto() const override { return nullptr; }
    // The initials picture (none without initials), cached.
    ui::PictureRef smallRoundedPhoto() const override;
    std::vector<std::shared_ptr<ZREndpointProtocol>> endpoints() const override;
    // Replaces the one endpoint.
    void addEndpoint(const std::shared_ptr<ZREndpointProtocol>& endpoint) override;
    bool containsValidName() const override { return fields_ && fields_->containsValidName(); }
    void updateFieldsFromString(const std::string& name) override;

    // Replaces the fields when given, then takes a non-empty full name as the name.
    void updateFromFields(std::shared_ptr<ZRContactFields> fields);
    void updateNameFromFields();

    // The background of the contact's initials picture: red 154, green 205, blue 223, opaque.
    static constexpr uint32_t kQvrnLightBlueRGBA = 0x9ACDDFFF;

private:
    std::shared_ptr<ContactTables> tables_;
    std::shared_ptr<ZRContactFields> fields_;
    mutable std::string name_;
    std::shared_ptr<ZREndpointProtocol> endpoint_;
    mutable ui::PictureRef smallPhoto_;
};

}  // namespace qv
