/*
 * Turns the service's group elements into plain member values. `readGroupOperationTop` checks the
 * outer element, restarts the numbering and hands each child of an accepted operation to
 * `readMember`, which maps the type text, picks an address and fills in a priority. The counter is
 * the only state kept between members, so one reader must not be shared by lists that are read in
 * turns.
 */
#include "session/GroupMemberInfo.h"

#include <algorithm>
#include <array>
#include <limits>

#include "session/XmppJid.h"
#include "session/ZRStanza.h"

namespace qv {
namespace {

// The index is the enum value, so the order must follow `GroupMemberType`: "external" at index 4
// is `external` = 4. Both conversions below depend on it.
constexpr std::array<std::string_view, 5> kWireStrings = {"qvrn", "oldVersion", "invalid", "deleted", "external"};
constexpr std::array<GroupMemberType, 3> kPushedAndQueried = {GroupMemberType::vormelian, GroupMemberType::oldVersion,
                                                              GroupMemberType::external};
constexpr std::array<GroupMemberType, 5> kAll = {GroupMemberType::vormelian, GroupMemberType::oldVersion,
                                                 GroupMemberType::invalid, GroupMemberType::deleted,
                                                 GroupMemberType::external};

}  // namespace

std::optional<GroupMemberType> groupMemberTypeFromString(std::string_view text) {
    for (std::size_t i = 0; i < kWireStrings.size(); ++i) {
        if (kWireStrings[i] == text) return static_cast<GroupMemberType>(i);
    }
    return std::nullopt;
}

// `at` throws `std::out_of_range` for a value outside the enum instead of reading past the table.
std::string_view wireString(GroupMemberType type) { return kWireStrings.at(static_cast<std::size_t>(type)); }

std::span<const GroupMemberType> GroupMemberReader::pushedAndQueriedTypes() { return kPushedAndQueried; }
std::span<const GroupMemberType> GroupMemberReader::allTypes() { return kAll; }

std::optional<int64_t> parseDecimalInteger(std::string_view text) {
    bool negative = false;
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    // Refuses empty text and a sign that stands alone.
    if (text.empty()) return std::nullopt;
    // Accumulated as a negative number, whose range reaches one further than the positive one.
    int64_t value = 0;
    constexpr int64_t kMin = std::numeric_limits<int64_t>::min();
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        const int digit = c - '0';
        // Tests before multiplying, as signed overflow is undefined. With 922337203685477580 read
        // so far, a next digit 8 still fits and reaches the minimum exactly, while 9 is refused.
        if (value < (kMin + digit) / 10) return std::nullopt;
        value = value * 10 - digit;
    }
    if (negative) return value;
    // The minimum has no positive counterpart: "-9223372036854775808" is returned above, but the
    // same digits without the minus are refused, since negating them would overflow.
    if (value == kMin) return std::nullopt;
    return -value;
}

std::optional<GroupMemberInfo> GroupMemberReader::readMember(const ZRStanza& element,
                                                             std::span<const GroupMemberType> allowed) {
    if (element.name() != "member") return std::nullopt;
    const auto& attributes = element.attributes();
    const std::string* typeText = attributes.find("member-type");
    auto type = groupMemberTypeFromString(typeText ? std::string_view(*typeText) : std::string_view());
    if (!type || std::find(allowed.begin(), allowed.end(), *type) == allowed.end()) return std::nullopt;
    const std::string* address = attributes.find("guid");
    if (!address) address = attributes.find("phone");
    if (!address) return std::nullopt;

    GroupMemberInfo member;
    member.endpointString = *address;
    member.type = *type;
    const std::string* priority = attributes.find("priority");
    auto number = priority ? parseDecimalInteger(*priority) : std::nullopt;
    // The counter moves only when it is used: members with no priority, "10" and no priority get
    // 1, 10 and 2. Members refused above take no number.
    member.priority = number ? *number : ++counter_;
    const std::string* admin = attributes.find("admin");
    member.admin = admin && *admin == "true";
    return member;
}

std::vector<GroupMemberInfo> GroupMemberReader::readGroupOperationTop(const ZRStanza& element) {
    std::vector<GroupMemberInfo> members;
    const std::string* groupId = element.attributes().find("group-id");
    if (element.name() != "group-operation-top" || !groupId || !XmppJid::isStringValidUUID(*groupId)) return members;
    // Runs once per element, after the checks, so numbering goes on across its operations and a
    // refused element leaves the counter as it was.
    restart();
    for (const auto& operation : element.children()) {
        if (operation->name() != "group-operation") continue;
        const std::string* kind = operation->attributes().find("operation-type");
        if (!kind || (*kind != "create" && *kind != "initial")) continue;
        for (const auto& child : operation->children()) {
            // A member that can't be read is skipped, and the rest of the list is kept.
            if (auto member = readMember(*child, pushedAndQueriedTypes())) members.push_back(std::move(*member));
        }
    }
    return members;
}

}  // namespace qv
