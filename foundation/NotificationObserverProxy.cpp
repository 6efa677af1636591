#include "foundation/NotificationObserverProxy.h"

#include <atomic>
#include <utility>

namespace qv {

struct NotificationObserverProxy::State {
    platform::NotificationCenter& center;
    std::set<platform::ObserverToken> observers;

    void remove(const platform::ObserverToken& token) {
        observers.erase(token);
        center.removeObserver(token);
    }
};

NotificationObserverProxy::NotificationObserverProxy(platform::NotificationCenter& center)
    : state_(std::make_shared<State>(State{center, {}})) {}

// The centre holds registrations weakly: releasing the tokens ends them, without touching a
// centre that may already be gone when the proxy's owner outlives it.
NotificationObserverProxy::~NotificationObserverProxy() = default;

const std::set<platform::ObserverToken>& NotificationObserverProxy::observers() const { return state_->observers; }

void NotificationObserverProxy::addObserverForNotification(std::string name, platform::Queue* queue, bool observeOnce,
                                                           platform::NotificationHandler handler) {
    if (!observeOnce) {
        state_->observers.insert(state_->center.addObserver(std::move(name), nullptr, queue, std::move(handler)));
        return;
    }
    // The wrapper learns its own token once the centre has returned it.
    auto own = std::make_shared<std::weak_ptr<platform::ObserverRegistration>>();
    auto delivered = std::make_shared<std::atomic<bool>>(false);
    std::weak_ptr<State> weakState = state_;
    auto once = [weakState, own, delivered, handler = std::move(handler)](const platform::Notification& note) {
        // Posts racing on other threads may already have queued a second delivery.
        if (delivered->exchange(true)) return;
        if (auto token = own->lock()) {
            if (auto state = weakState.lock()) {
                auto& mainQueue = state->center.mainQueue();
                // The token set belongs to the main queue.
                if (mainQueue.isCurrent()) {
                    state->remove(token);
                } else {
                    mainQueue.async([weakState, token] {
                        if (auto live = weakState.lock()) live->remove(token);
                    });
                }
            }
        }
        handler(note);
    };
    auto token = state_->center.addObserver(std::move(name), nullptr, queue, std::move(once));
    *own = token;
    state_->observers.insert(std::move(token));
}

}  // namespace qv
