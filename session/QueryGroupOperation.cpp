/*
 * Asks for a group's members and finishes on the reply or the time-out, whichever comes first.
 * Both callbacks hold the operation weakly and do nothing once it is gone.
 */
#include "session/QueryGroupOperation.h"

#include "session/GroupChats.h"
#include "session/PYXGroupInfoStanzaHandler.h"
#include "session/XmppStreamIqHandler.h"

namespace qv {

QueryGroupOperation::QueryGroupOperation(std::string groupGuid, std::weak_ptr<GroupChats> groups,
                                         platform::Runtime& runtime)
    : MainQueueBaseOperation(runtime.mainQueue),
      groupGuid_(std::move(groupGuid)),
      groups_(std::move(groups)),
      clock_(runtime.clock) {}

void QueryGroupOperation::execute() {
    auto groups = groups_.lock();
    auto handler = groups && groups->parts_.groupHandler ? groups->parts_.groupHandler() : nullptr;
    if (!handler) return finish();  // no main world yet: the next use of the group asks again

    std::weak_ptr<QueryGroupOperation> weak = std::static_pointer_cast<QueryGroupOperation>(shared_from_this());
    timeout_ = clock_.schedule(XmppStreamIqHandler::kRequestTimeout, [weak] {
        if (auto self = weak.lock()) self->finish();
    });
    handler->queryGroup(groupGuid_, [weak](std::optional<std::vector<GroupMemberInfo>> members) {
        auto self = weak.lock();
        // A reply that arrives after the time-out is ignored, even if it holds members.
        if (!self || self->isFinished()) return;
        self->timeout_.cancel();
        // Finishes before looking at the answer, so a missing or empty list also lets the next
        // operation run.
        self->finish();
        if (!members || members->empty()) return;
        if (auto groups = self->groups_.lock()) groups->updateGroupMembers(self->groupGuid_, *members);
    });
}

}  // namespace qv
