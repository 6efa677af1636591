#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "session/ServiceNamespaces.h"
#include "tools/LocalService.h"

namespace qv {

// Plays the service's group chats: makes groups ("make-group"), tells their members
// ("query-group"), pushes member lists ("group-operations") and new-message notices
// ("group-operation-notification"), and records the app's requests for newer messages
// ("sms-sync"). Service loop only.
class LocalGroups : public LocalService::Feature {
public:
    struct Member {
        std::string address;
        bool byGuid = true;  // "guid", else "phone"
        std::string type = "qvrn";
        std::optional<std::string> priority;
        bool admin = false;
    };
    struct Script {
        // The groups the service knows, by id.
        std::map<std::string, std::vector<Member>> groups;
        // The ids given to the groups made next, in order; when none is left, "make-group" is
        // refused.
        std::vector<std::string> newGroupIds;
        // Refuse "make-group": the members named here are reported with these types.
        std::map<std::string, std::string> refusedMembers;
        bool refuseMakeGroup = false;
        std::optional<std::string> errorCode;
        std::optional<std::string> message;
        // Leave "query-group" unanswered.
        bool silentQueries = false;
        // Push every known group's members at login.
        bool pushGroupsAtLogin = false;
    };

    LocalGroups() = default;
    explicit LocalGroups(Script script, ServiceNamespaces namespaces = {})
        : script(std::move(script)), namespaces_(std::move(namespaces)) {}

    std::optional<LocalService::IqReply> answerIq(LocalService::Connection& connection, int8_t stream,
                                                  const ZRStanza& request) override;
    void received(LocalService::Connection& connection, int8_t stream, const ZRStanza& stanza) override;
    void loggedIn(LocalService::Connection& connection) override;

    // Pushes the members of the groups `ids` (all known groups when empty) in one
    // "group-operations", naming `from` as its sender when given.
    void pushGroupOperations(LocalService::Connection& connection, const std::vector<std::string>& ids = {},
                             const std::optional<std::string>& from = std::nullopt);
    void pushGroupNotification(LocalService::Connection& connection);

    Script script;
    // What the app asked.
    std::vector<std::string> queriedGroups;
    std::vector<std::vector<std::string>> madeGroups;  // the member addresses of each "make-group"
    std::vector<std::string> messageCutoffs;             // "cutoff" of each "sms-sync"

private:
    std::string groupOperationTop(const std::string& id) const;

    ServiceNamespaces namespaces_;
};

}  // namespace qv
