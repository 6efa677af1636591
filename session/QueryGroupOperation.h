#pragma once

#include <memory>
#include <string>

#include "foundation/MainQueueBaseOperation.h"
#include "platform/Runtime.h"

namespace qv {

class GroupChats;

// Asks the service for the members of one group ("query-group") and applies the answer. It
// holds the queue of one-at-a-time operations only as long as the request's own time-out
// (`XmppStreamIqHandler::kRequestTimeout`): a reply that never comes does not keep every later
// operation waiting for the IQ layer's next sweep. An empty member list is not applied (it would
// wipe the stored members, which pushed lists never do). Runs on the main queue.
class QueryGroupOperation : public MainQueueBaseOperation {
public:
    QueryGroupOperation(std::string groupGuid, std::weak_ptr<GroupChats> groups, platform::Runtime& runtime);

    const std::string& groupGuid() const { return groupGuid_; }

    void execute() override;

private:
    std::string groupGuid_;
    std::weak_ptr<GroupChats> groups_;
    platform::Clock& clock_;
    platform::TimerHandle timeout_;
};

}  // namespace qv
