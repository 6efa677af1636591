#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace qv {

class ZRStanza;

// The member types the service names in group member lists, with their wire strings.
enum class GroupMemberType { vormelian = 0, oldVersion = 1, invalid = 2, deleted = 3, external = 4 };

// The type whose wire string is exactly `text` (case counts); none for anything else.
std::optional<GroupMemberType> groupMemberTypeFromString(std::string_view text);
std::string_view wireString(GroupMemberType type);

// One group member as the service describes it. A plain value.
struct GroupMemberInfo {
    std::string endpointString;  // a service user id or a normalised number, as sent
    int64_t priority = 0;        // place in the member order, ascending
    bool admin = false;
    GroupMemberType type = GroupMemberType::vormelian;

    bool operator==(const GroupMemberInfo&) const = default;
};

// Reads member lists out of the service's group elements. Members without a readable priority
// are numbered 1, 2, 3... from the last `restart` on, so each list numbers its own. One reader
// per list being read; no thread of its own.
class GroupMemberReader {
public:
    // Which member types each kind of list keeps.
    static std::span<const GroupMemberType> pushedAndQueriedTypes();  // qvrn, oldVersion, external
    static std::span<const GroupMemberType> allTypes();               // creation and refusal lists

    void restart() { counter_ = 0; }

    // A "member" element: its type must be in `allowed`, its address is "guid" or else "phone",
    // its priority "priority" (a signed decimal integer; the next counter value when absent or
    // unreadable), and it is an administrator only for "admin" exactly "true".
    std::optional<GroupMemberInfo> readMember(const ZRStanza& element, std::span<const GroupMemberType> allowed);

    // The members of a "group-operation-top" element: every readable member of its
    // "group-operation" children of kind "create" or "initial", in document order, numbered from
    // 1 again. Empty unless the element is named "group-operation-top" and its "group-id" is UUID
    // text.
    std::vector<GroupMemberInfo> readGroupOperationTop(const ZRStanza& element);

private:
    int64_t counter_ = 0;
};

// A signed decimal integer: an optional "+" or "-", then digits only, within 64 bits.
std::optional<int64_t> parseDecimalInteger(std::string_view text);

}  // namespace qv
