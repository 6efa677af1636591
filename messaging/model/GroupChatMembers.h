#pragma once

#include <memory>
#include <string>
#include <vector>

namespace qv {

class MessagingContext;
class ZREndpointProtocol;

// What a group chat shows of its stored members (the "XmppGroupMember" rows): their endpoints in
// the service's order with the user's own last, the group's name, whether the user belongs to
// it and the subtitle naming the other members. Main queue only.
class GroupChatMembers {
public:
    // By priority, smallest first (equal priorities keep the store's order), the user's own row
    // moved to the end; each member once, the user once.
    static std::vector<std::shared_ptr<ZREndpointProtocol>> sortedEndpoints(MessagingContext& context,
                                                                            const std::string& groupGuid);
    // The members' names joined by ", " ("You" for the user); "Group" without members.
    static std::string name(MessagingContext& context, const std::string& groupGuid);
    // A member row names the user's own service id.
    static bool isUserInGroup(MessagingContext& context, const std::string& groupGuid);
    // "To You & <the others>", leaving out `excluding` (usually the sender) and the user.
    static std::string otherMembersSubtitle(MessagingContext& context, const std::string& groupGuid,
                                            const std::shared_ptr<ZREndpointProtocol>& excluding);
};

}  // namespace qv
