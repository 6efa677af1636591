/*
 * Keeps one contact per group id and brings the stored member rows in step with the lists that
 * arrive. Asking for a contact whose group has no rows also queues a query; lists are applied by
 * `updateGroupMembers`, which writes the rows before it tells anyone. Once `start` has run, a
 * number burn rewrites the rows that hold the user's own id.
 */
#include "session/GroupChats.h"

#include "foundation/CoreDataHelper.h"
#include "session/EndpointRegistry.h"
#include "session/PYXGroupInfoStanzaHandler.h"
#include "session/QueryGroupOperation.h"

namespace qv {

std::shared_ptr<XmppGroupContact> GroupChats::groupContact(const std::string& groupGuid) const {
    auto found = contacts_.find(groupGuid);
    return found == contacts_.end() ? nullptr : found->second;
}

std::shared_ptr<XmppGroupContact> GroupChats::contactFor(const std::string& groupGuid) {
    // `operator[]` adds an empty pointer for a new id, filled on the next line, so later calls for
    // that id get the same contact.
    auto& contact = contacts_[groupGuid];
    if (!contact) contact = XmppGroupContact::initWithGroupGuid(parts_.endpoints, groupGuid);
    return contact;
}

std::shared_ptr<XmppGroupContact> GroupChats::makeGroupContactQueryingMembers(const std::string& groupGuid) {
    auto contact = contactFor(groupGuid);
    auto rows = XmppGroupMember::fetchMembers(parts_.store, groupGuid);
    // A failed fetch counts as no rows. Queries already queued are not looked for: two calls
    // before the first reply queue two.
    if (rows && !rows->empty()) return contact;
    parts_.operations.addOperation(std::make_shared<QueryGroupOperation>(groupGuid, weak_from_this(), parts_.runtime));
    return contact;
}

std::shared_ptr<ZREndpointProtocol> GroupChats::tempContactEndpointFor(const std::string& groupGuid) {
    return makeGroupContactQueryingMembers(groupGuid)->endpoint();
}

void GroupChats::updateGroupMembers(const std::string& groupGuid, const std::vector<GroupMemberInfo>& members) {
    // The user is one member, whether the list names the service id or the number.
    std::vector<std::string> own;
    if (auto profile = parts_.profile ? parts_.profile() : nullptr) own = {profile->guidString(), profile->phoneNumber()};
    auto contact = groupContact(groupGuid);
    if (!contact) {
        auto rows = XmppGroupMember::fetchMembers(parts_.store, groupGuid);
        if (rows && !rows->empty()) {
            // With rows but no contact, nobody holds a contact to refresh, so none is made and
            // nothing is posted.
            XmppGroupMember::replaceMembers(parts_.store, groupGuid, members, own);
            return;
        }
        contact = contactFor(groupGuid);
    }
    XmppGroupMember::replaceMembers(parts_.store, contact->groupGuid(), members, own);
    // Posted after the rows are replaced, so an observer that fetches them finds the new list; the
    // contact's own handler comes last.
    postMembersUpdated(*contact);
    if (contact->onMembersDidResolveHandler) contact->onMembersDidResolveHandler();
}

void GroupChats::postMembersUpdated(const XmppGroupContact& contact) {
    std::shared_ptr<ZREndpointProtocol> endpoint = contact.endpoint();
    parts_.runtime.notificationCenter.post(PYXGroupInfoStanzaHandler::kXmppGroupContactMembersUpdatedNotification,
                                           endpoint);
}

bool GroupChats::groupMembersContainEndpoint(const std::vector<std::shared_ptr<XmppGroupMember>>& rows,
                                             const std::string& endpoint) {
    for (const auto& row : rows) {
        if (row->endpoint() == endpoint) return true;
    }
    return false;
}

void GroupChats::start() {
    // A second call keeps the first observer, so one burn is not handled twice.
    if (burnObserver_) return;
    // The observer holds the object weakly, since a strong capture would form a cycle through
    // `burnObserver_`. This needs an object owned by a `shared_ptr`; otherwise the weak pointer is
    // empty and burns are ignored.
    std::weak_ptr<GroupChats> weak = weak_from_this();
    burnObserver_ = parts_.runtime.notificationCenter.addObserver(
        kNumberDidBurnNotification, nullptr, [weak](const platform::Notification& note) {
            if (auto self = weak.lock()) self->numberDidBurn(note);
        });
}

void GroupChats::numberDidBurn(const platform::Notification& note) {
    const platform::Value* previous = note.userInfo.find(kPreviousNumberKey);
    const std::string* number = previous ? previous->asText() : nullptr;
    auto profile = parts_.profile ? parts_.profile() : nullptr;
    if (!number || !profile || !parts_.endpointForString) return;
    auto own = parts_.endpointForString(profile->guidString());
    if (!own) return;
    // Both addresses are normalised first because rows are matched by text. No group id is passed:
    // the change covers every group.
    XmppGroupMember::replaceEndpoint(parts_.store, own->normalizedString(),
                                     parts_.endpoints.formatter().normalizeNumber(*number));
}

}  // namespace qv
