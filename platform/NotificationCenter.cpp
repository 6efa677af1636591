/*
 * Keeps a table of weak registrations under a mutex and matches each posted notification against
 * it. Posting copies the matches under the lock and delivers after releasing it, so handlers may
 * post, add or remove observers themselves.
 */
#include "platform/NotificationCenter.h"

#include <algorithm>

namespace qv::platform {

ObserverToken NotificationCenter::addObserver(std::string name, const void* sender, NotificationHandler handler) {
    return addObserver(std::move(name), sender, &mainQueue_, std::move(handler));
}

ObserverToken NotificationCenter::addObserver(std::string name, const void* sender, Queue* queue,
                                              NotificationHandler handler) {
    auto token = std::make_shared<ObserverRegistration>(std::move(handler));
    std::lock_guard lock(mutex_);
    // Registrations whose tokens are gone are swept here, so the table does not grow unbounded.
    std::erase_if(entries_, [](const Entry& entry) { return entry.registration.expired(); });
    // The table holds the token weakly; the caller's copy is what keeps the registration alive.
    entries_.push_back(Entry{std::move(name), sender, queue, token});
    return token;
}

void NotificationCenter::removeObserver(const ObserverToken& token) {
    std::lock_guard lock(mutex_);
    std::erase_if(entries_, [&](const Entry& entry) {
        return entry.registration.expired() || entry.registration.lock() == token;
    });
}

void NotificationCenter::post(Notification note) {
    std::vector<Entry> targets;
    {
        std::lock_guard lock(mutex_);
        for (const auto& entry : entries_) {
            if (entry.name != note.name) continue;
            // A null filter accepts every post of that name; a set one also turns away posts
            // without an object.
            if (entry.sender && entry.sender != note.object.identity()) continue;
            targets.push_back(entry);
        }
    }
    // One immutable copy serves all the deliveries, including those that run after `post` has
    // returned.
    auto shared = std::make_shared<const Notification>(std::move(note));
    for (auto& entry : targets) {
        if (!entry.queue || entry.queue->isCurrent()) {
            // The locked pointer keeps the handler alive during the call, even if it releases its
            // own token.
            if (auto registration = entry.registration.lock()) registration->deliver(*shared);
        } else {
            entry.queue->async([weak = std::move(entry.registration), shared] {
                if (auto registration = weak.lock()) registration->deliver(*shared);
            });
        }
    }
}

}  // namespace qv::platform
