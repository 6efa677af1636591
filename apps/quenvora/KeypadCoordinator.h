#pragma once

#include <memory>

#include "apps/quenvora/TabParts.h"

namespace qv {

// The Keypad tab: number entry and formatting, the caller lookup, calls and chats through
// the flow manager, the dialled number kept in the preferences and the keys' tones; its links are
// named to the link audit as it is made.
// Main queue only.
class KeypadCoordinator {
public:
    explicit KeypadCoordinator(TabParts parts);
    KeypadCoordinator(const KeypadCoordinator&) = delete;
    KeypadCoordinator& operator=(const KeypadCoordinator&) = delete;

    // The Keypad tab's content, made anew on each selection.
    std::shared_ptr<platform::ui::ViewController> makeKeypadTab();

private:
    TabParts parts_;
};

}  // namespace qv
