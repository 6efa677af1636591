#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/OperationQueue.h"
#include "platform/Runtime.h"
#include "session/GroupMemberInfo.h"
#include "session/XmppGroupContact.h"
#include "session/XmppGroupMember.h"
#include "session/XmppVCardInfo.h"
#include "session/ZREndpointProtocol.h"

namespace qv {

class CoreDataHelper;
class EndpointRegistry;
class PYXGroupInfoStanzaHandler;

// The session's part of group chats: the live group contacts, one per group id, the stored
// member rows behind them (`XmppGroupMember` in the main store), and the member queries of
// groups whose members were never stored, queued one at a time. Applies every member list the
// service sends (`updateGroupMembers`) and announces it with
// "contact.group.memberupdated.notification" (object: the group's endpoint, as a
// `ZREndpointProtocol`). Main queue only. Owns the group contacts; borrows the rest.
class GroupChats : public std::enable_shared_from_this<GroupChats> {
public:
    static constexpr const char* kNumberDidBurnNotification = "number.did.burn.notification";
    static constexpr const char* kPreviousNumberKey = "number.did.burn.preivious.number";

    struct Parts {
        platform::Runtime& runtime;
        EndpointRegistry& endpoints;
        CoreDataHelper& store;
        platform::OperationQueue& operations;
        // The main world's group handler; none while there is no main world.
        std::function<std::shared_ptr<PYXGroupInfoStanzaHandler>()> groupHandler;
        // The signed-in user's profile; none without one.
        std::function<std::shared_ptr<const XmppVCardInfo>()> profile;
        std::function<std::shared_ptr<ZREndpointProtocol>(const std::string& address)> endpointForString;
    };

    explicit GroupChats(Parts parts) : parts_(std::move(parts)) {}
    GroupChats(const GroupChats&) = delete;
    GroupChats& operator=(const GroupChats&) = delete;

    // The live contact of the group, or none.
    std::shared_ptr<XmppGroupContact> groupContact(const std::string& groupGuid) const;
    // The group's contact (the live one, or a new one); when the store holds no member rows for
    // the group (or is unavailable), a member query is queued as well.
    std::shared_ptr<XmppGroupContact> makeGroupContactQueryingMembers(const std::string& groupGuid);
    // The endpoint of `makeGroupContactQueryingMembers`; never none.
    std::shared_ptr<ZREndpointProtocol> tempContactEndpointFor(const std::string& groupGuid);

    // Replaces the group's stored members with `members`. With a live contact, or with no rows
    // stored yet, the member notification is posted and the contact's handler runs; a group with
    // stored rows but no live contact is only stored.
    void updateGroupMembers(const std::string& groupGuid, const std::vector<GroupMemberInfo>& members);

    // Follows number burns: member rows of the user's own service id take the given-up number.
    void start();

    // Whether a row's address is exactly `endpoint` (case and "+" count).
    static bool groupMembersContainEndpoint(const std::vector<std::shared_ptr<XmppGroupMember>>& rows,
                                            const std::string& endpoint);

    std::size_t liveContactCount() const { return contacts_.size(); }

private:
    friend class QueryGroupOperation;
    std::shared_ptr<XmppGroupContact> contactFor(const std::string& groupGuid);
    void postMembersUpdated(const XmppGroupContact& contact);
    void numberDidBurn(const platform::Notification& note);

    Parts parts_;
    std::map<std::string, std::shared_ptr<XmppGroupContact>, std::less<>> contacts_;
    platform::ObserverToken burnObserver_;
};

}  // namespace qv
