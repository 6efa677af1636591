#pragma once

#include <memory>

#include "apps/quenvora/TabParts.h"

namespace qv {

// The Messages tab: the conversation list, its alerts, deletes behind the login wait and
// its contact actions; its links are named to the link audit as it is made.
// Main queue only.
class MessagesCoordinator {
public:
    explicit MessagesCoordinator(TabParts parts);
    MessagesCoordinator(const MessagesCoordinator&) = delete;
    MessagesCoordinator& operator=(const MessagesCoordinator&) = delete;

    // The Messages tab's content, made anew on each selection.
    std::shared_ptr<platform::ui::ViewController> makeMessagesTab();

private:
    TabParts parts_;
};

}  // namespace qv
