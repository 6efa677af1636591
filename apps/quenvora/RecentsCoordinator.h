#pragma once

#include <memory>

#include "apps/quenvora/TabParts.h"

namespace qv {

class VoicemailsViewController;

// The Calls tab (the recents list with its call details) and the voicemail list it and the
// notifications open; each screen's links are named to the link audit as it is made.
// Main queue only.
class RecentsCoordinator {
public:
    explicit RecentsCoordinator(TabParts parts);
    RecentsCoordinator(const RecentsCoordinator&) = delete;
    RecentsCoordinator& operator=(const RecentsCoordinator&) = delete;

    // The Calls tab's content, made anew on each selection.
    std::shared_ptr<platform::ui::ViewController> makeCallsTab();
    // A voicemail list for the detail column.
    std::shared_ptr<VoicemailsViewController> makeVoicemails();

private:
    TabParts parts_;
};

}  // namespace qv
