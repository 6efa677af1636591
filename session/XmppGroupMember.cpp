/*
 * Keeps group membership as one row per member and group. Reads go through one fetch helper that
 * filters on a single attribute, and a changed member list is applied by deleting the group's rows
 * and inserting new ones rather than by comparing old and new. Deleting and renaming ask the store
 * for a save; inserting does not, and relies on the request made by the delete before it.
 */
#include "session/XmppGroupMember.h"

#include <algorithm>
#include <limits>
#include <set>
#include <utility>

#include "foundation/CoreDataHelper.h"
#include "platform/store/ManagedObjectContext.h"

namespace qv {

using platform::Value;
using platform::store::AttributeType;
using platform::store::FetchRequest;
using platform::store::Predicate;

const std::shared_ptr<const platform::store::EntityDescription>& XmppGroupMember::entityDescription() {
    // Built once, on the first call. The attributes stand in the order of the Attribute enum,
    // whose values the accessors use to reach them, so a change to one list needs the same change
    // in the other.
    static const auto entity = platform::store::EntityDescription::make<XmppGroupMember>(
        "XmppGroupMember",
        {
            {"guid", AttributeType::String},
            {"endpoint", AttributeType::String},
            {"admin", AttributeType::Boolean, false, Value(false)},
            {"priority", AttributeType::Integer16, false, Value(0)},
        },
        {{{"guid"}}, {{"endpoint"}}});
    return entity;
}

int16_t XmppGroupMember::storedPriority(int64_t priority) {
    // Clamping comes before the cast, which alone would wrap: 40000 is kept as 32767, where a bare
    // cast would give -25536 and reverse the order.
    return static_cast<int16_t>(std::clamp<int64_t>(priority, std::numeric_limits<int16_t>::min(),
                                                    std::numeric_limits<int16_t>::max()));
}

namespace {

// None means that the context or the fetch failed; an empty list means that no row matched.
std::optional<std::vector<std::shared_ptr<XmppGroupMember>>> fetchWhere(CoreDataHelper& store, const char* key,
                                                                        const std::string& value) {
    auto context = store.managedObjectContext();
    if (!context) return std::nullopt;
    FetchRequest request(XmppGroupMember::entityDescription()->name());
    request.predicate = Predicate::equal(key, Value(value));
    auto rows = context->fetch<XmppGroupMember>(request);
    if (!rows) return std::nullopt;
    return std::move(rows.value());
}

}  // namespace

std::optional<std::vector<std::shared_ptr<XmppGroupMember>>> XmppGroupMember::fetchMembers(CoreDataHelper& store,
                                                                                          const std::string& groupGuid) {
    return fetchWhere(store, "guid", groupGuid);
}

void XmppGroupMember::deleteMembers(CoreDataHelper& store, const std::string& groupGuid) {
    auto rows = fetchMembers(store, groupGuid);
    if (!rows) return;
    auto context = store.managedObjectContext();
    // A fetched list implies that the context was there, so it is not tested again.
    for (const auto& row : *rows) context->deleteObject(row);
    store.requestSave();
}

void XmppGroupMember::replaceMembers(CoreDataHelper& store, const std::string& groupGuid,
                                     const std::vector<GroupMemberInfo>& members,
                                     const std::vector<std::string>& ownAddresses) {
    deleteMembers(store, groupGuid);
    auto context = store.managedObjectContext();
    if (!context) return;
    const auto isOwn = [&](const std::string& address) {
        // An empty address never counts as the user's, even if the own addresses include an empty
        // text.
        return !address.empty() && std::find(ownAddresses.begin(), ownAddresses.end(), address) != ownAddresses.end();
    };
    std::set<std::string> kept;
    bool ownKept = false;
    for (const auto& member : members) {
        if (!kept.insert(member.endpointString).second) continue;
        // The exchange runs for own addresses only and returns the earlier flag, so the first
        // passes and later ones are skipped. With own addresses A and B, the list A, B, C leaves
        // rows for A and C.
        if (isOwn(member.endpointString) && std::exchange(ownKept, true)) continue;
        auto row = context->insertNewObject<XmppGroupMember>();
        if (!row) return;  // a model without the entity
        row->setValue(kGuid, Value(groupGuid));
        row->setValue(kEndpoint, Value(member.endpointString));
        row->setValue(kAdmin, Value(member.admin));
        row->setValue(kPriority, Value(storedPriority(member.priority)));
    }
}

void XmppGroupMember::replaceEndpoint(CoreDataHelper& store, const std::string& from, const std::string& to) {
    // The filter is the address alone, so the rows of all groups are changed.
    auto rows = fetchWhere(store, "endpoint", from);
    if (!rows) return;
    for (const auto& row : *rows) row->setEndpoint(to);
    store.requestSave();
}

}  // namespace qv
