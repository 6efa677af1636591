/*
 * Creates the block list when a profile first arrives and mirrors its entries into the contacts
 * back end. Both steps are driven by notifications: one about the profile makes the list, and one
 * carrying the list's entries replaces the contacts' copy. The callbacks use this object and the
 * app by reference, so each checks the app's life before acting.
 */
#include "apps/quenvora/BlockListCoordinator.h"

#include <set>

#include "settings/Blacklist.h"
#include "shell/FlowManager.h"

namespace qv {

BlockListCoordinator::BlockListCoordinator(Parts parts) : parts_(std::move(parts)) {
    auto& runtime = parts_.appParts.runtime;
    std::weak_ptr<bool> alive = parts_.alive;
    // The block list is fetched once there is a signed-in profile, so a session to ask.
    observers_.push_back(runtime.notificationCenter.addObserver(
        FlowManager::kVCardUpdatedNotification, nullptr, [this, alive, &runtime](const platform::Notification& note) {
            // An existing list is kept, so later profile updates do not make another.
            if (alive.expired() || list_ || !note.userInfo.find("vcardInfo")) return;
            list_ = makeList(runtime, parts_.app);
        }));
    // The contacts' copy follows every change of the list.
    observers_.push_back(runtime.notificationCenter.addObserver(
        Blacklist::kUpdateNotification, nullptr, [this, alive](const platform::Notification& note) {
            const platform::Value* list = note.userInfo.find(Blacklist::kListKey);
            // A missing or non-array payload leaves the copy alone, but an empty array passes and
            // empties it.
            if (alive.expired() || !list || !list->asArray()) return;
            std::set<std::string> entries;
            for (const auto& entry : *list->asArray()) {
                // Entries that aren't text are skipped and duplicates collapse: "a", "a", 5
                // becomes just "a".
                if (const std::string* text = entry.asText()) entries.insert(*text);
            }
            parts_.app.contacts()->blackList()->setBlacklistedStrings(std::move(entries));
        }));
}

// Members go in reverse order, so the observer tokens are released before the list and parts their
// callbacks use.
BlockListCoordinator::~BlockListCoordinator() = default;

std::shared_ptr<Blacklist> BlockListCoordinator::makeList(platform::Runtime& runtime, HeadlessApp& app) {
    std::weak_ptr<ChatUniverse> hub = app.hub();
    return Blacklist::make({runtime, app.container().appUserDefaults(),
                            [hub]() -> std::shared_ptr<BlacklistStanzaHandler> {
                                // Looked up at each request, so the handler comes from the world
                                // current at that moment, or is null when there is none.
                                auto universe = hub.lock();
                                return universe && universe->world() ? universe->world()->blacklistHandler() : nullptr;
                            },
                            [settings = &app.serverSettings()] { return settings->blacklistMaxCount(); }});
}

}  // namespace qv
