#pragma once

#include <memory>
#include <string>

namespace qv {

class NMContact;

// What every endpoint (a phone number of a contact, a service user, a group) offers the
// session, whatever its kind. The contacts subsystem grows the model; the session needs only
// these. Main queue only.
class ZREndpointProtocol {
public:
    virtual ~ZREndpointProtocol() = default;
    // The key of the endpoint's table: a normalised number or a 36-character service id.
    virtual const std::string& normalizedString() const = 0;
    virtual std::string displayString() const = 0;
    virtual std::string labeledDisplayString() const = 0;
    virtual std::string contactDisplayName() const = 0;
    // The endpoint's contact, or none.
    virtual std::shared_ptr<NMContact> contact() const = 0;
};

}  // namespace qv
