/*
 * Answers group requests and pushes group lists from one shared state, script.groups. A make-group
 * that succeeds takes the next scripted id and stores its members there, so a later query-group or
 * push for that id lists them. Query replies and pushes both go through groupOperationTop and so
 * look alike. Requests are matched by name alone and recorded before the script decides how to
 * answer.
 */
#include "tools/LocalGroups.h"

#include "foundation/XmlEscaping.h"
#include "session/ZRStanza.h"

namespace qv {
namespace {

// The type is passed apart from the member because a refusal reports a scripted type in place of
// the member's own.
std::shared_ptr<ZRStanza> memberElement(const LocalGroups::Member& member, const std::string& type) {
    auto element = ZRStanza::initWithName("member");
    element->addAttributeNamed("member-type", type);
    element->addAttributeNamed(member.byGuid ? "guid" : "phone", member.address);
    element->addAttributeNamed("priority", member.priority);
    if (member.admin) element->addAttributeNamed("admin", std::string("true"));
    return element;
}

}  // namespace

// An id the script doesn't know still gives a group-operation, only without members, so a query
// for it gets a result and not an error.
std::string LocalGroups::groupOperationTop(const std::string& id) const {
    auto top = ZRStanza::initWithNameNamespaceUri("group-operation-top", namespaces_.messaging());
    top->addAttributeNamed("group-id", id);
    auto operation = ZRStanza::initWithName("group-operation");
    operation->addAttributeNamed("operation-type", std::string("initial"));
    if (auto found = script.groups.find(id); found != script.groups.end()) {
        for (const auto& member : found->second) operation->addChild(memberElement(member, member.type));
    }
    top->addChild(std::move(operation));
    return top->description();
}

std::optional<LocalService::IqReply> LocalGroups::answerIq(LocalService::Connection&, int8_t, const ZRStanza& request) {
    using Kind = LocalService::IqReply::Kind;
    if (request.name() == "query-group") {
        const std::string* id = request.attributes().find("group-id");
        // Recorded ahead of the silence check, so unanswered queries are kept too; a missing
        // group-id is kept as an empty string.
        queriedGroups.push_back(id ? *id : std::string());
        if (script.silentQueries) return LocalService::IqReply{Kind::silence, ""};
        return LocalService::IqReply{Kind::result, groupOperationTop(id ? *id : std::string())};
    }
    if (request.name() != "make-group") return std::nullopt;

    std::vector<Member> members;
    std::vector<std::string> addresses;
    for (const auto& child : request.children()) {
        const std::string* guid = child->attributes().find("guid");
        const std::string* phone = child->attributes().find("phone");
        const std::string* priority = child->attributes().find("priority");
        // Children with neither address are skipped; when both are present the guid wins, and
        // byGuid keeps which attribute to write back.
        if (!guid && !phone) continue;
        members.push_back({guid ? *guid : *phone, guid != nullptr, "qvrn",
                           priority ? std::optional<std::string>(*priority) : std::nullopt, false});
        addresses.push_back(members.back().address);
    }
    madeGroups.push_back(addresses);

    auto response = ZRStanza::initWithNameNamespaceUri("make-group-response", namespaces_.messaging());
    // Added before the outcome is chosen, so a scripted errorcode or message also goes out with a
    // successful reply.
    if (script.errorCode) response->addChild(ZRStanza::initWithNameStringValue("errorcode", *script.errorCode));
    if (script.message) response->addChild(ZRStanza::initWithNameStringValue("message", *script.message));
    auto listed = ZRStanza::initWithName("members");
    // A refusal leaves newGroupIds and groups as they were. Only members named in refusedMembers
    // are listed, and with no match the members element is left out.
    if (script.refuseMakeGroup || script.newGroupIds.empty()) {
        for (const auto& member : members) {
            auto refused = script.refusedMembers.find(member.address);
            if (refused != script.refusedMembers.end()) listed->addChild(memberElement(member, refused->second));
        }
        if (!listed->children().empty()) response->addChild(std::move(listed));
        return LocalService::IqReply{Kind::error, response->description()};
    }
    // Taken by copy, since the erase that follows invalidates a reference to the front. With ids
    // "a" and "b", the first group made gets "a", the second "b", and a third is refused.
    const std::string id = script.newGroupIds.front();
    script.newGroupIds.erase(script.newGroupIds.begin());
    script.groups[id] = members;
    response->addChild(ZRStanza::initWithNameStringValue("group-id", id));
    for (const auto& member : members) listed->addChild(memberElement(member, member.type));
    response->addChild(std::move(listed));
    return LocalService::IqReply{Kind::result, response->description()};
}

void LocalGroups::received(LocalService::Connection&, int8_t, const ZRStanza& stanza) {
    if (stanza.name() != "sms-sync") return;
    const std::string* cutoff = stanza.attributes().find("cutoff");
    messageCutoffs.push_back(cutoff ? *cutoff : std::string());
}

void LocalGroups::loggedIn(LocalService::Connection& connection) {
    if (script.pushGroupsAtLogin && !script.groups.empty()) pushGroupOperations(connection);
}

void LocalGroups::pushGroupOperations(LocalService::Connection& connection, const std::vector<std::string>& ids,
                                      const std::optional<std::string>& from) {
    std::string text = "<group-operations";
    appendXmlAttribute(text, "xmlns", namespaces_.messaging());
    if (from) appendXmlAttribute(text, "from", *from);
    text += ">";
    // The map walk sends all groups in the order of their ids; a given list keeps its own order,
    // repeats included.
    if (ids.empty()) {
        for (const auto& [id, members] : script.groups) text += groupOperationTop(id);
    } else {
        for (const auto& id : ids) text += groupOperationTop(id);
    }
    text += "</group-operations>";
    connection.sendStanza(0, text);
}

void LocalGroups::pushGroupNotification(LocalService::Connection& connection) {
    connection.sendStanza(0, "<group-operation-notification xmlns=\"" + namespaces_.messaging() + "\"/>");
}

}  // namespace qv
