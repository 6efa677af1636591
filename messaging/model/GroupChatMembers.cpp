/*
 * Turns the stored member rows of a group into an ordered list of endpoints and into the texts
 * shown for the group. sortedEndpoints() does the shared work of ordering, placing the user last
 * and dropping repeats; name() and otherMembersSubtitle() build their texts from its result.
 * isUserInGroup() reads the rows itself, as it needs neither order nor endpoints. Nothing is
 * cached, so each call reads the store again.
 */
#include "messaging/model/GroupChatMembers.h"

#include <algorithm>
#include <set>
#include <utility>

#include "messaging/model/MessagingContext.h"
#include "session/XmppGroupMember.h"
#include "session/ZREndpointProtocol.h"

namespace qv {

namespace {

// The user may be listed by GUID or by phone number. An own value that is still empty is skipped,
// or a row with an empty address would pass for the user.
bool isOwn(const MessagingContext& context, const std::string& address) {
    const std::string guid = context.ownGuid();
    const std::string phone = context.ownPhoneNumber();
    return (!guid.empty() && address == guid) || (!phone.empty() && address == phone);
}

std::string joined(const std::vector<std::string>& names) {
    std::string text;
    for (const auto& name : names) text += (text.empty() ? "" : ", ") + name;
    return text;
}

}  // namespace

std::vector<std::shared_ptr<ZREndpointProtocol>> GroupChatMembers::sortedEndpoints(MessagingContext& context,
                                                                                   const std::string& groupGuid) {
    // A failed read is treated like a group without members.
    auto rows = XmppGroupMember::fetchMembers(context.store(), groupGuid).value_or(
        std::vector<std::shared_ptr<XmppGroupMember>>{});
    // A stable sort keeps rows of equal priority in the order the store gave them, so names do not
    // change places between calls.
    std::stable_sort(rows.begin(), rows.end(), [](const auto& a, const auto& b) { return a->priority() < b->priority(); });
    // Moves the user's rows to the end without disturbing the order of the others. With the user
    // at priority 0, A at 2 and B at 1, the sort gives user, B, A and this step B, A, user.
    std::stable_partition(rows.begin(), rows.end(), [&](const auto& row) { return !isOwn(context, row->endpoint()); });
    // Each member once, the user once, however often the rows name them (a store may hold
    // repeats the service sent before they were kept once).
    std::vector<std::shared_ptr<ZREndpointProtocol>> endpoints;
    std::set<std::string> seen;
    bool ownSeen = false;
    for (const auto& row : rows) {
        auto endpoint = context.endpointFor(row->endpoint());
        // Repeats are found by the normalised string, so two spellings of one address count once.
        // Rows for which the context has no endpoint are left out.
        if (!endpoint || !seen.insert(endpoint->normalizedString()).second) continue;
        // The user's GUID and phone number normalise to different strings and so get past the
        // check above. exchange() returns the old flag and sets it: the first own row is kept,
        // later ones are skipped, and rows of others never touch the flag.
        if (isOwn(context, row->endpoint()) && std::exchange(ownSeen, true)) continue;
        endpoints.push_back(std::move(endpoint));
    }
    return endpoints;
}

std::string GroupChatMembers::name(MessagingContext& context, const std::string& groupGuid) {
    std::vector<std::string> names;
    for (const auto& endpoint : sortedEndpoints(context, groupGuid)) {
        names.push_back(isOwn(context, endpoint->normalizedString()) ? context.localized("You")
                                                                      : endpoint->contactDisplayName());
    }
    // Reached with no names when the group has no rows or none of them gives an endpoint.
    return names.empty() ? context.localized("Group") : joined(names);
}

// Compares with the GUID alone, unlike isOwn(): a row that lists the user by phone number does not
// count. Without a GUID, or when the read fails, the answer is no.
bool GroupChatMembers::isUserInGroup(MessagingContext& context, const std::string& groupGuid) {
    const std::string guid = context.ownGuid();
    if (guid.empty()) return false;
    auto rows = XmppGroupMember::fetchMembers(context.store(), groupGuid);
    return rows && std::any_of(rows->begin(), rows->end(), [&](const auto& row) { return row->endpoint() == guid; });
}

std::string GroupChatMembers::otherMembersSubtitle(MessagingContext& context, const std::string& groupGuid,
                                                   const std::shared_ptr<ZREndpointProtocol>& excluding) {
    std::vector<std::string> names;
    for (const auto& endpoint : sortedEndpoints(context, groupGuid)) {
        // `excluding` is compared by pointer, so it has to be the same object the context hands
        // out for that member. Null excludes nobody, as the list holds no null endpoints.
        if (endpoint == excluding || isOwn(context, endpoint->normalizedString())) continue;
        names.push_back(endpoint->contactDisplayName());
    }
    if (names.empty()) return context.localized("To You & other members of the group");
    const std::string format = context.localized("To You & %@");
    std::string text = format;
    // The placeholder's position is left to the translation. A translation without "%@" is shown
    // as it stands, and the names are inserted in one replacement, so a "%@" inside a name is not
    // expanded.
    if (auto at = text.find("%@"); at != std::string::npos) text.replace(at, 2, joined(names));
    return text;
}

}  // namespace qv
