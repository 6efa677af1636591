#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "foundation/StringTable.h"
#include "session/ZREndpointProtocol.h"

namespace qv {

class EndpointRegistry;
class ZREndpointProtocol;

// The name fields of a contact, as far as the session reads them. A plain value.
struct ContactFields {
    std::string givenName;
    std::string familyName;

    // Given and family name joined by a blank, without empty parts.
    std::string fullName() const;
    bool containsValidName() const { return !fullName().empty(); }
};

// A person as the app shows it, with its endpoints, as far as the session needs one: the
// contacts subsystem grows it. Holds its endpoints weakly (a phone endpoint holds its contact).
// Main queue only.
class NMContact : public std::enable_shared_from_this<NMContact> {
public:
    // `type` is 1 when the fields hold a valid name, 0 otherwise.
    explicit NMContact(std::optional<ContactFields> fields, const StringTable& strings = StringTable::main());
    virtual ~NMContact() = default;
    NMContact(const NMContact&) = delete;
    NMContact& operator=(const NMContact&) = delete;

    // A new phone endpoint for the normalised number, labelled with the translated "unknown",
    // on a new contact without fields; registered in `registry`'s number table.
    static std::shared_ptr<ZREndpointProtocol> tempContactEndpointForPhone(EndpointRegistry& registry,
                                                                          const std::string& normalizedNumber);

    const std::optional<ContactFields>& fields() const { return fields_; }
    // Replaces the fields; the name is worked out again on its next use.
    void setFields(std::optional<ContactFields> fields);
    bool containsValidName() const { return fields_ && fields_->containsValidName(); }

    // The display name, worked out on first use and kept: the full name of the fields; else the
    // display text of the first endpoint; else the translated "Unknown contact".
    const std::string& name();
    int64_t type() const { return type_; }

    void addEndpoint(const std::shared_ptr<ZREndpointProtocol>& endpoint);
    std::vector<std::shared_ptr<ZREndpointProtocol>> endpoints() const;

protected:
    void setType(int64_t type) { type_ = type; }
    const StringTable& strings() const { return strings_; }

private:
    std::optional<ContactFields> fields_;
    std::optional<std::string> name_;
    int64_t type_ = 0;
    std::vector<std::weak_ptr<ZREndpointProtocol>> endpoints_;
    const StringTable& strings_;
};

// A contact of the service (a user known by a service id). Main queue only.
class XmppContact : public NMContact {
public:
    using NMContact::NMContact;

    // A new service contact with `fields` (or, without, fields named with the translated
    // product name) and its endpoint for `guid`, made through `XmppQvrnGuidEndpoint`'s
    // registration; gives the endpoint.
    static std::shared_ptr<ZREndpointProtocol> tempContactEndpointForGuid(EndpointRegistry& registry,
                                                                         const std::string& guid,
                                                                         std::optional<ContactFields> fields);
};

// The product's name, translated: the name of service contacts that have no name of their own.
std::string translatedProductName(const StringTable& strings = StringTable::main());

}  // namespace qv
