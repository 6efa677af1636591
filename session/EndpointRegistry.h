#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "foundation/CUtilPhoneNumberFormatter.h"
#include "foundation/StringTable.h"

namespace qv {

class NMEndpoint;
class XmppQvrnGuidEndpoint;

// The process-wide tables of endpoints: phone endpoints by normalised number and service
// endpoints by id. The app has one, `shared()`; a test makes its own. The number table is read
// under a lock, so any thread may look numbers up; everything else is main queue only. Holds
// the endpoints strongly.
class EndpointRegistry {
public:
    explicit EndpointRegistry(CUtilPhoneNumberFormatter& formatter = CUtilPhoneNumberFormatter::sharedFormatter(),
                              const StringTable& strings = StringTable::main())
        : formatter_(formatter), strings_(strings) {}
    EndpointRegistry(const EndpointRegistry&) = delete;
    EndpointRegistry& operator=(const EndpointRegistry&) = delete;

    static EndpointRegistry& shared();

    std::shared_ptr<NMEndpoint> nmEndpointForPhoneString(const std::string& normalizedNumber) const;
    void registerPhoneEndpoint(const std::shared_ptr<NMEndpoint>& endpoint);

    std::shared_ptr<XmppQvrnGuidEndpoint> guidForString(const std::string& guid) const;
    void registerGuidEndpoint(const std::shared_ptr<XmppQvrnGuidEndpoint>& endpoint);

    CUtilPhoneNumberFormatter& formatter() const { return formatter_; }
    const StringTable& strings() const { return strings_; }

private:
    CUtilPhoneNumberFormatter& formatter_;
    const StringTable& strings_;
    mutable std::mutex numbersMutex_;
    std::map<std::string, std::shared_ptr<NMEndpoint>, std::less<>> numbers_;
    std::map<std::string, std::shared_ptr<XmppQvrnGuidEndpoint>, std::less<>> guids_;
};

}  // namespace qv
