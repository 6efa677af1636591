/*
 * Speaks the group-chat part of the service's XMPP protocol. Pushed stanzas enter through
 * handleStanza and leave through the functions in links_, while the two requests write an iq and
 * take the answer in callbacks. Creating a group builds its body with makeGroupBody and ends in
 * handleMakeGroupResult or handleMakeGroupRefusal, which both use serverText for what the user may
 * read. Each link may be empty and is tested before it is called. Callbacks and the fallback text
 * travel inside the lambdas, not in the object.
 */
#include "session/PYXGroupInfoStanzaHandler.h"

#include "session/ServiceAddress.h"
#include "session/XmppQvrnGuidEndpoint.h"
#include "session/XmppStreamIqHandler.h"

namespace qv {
namespace {

// The English texts are also the keys given to localizedString, so changing a word here changes
// the key that is looked up.
constexpr std::string_view kDefaultError =
    "New groups cannot be created right now. Please try again in a few minutes.";
constexpr std::string_view kMaintenanceText =
    "The Vormelian servers are undergoing maintenance right now. Please try again in a few minutes.";
constexpr std::string_view kRefusedMembersText =
    "The following contacts do not have valid phone numbers and cannot be invited to a group:\n";
constexpr std::string_view kRefusedMembersComment = "Dialog for listing names that cannot be added to a group chat.";

// A missing child and a child without text both give nullopt, so callers need only one test.
std::optional<std::string> childText(const ZRStanza& element, std::string_view name) {
    auto child = element.childByName(name);
    if (!child || !child->text()) return std::nullopt;
    return child->text();
}

}  // namespace

PYXGroupInfoStanzaHandler::PYXGroupInfoStanzaHandler(std::shared_ptr<CommKitElementalStream> stream,
                                                     ServiceNamespaces namespaces, Links links,
                                                     const StringTable& strings)
    : QVRNStanzaHandler(std::move(stream)),
      nameSpaceURI_(namespaces.messaging()),
      links_(std::move(links)),
      strings_(strings) {}

void PYXGroupInfoStanzaHandler::didBind() {
    addStanzaHandlerForNames({"group-operation-notification", "group-operations"});
}

void PYXGroupInfoStanzaHandler::handleStanza(const std::shared_ptr<ZRStanza>& stanza) {
    // The sender is checked before the name, so a stanza from elsewhere can neither start a
    // message fetch nor change a member list.
    if (!stanza || !stream() || !isFromServiceAddress(*stanza, *stream())) return;
    if (stanza->name() == "group-operation-notification") {
        // The optional is tested, not its value: a cut-off of 0 still triggers the request, and
        // only a missing one suppresses it.
        auto cutoff = links_.messageCutoff ? links_.messageCutoff() : std::nullopt;
        if (cutoff && links_.checkMessagesNewerThan) links_.checkMessagesNewerThan(*cutoff);
    } else if (stanza->name() == "group-operations") {
        GroupMemberReader reader;
        for (const auto& top : stanza->children()) {
            const std::string* groupId = top->attributes().find("group-id");
            if (top->name() != "group-operation-top" || !groupId) continue;
            auto members = reader.readGroupOperationTop(*top);
            // An operation that yields no members is skipped, because passing on an empty list
            // would tell the store that the group has nobody in it.
            if (!members.empty() && links_.updateGroupMembers) links_.updateGroupMembers(*groupId, members);
        }
    }
}

std::shared_ptr<ZRStanza> PYXGroupInfoStanzaHandler::makeGroupBody(
    const std::vector<std::shared_ptr<ZREndpointProtocol>>& endpoints) const {
    auto body = ZRStanza::initWithNameNamespaceUri("make-group", nameSpaceURI_);
    body->addAttributeNamed("group-type", std::string("mms"));
    // Pre-incremented below, so priorities start at 1 and rise only for members that are written:
    // phone, other, guid gives priorities 1 and 2 with no gap.
    int64_t priority = 0;
    for (const auto& endpoint : endpoints) {
        const char* kind = nullptr;
        if (endpoint->isPhoneNumber()) {
            kind = "phone";
        } else if (std::dynamic_pointer_cast<XmppQvrnGuidEndpoint>(endpoint)) {
            kind = "guid";
        } else {
            // Endpoints of other kinds are left out silently; the request is still sent, even if
            // no member remains.
            continue;
        }
        auto member = ZRStanza::initWithName("member");
        member->addAttributeNamed("priority", std::to_string(++priority));
        member->addAttributeNamed(kind, endpoint->normalizedString());
        body->addChild(std::move(member));
    }
    return body;
}

std::optional<std::string> PYXGroupInfoStanzaHandler::serverText(const ZRStanza& response) const {
    // A missing errorcode compares unequal to "2" and falls through to the message. An empty
    // message counts as none, which lets the caller use its own text.
    if (childText(response, "errorcode") == "2") return strings_.localizedString(kMaintenanceText);
    if (auto message = childText(response, "message"); message && !message->empty()) return message;
    return std::nullopt;
}

void PYXGroupInfoStanzaHandler::sendMakeGroupForEndpoints(const std::vector<std::shared_ptr<ZREndpointProtocol>>& endpoints,
                                                          MakeGroupSuccess success, MakeGroupFailure failure) {
    // Looked up before anything is sent and copied into both lambdas, because they may have to
    // report a failure after this handler, and its access to the strings, is gone.
    std::string defaultError = strings_.localizedString(kDefaultError);
    auto* iq = iqHandler();
    if (!iq) {
        if (failure) failure(defaultError, {});
        return;
    }
    // The pending request must not keep the handler alive. If the handler has gone by the time the
    // answer comes, even a successful one is reported as a failure with the default text, so the
    // caller still hears back once.
    auto weak = weakSelf<PYXGroupInfoStanzaHandler>();
    iq->writeIqWithTypeBodyStanza(
        "set", *makeGroupBody(endpoints),
        [weak, success, failure, defaultError](const std::shared_ptr<ZRStanza>& response) {
            if (auto self = weak.lock()) return self->handleMakeGroupResult(response, success, failure, defaultError);
            if (failure) failure(defaultError, {});
        },
        [weak, failure, defaultError](const std::shared_ptr<ZRStanza>& iq) {
            if (auto self = weak.lock()) return self->handleMakeGroupRefusal(iq, failure, defaultError);
            if (failure) failure(defaultError, {});
        });
}

// A result counts as success only if it is a make-group-response with a non-missing group-id. The
// member list is stored before success is called, so the callback can already rely on it. An error
// code does not turn the result into a failure: its text is passed to success.
void PYXGroupInfoStanzaHandler::handleMakeGroupResult(const std::shared_ptr<ZRStanza>& response,
                                                      const MakeGroupSuccess& success,
                                                      const MakeGroupFailure& failure,
                                                      const std::string& defaultError) {
    auto fail = [&] {
        if (failure) failure(defaultError, {});
    };
    if (!response || response->name() != "make-group-response") return fail();
    auto groupId = childText(*response, "group-id");
    if (!groupId) return fail();
    // Without a members element the store is left alone, and the user is not added either.
    if (auto listed = response->childByName("members")) {
        GroupMemberReader reader;
        std::vector<GroupMemberInfo> members;
        for (const auto& child : listed->children()) {
            if (auto member = reader.readMember(*child, GroupMemberReader::allTypes())) members.push_back(std::move(*member));
        }
        // The user's own entry is appended last, with priority 0 and the administrator flag set.
        // Without a profile the list is passed on as it is, even when empty.
        if (auto own = links_.ownEndpoint ? links_.ownEndpoint() : nullptr) {
            members.push_back({own->normalizedString(), 0, true, GroupMemberType::vormelian});
        }
        if (links_.updateGroupMembers) links_.updateGroupMembers(*groupId, members);
    }
    if (success) success(*groupId, serverText(*response));
}

// Everything here serves the failure callback, so without one there is nothing to do. The text is
// chosen in order: server text, a composed list of refused names, the default error.
void PYXGroupInfoStanzaHandler::handleMakeGroupRefusal(const std::shared_ptr<ZRStanza>& iq,
                                                       const MakeGroupFailure& failure,
                                                       const std::string& defaultError) {
    if (!failure) return;
    auto response = iq ? iq->childByName("make-group-response") : nullptr;
    if (!response) return failure(defaultError, {});
    auto text = serverText(*response);
    auto listed = response->childByName("members");
    if (!listed) return failure(text.value_or(defaultError), {});

    GroupMemberReader reader;
    std::vector<std::string> names;
    for (const auto& child : listed->children()) {
        auto member = reader.readMember(*child, GroupMemberReader::allTypes());
        // Only invalid and deleted members explain the refusal; the others in the list could have
        // been invited.
        if (!member || (member->type != GroupMemberType::invalid && member->type != GroupMemberType::deleted)) continue;
        auto endpoint = links_.endpointForString ? links_.endpointForString(member->endpointString) : nullptr;
        if (!endpoint) continue;
        names.push_back(endpoint->contactDisplayName() + " (" + endpoint->labeledDisplayString() + ")");
    }
    // The names are composed into the text only when the server gave none, but they are passed to
    // the callback in either case.
    if (!text && !names.empty()) {
        std::string composed = strings_.localizedString(kRefusedMembersText, kRefusedMembersComment);
        // The heading already ends in a line break, so the first name follows a blank line:
        // "group:\n" and "\n   Ann (home: 1)".
        for (const auto& name : names) composed += "\n   " + name;
        text = std::move(composed);
    }
    failure(text.value_or(defaultError), names);
}

// The lambdas capture only the completion and not the handler, so the answer is delivered even if
// the handler is gone by then. The list goes to the completion alone; stored members are not
// updated here.
void PYXGroupInfoStanzaHandler::queryGroup(const std::string& groupId, QueryCompletion completion) {
    auto* iq = iqHandler();
    if (!iq) {
        if (completion) completion(std::nullopt);
        return;
    }
    auto body = ZRStanza::initWithNameNamespaceUri("query-group", nameSpaceURI_);
    body->addAttributeNamed("group-id", groupId);
    iq->writeIqWithTypeBodyStanza(
        "set", *body,
        [completion](const std::shared_ptr<ZRStanza>& reply) {
            GroupMemberReader reader;
            // A missing reply gives an empty list, which differs from nullopt: nullopt stands for
            // an error, a time-out or no iq handler.
            if (completion) completion(reply ? reader.readGroupOperationTop(*reply) : std::vector<GroupMemberInfo>{});
        },
        [completion](const std::shared_ptr<ZRStanza>&) {
            if (completion) completion(std::nullopt);
        });
}

}  // namespace qv
