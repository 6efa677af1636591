#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/store/EntityDescription.h"
#include "platform/store/ManagedObject.h"
#include "session/GroupMemberInfo.h"

namespace qv {

class CoreDataHelper;

// The stored membership of one address in one group: entity "XmppGroupMember" of the main
// store, which the notification extension reads too. The class operations work in the store's
// main context; each gives up quietly (none, or no change) while that context is unavailable or
// its fetch fails. Main queue only, like that context.
class XmppGroupMember : public platform::store::ManagedObject {
public:
    using ManagedObject::ManagedObject;
    enum Attribute : std::size_t { kGuid, kEndpoint, kAdmin, kPriority };

    static const std::shared_ptr<const platform::store::EntityDescription>& entityDescription();

    std::string guid() const { return text(kGuid); }  // the group id
    std::string endpoint() const { return text(kEndpoint); }  // the member's address
    bool admin() const { return boolean(kAdmin); }
    int16_t priority() const { return static_cast<int16_t>(integer(kPriority)); }
    void setEndpoint(const std::string& endpoint) { setValue(kEndpoint, platform::Value(endpoint)); }

    // The service's priority as the row keeps it: within the signed 16-bit range of the row (a
    // number beyond it is kept at the nearest end, which keeps the order of every in-range member).
    static int16_t storedPriority(int64_t priority);

    // The group's rows, in no particular order.
    static std::optional<std::vector<std::shared_ptr<XmppGroupMember>>> fetchMembers(CoreDataHelper& store,
                                                                                     const std::string& groupGuid);
    // Deletes the group's rows and asks for a save.
    static void deleteMembers(CoreDataHelper& store, const std::string& groupGuid);
    // Deletes the group's rows, then inserts one per member in list order (the member type is
    // not stored); the save asked for by the delete writes them. A member the list names again is
    // kept once, as first named; so is the user, whichever of `ownAddresses` (the user's service
    // id and number) the list names.
    static void replaceMembers(CoreDataHelper& store, const std::string& groupGuid,
                               const std::vector<GroupMemberInfo>& members,
                               const std::vector<std::string>& ownAddresses = {});
    // Every row whose address is `from` gets the address `to`; then a save is asked for.
    static void replaceEndpoint(CoreDataHelper& store, const std::string& from, const std::string& to);
};

}  // namespace qv
