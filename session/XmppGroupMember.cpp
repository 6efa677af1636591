#include "session/XmppGroupMember.h"

#include <algorithm>
#include <limits>

namespace qv {

int16_t XmppGroupMember::storedPriority(int64_t priority) {
    return static_cast<int16_t>(std::clamp<int64_t>(priority, std::numeric_limits<int16_t>::min(),
                                                    std::numeric_limits<int16_t>::max()));
}

std::optional<std::vector<XmppGroupMember>> InMemoryGroupMemberStore::fetchMembers(const std::string& groupGuid) {
    if (!available_) return std::nullopt;
    auto found = rows_.find(groupGuid);
    if (found == rows_.end()) return std::vector<XmppGroupMember>{};
    return found->second;
}

void InMemoryGroupMemberStore::replaceMembers(const std::string& groupGuid,
                                              const std::vector<GroupMemberInfo>& members) {
    if (!available_) return;
    ++replaceCount_;
    auto& rows = rows_[groupGuid];
    rows.clear();
    for (const auto& member : members) {
        rows.push_back({groupGuid, member.endpointString, member.admin, XmppGroupMember::storedPriority(member.priority)});
    }
    if (rows.empty()) rows_.erase(groupGuid);
}

void InMemoryGroupMemberStore::replaceEndpoint(const std::string& from, const std::string& to) {
    if (!available_) return;
    for (auto& [group, rows] : rows_) {
        for (auto& row : rows) {
            if (row.endpoint == from) row.endpoint = to;
        }
    }
}

}  // namespace qv
