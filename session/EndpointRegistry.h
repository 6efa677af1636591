#pragma once

#include <map>
#include <memory>
#include <string>

#include "foundation/CUtilPhoneNumberFormatter.h"
#include "foundation/StringTable.h"
#include "session/ContactEndpointDirectory.h"

namespace qv {

class XmppQvrnGuidEndpoint;

// The process-wide tables of endpoints: service endpoints by id here, phone endpoints by
// normalised number in the contact model installed with `setContacts` (the app installs its
// contact model at launch). The app has one, `shared()`; a test makes its own. Phone look-ups
// may come from any thread; everything else is main queue only. Holds the service endpoints
// strongly.
class EndpointRegistry {
public:
    explicit EndpointRegistry(CUtilPhoneNumberFormatter& formatter = CUtilPhoneNumberFormatter::sharedFormatter(),
                              const StringTable& strings = StringTable::main())
        : formatter_(formatter), strings_(strings) {}
    EndpointRegistry(const EndpointRegistry&) = delete;
    EndpointRegistry& operator=(const EndpointRegistry&) = delete;

    static EndpointRegistry& shared();

    // Set once, before the first look-up.
    void setContacts(std::shared_ptr<ContactEndpointDirectory> contacts) { contacts_ = std::move(contacts); }
    const std::shared_ptr<ContactEndpointDirectory>& contacts() const { return contacts_; }

    // The phone endpoint of a normalised number, or none (also while no contact model is installed).
    std::shared_ptr<ZREndpointProtocol> nmEndpointForPhoneString(const std::string& normalizedNumber) const;
    // A temporary contact's endpoint for a normalised number; none only while no contact model
    // is installed.
    std::shared_ptr<ZREndpointProtocol> tempContactEndpointForPhone(const std::string& normalizedNumber);
    // A temporary service contact's endpoint for `guid`; none only while no contact model is installed.
    std::shared_ptr<ZREndpointProtocol> tempContactEndpointForGuid(const std::string& guid,
                                                                   std::shared_ptr<ZRContactFields> fields);

    std::shared_ptr<XmppQvrnGuidEndpoint> guidForString(const std::string& guid) const;
    void registerGuidEndpoint(const std::shared_ptr<XmppQvrnGuidEndpoint>& endpoint);

    CUtilPhoneNumberFormatter& formatter() const { return formatter_; }
    const StringTable& strings() const { return strings_; }

private:
    CUtilPhoneNumberFormatter& formatter_;
    const StringTable& strings_;
    std::shared_ptr<ContactEndpointDirectory> contacts_;
    std::map<std::string, std::shared_ptr<XmppQvrnGuidEndpoint>, std::less<>> guids_;
};

}  // namespace qv
