/*
 * Defines the stored form of a number's record and decides when it is due for another check. The
 * setters write through the managed object's attribute slots, and staleness is worked out on
 * demand from type and check time, so nothing has to be updated as time passes.
 */
#include "contacts/DIDStatus.h"

#include <cmath>

namespace qv {

using platform::Value;
using platform::store::AttributeType;
using platform::store::EntityDescription;

const char* descriptionOf(XmppDIDType type) {
    switch (type) {
        case XmppDIDType::XmppDIDTypeApp: return ".app";
        case XmppDIDType::XmppDIDTypeLinked: return ".linked";
        case XmppDIDType::XmppDIDTypeNone: break;
    }
    // Also reached for a stored integer outside the enum, since the type is cast without a check.
    return ".none";
}

const std::shared_ptr<const EntityDescription>& DIDStatus::entityDescription() {
    // The attributes must stay in the order of the enum Attribute, whose values the accessors use
    // as indexes.
    static const auto entity = EntityDescription::make<DIDStatus>(
        "DIDStatus",
        {
            {"number", AttributeType::String},
            {"type", AttributeType::Integer16, false, Value(0)},
            {"checkTime", AttributeType::Double, false, Value(0.0)},
            {"linkedGuid", AttributeType::String},
        },
        {{{"number"}}});
    return entity;
}

void DIDStatus::setType(XmppDIDType type) { setValue(kType, Value(static_cast<int64_t>(type))); }

void DIDStatus::setCheckTime(double time) { setValue(kCheckTime, Value(time)); }

// The limit itself is still fresh: an unnamed number checked at 1000 turns stale only after
// 433000.
bool DIDStatus::isStale(double now) const {
    const double interval = type() == XmppDIDType::XmppDIDTypeNone ? kRecheckNone : kRecheckUser;
    return now > checkTime() + interval;
}

std::string DIDStatus::description(double now) const {
    return "{ DIDStatus, phone: '" + number().value_or("unknown") + "', type: " + descriptionOf(type()) +
           ", stale: " + (isStale(now) ? "true" : "false") +
           ", age: " + std::to_string(static_cast<int64_t>(std::floor(now - checkTime()))) +
           "s, linked: " + linkedGuid().value_or("-") + " }";
}

}  // namespace qv
