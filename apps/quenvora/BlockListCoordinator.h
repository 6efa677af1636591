#pragma once

#include <memory>
#include <vector>

#include "apps/quenvora/HeadlessApp.h"

namespace qv {

class Blacklist;

// The block list the settings keep: fetched once there is a signed-in profile (so a session to
// ask), with the contacts' copy following every change of it. Made once the app has finished
// launching; the call screens, the tabs and the settings ask it for the list as it is now. Main
// queue only.
class BlockListCoordinator {
public:
    struct Parts {
        HeadlessApp::Parts& appParts;
        HeadlessApp& app;
        // The app's life: expired once the app is going.
        std::weak_ptr<bool> alive;
    };

    explicit BlockListCoordinator(Parts parts);
    ~BlockListCoordinator();
    BlockListCoordinator(const BlockListCoordinator&) = delete;
    BlockListCoordinator& operator=(const BlockListCoordinator&) = delete;

    // The list; none before the first signed-in profile.
    const std::shared_ptr<Blacklist>& list() const { return list_; }

    // A block list over the app's preferences whose requests reach the main world when made. Each
    // one follows the others' commits (the contact screens keep one of their own).
    static std::shared_ptr<Blacklist> makeList(platform::Runtime& runtime, HeadlessApp& app);

private:
    Parts parts_;
    std::shared_ptr<Blacklist> list_;
    std::vector<platform::ObserverToken> observers_;
};

}  // namespace qv
