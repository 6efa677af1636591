#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "platform/store/EntityDescription.h"
#include "platform/store/ManagedObject.h"

namespace qv {

// What the service said about a number.
enum class XmppDIDType : int16_t { XmppDIDTypeNone = 0, XmppDIDTypeApp = 1, XmppDIDTypeLinked = 2 };

// ".none", ".app" or ".linked".
const char* descriptionOf(XmppDIDType type);

// The stored record of one number the registry looked at: entity "DIDStatus" of the main store.
// `checkTime` (seconds since 2001) is when it was last asked about or answered; 0 for a new
// record. Main queue (the main context's objects).
class DIDStatus : public platform::store::ManagedObject {
public:
    using ManagedObject::ManagedObject;
    enum Attribute : std::size_t { kNumber, kType, kCheckTime, kLinkedGuid };
    static const std::shared_ptr<const platform::store::EntityDescription>& entityDescription();

    // Seconds after `checkTime` until a record of the type is asked about again.
    static constexpr double kRecheckNone = 432000;    // 5 days
    static constexpr double kRecheckUser = 1296000;   // 15 days
    // A record is asked about at most once in this many seconds.
    static constexpr double kRefreshGuard = 3;

    std::optional<std::string> number() const { return optionalText(kNumber); }
    XmppDIDType type() const { return static_cast<XmppDIDType>(integer(kType)); }
    double checkTime() const { return real(kCheckTime); }
    std::optional<std::string> linkedGuid() const { return optionalText(kLinkedGuid); }
    void setType(XmppDIDType type);
    void setCheckTime(double time);

    // The record is due for a re-check at absolute time `now`.
    bool isStale(double now) const;
    // "{ DIDStatus, phone: '...', type: ..., stale: ..., age: ...s, linked: ... }" for logs.
    std::string description(double now) const;
};

}  // namespace qv
