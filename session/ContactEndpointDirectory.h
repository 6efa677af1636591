#pragma once

#include <memory>
#include <string>

#include "session/ZREndpointProtocol.h"

namespace qv {

class ZRContactFields;

// What the session asks of the contact model to turn numbers and service ids into endpoints.
// The contacts subsystem implements it and the app installs it in the `EndpointRegistry`.
// `nmEndpointForPhoneString` may be called from any thread; the rest on the main queue.
class ContactEndpointDirectory {
public:
    virtual ~ContactEndpointDirectory() = default;
    // The endpoint registered for a normalised number, or none.
    virtual std::shared_ptr<ZREndpointProtocol> nmEndpointForPhoneString(const std::string& normalizedNumber) const = 0;
    // A new temporary contact for a normalised number and its endpoint, registered under the
    // number. Never none.
    virtual std::shared_ptr<ZREndpointProtocol> tempContactEndpointForPhone(const std::string& normalizedNumber) = 0;
    // A new contact of the service with `fields` (none: named with the product's name) and its
    // endpoint for `guid`, registered in the service endpoint table. Never none.
    virtual std::shared_ptr<ZREndpointProtocol> tempContactEndpointForGuid(const std::string& guid,
                                                                           std::shared_ptr<ZRContactFields> fields) = 0;
};

}  // namespace qv
