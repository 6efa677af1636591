#pragma once

#include <memory>
#include <string>

namespace qv {

class ZRContactProtocol;

// What every endpoint (a phone number of a contact, a service user, a group) offers, whatever
// its kind. The contacts subsystem implements the phone endpoints; the session, the calls and
// the screens see endpoints only through this. Each implementation states its threads.
class ZREndpointProtocol {
public:
    virtual ~ZREndpointProtocol() = default;
    // The address formatted for display.
    virtual std::string displayString() const = 0;
    // The label and the display text.
    virtual std::string labeledDisplayString() const = 0;
    virtual std::string label() const = 0;
    virtual bool isBlocked() const = 0;
    // The endpoint's contact, or none.
    virtual std::shared_ptr<ZRContactProtocol> contact() const = 0;
    // May be put on the block list.
    virtual bool blockable() const = 0;
    // May be dialled.
    virtual bool callable() const = 0;
    // Belongs to a user of the service.
    virtual bool isVormelian() const = 0;
    // An emergency number.
    virtual bool isEmergencyService() const = 0;
    // The name to show for this endpoint.
    virtual std::string contactDisplayName() const = 0;
    // The key of the endpoint's table: a normalised number or a 36-character service id.
    virtual const std::string& normalizedString() const = 0;
    // A phone number (rather than a service or group id).
    virtual bool isPhoneNumber() const { return false; }
};

}  // namespace qv
