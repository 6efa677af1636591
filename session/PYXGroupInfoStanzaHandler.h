#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "foundation/StringTable.h"
#include "session/GroupMemberInfo.h"
#include "session/QVRNStanzaHandler.h"
#include "session/ServiceNamespaces.h"
#include "session/ZREndpointProtocol.h"

namespace qv {

// The main world's handler of the service's group-chat protocol: creates groups
// ("make-group"), asks for the members of a group ("query-group"), and follows the member lists
// the service pushes ("group-operations") and its notice of new group messages
// ("group-operation-notification"). Pushes are taken only from the service's own address. Every
// member list received is handed to `Links::updateGroupMembers`. Main queue only; keeps no state
// between requests.
class PYXGroupInfoStanzaHandler : public QVRNStanzaHandler {
public:
    static constexpr const char* kXmppGroupContactMembersUpdatedNotification = "contact.group.memberupdated.notification";

    // What the handler needs of the session around it.
    struct Links {
        // The signed-in account's message cut-off; none without an account.
        std::function<std::optional<int64_t>()> messageCutoff{};
        // Asks the service for the messages newer than a cut-off (the messaging handler).
        std::function<void(int64_t cutoff)> checkMessagesNewerThan{};
        // The endpoint of the signed-in user's own service id; none without a profile.
        std::function<std::shared_ptr<ZREndpointProtocol>()> ownEndpoint{};
        // Finds or creates the endpoint of an address (the session hub).
        std::function<std::shared_ptr<ZREndpointProtocol>(const std::string& address)> endpointForString{};
        // Applies a member list to the stored members of a group.
        std::function<void(const std::string& groupGuid, const std::vector<GroupMemberInfo>& members)> updateGroupMembers{};
    };

    using MakeGroupSuccess = std::function<void(const std::string& groupId, const std::optional<std::string>& serverText)>;
    using MakeGroupFailure = std::function<void(const std::string& errorText, const std::vector<std::string>& refusedNames)>;
    using QueryCompletion = std::function<void(std::optional<std::vector<GroupMemberInfo>> members)>;

    PYXGroupInfoStanzaHandler(std::shared_ptr<CommKitElementalStream> stream, ServiceNamespaces namespaces, Links links,
                              const StringTable& strings = StringTable::main());

    // "group-operations" and "group-operation-notification".
    void handleStanza(const std::shared_ptr<ZRStanza>& stanza) override;

    // Creates a group of the phone and service endpoints among `endpoints`. Exactly one of the
    // callbacks is called once, also after a time-out.
    void sendMakeGroupForEndpoints(const std::vector<std::shared_ptr<ZREndpointProtocol>>& endpoints,
                                   MakeGroupSuccess success, MakeGroupFailure failure);
    // Asks for the members of a group: the completion gets the list read from the reply (maybe
    // empty), or none after an error or a time-out.
    void queryGroup(const std::string& groupId, QueryCompletion completion);

    const std::string& nameSpaceURI() const { return nameSpaceURI_; }

    // The "make-group" body for `endpoints` (phone endpoints by "phone", service ones by "guid").
    std::shared_ptr<ZRStanza> makeGroupBody(const std::vector<std::shared_ptr<ZREndpointProtocol>>& endpoints) const;
    // The user-facing text a response element carries: the maintenance text for "errorcode" 2,
    // else its "message" text; none otherwise.
    std::optional<std::string> serverText(const ZRStanza& response) const;

protected:
    void didBind() override;

private:
    void handleMakeGroupResult(const std::shared_ptr<ZRStanza>& response, const MakeGroupSuccess& success,
                               const MakeGroupFailure& failure, const std::string& defaultError);
    void handleMakeGroupRefusal(const std::shared_ptr<ZRStanza>& iq, const MakeGroupFailure& failure,
                                const std::string& defaultError);

    std::string nameSpaceURI_;
    Links links_;
    const StringTable& strings_;
};

}  // namespace qv
