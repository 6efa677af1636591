#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "session/GroupMemberInfo.h"

namespace qv {

// The stored membership of one address in one group (entity "XmppGroupMember" of the main
// store). A plain value.
struct XmppGroupMember {
    std::string guid;      // the group id
    std::string endpoint;  // the member's address
    bool admin = false;
    int16_t priority = 0;

    bool operator==(const XmppGroupMember&) const = default;

    // The stored priority of a member: the service's number, held within the signed 16-bit range
    // of the row (a number beyond it is stored at the nearest end, which keeps the order of every
    // in-range member).
    static int16_t storedPriority(int64_t priority);
};

// Where the group member rows live: the message store. The session reaches the rows only
// through this, so the store behind it can change. Main queue only.
class GroupMemberStore {
public:
    virtual ~GroupMemberStore() = default;
    // The rows of the group, in no particular order; none when the store is unavailable.
    virtual std::optional<std::vector<XmppGroupMember>> fetchMembers(const std::string& groupGuid) = 0;
    // Deletes the group's rows and inserts one per member, in list order (the member type is not
    // stored). Nothing changes while the store is unavailable.
    virtual void replaceMembers(const std::string& groupGuid, const std::vector<GroupMemberInfo>& members) = 0;
    // Every row of any group whose address is `from` gets the address `to`; then a save is asked
    // for.
    virtual void replaceEndpoint(const std::string& from, const std::string& to) = 0;
};

// Rows kept in memory, until the message store holds them: for tests, and for the app while it
// has no store.
class InMemoryGroupMemberStore : public GroupMemberStore {
public:
    std::optional<std::vector<XmppGroupMember>> fetchMembers(const std::string& groupGuid) override;
    void replaceMembers(const std::string& groupGuid, const std::vector<GroupMemberInfo>& members) override;
    void replaceEndpoint(const std::string& from, const std::string& to) override;

    // A store that is unavailable answers none and keeps nothing.
    void setAvailable(bool available) { available_ = available; }
    int replaceCount() const { return replaceCount_; }

private:
    std::map<std::string, std::vector<XmppGroupMember>, std::less<>> rows_;
    bool available_ = true;
    int replaceCount_ = 0;
};

}  // namespace qv
