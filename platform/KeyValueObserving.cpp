/*
 * Keeps a table of weak references to observations for each object and reports property changes to
 * those still held. Registration creates the table if needed and adds an entry; a change collects
 * the matching entries under the table's lock and calls them after releasing it. An object that
 * never had an observer has no table, so removals and change reports return at once.
 */
#include "platform/KeyValueObserving.h"

#include <algorithm>

namespace qv::platform {

KeyValueObservable::Registry& KeyValueObservable::registry() {
    // The release store pairs with the acquire loads elsewhere, so a thread that sees the pointer
    // also sees a fully built table.
    std::call_once(registryOnce_, [this] {
        registryOwner_ = std::make_unique<Registry>();
        registry_.store(registryOwner_.get(), std::memory_order_release);
    });
    return *registryOwner_;
}

PropertyObservationToken KeyValueObservable::addPropertyObserver(std::string keyPath, bool initial,
                                                                 PropertyObserverCallback callback) {
    auto token = std::make_shared<PropertyObservation>(std::move(keyPath), std::move(callback));
    {
        auto& table = registry();
        std::lock_guard lock(table.mutex);
        std::erase_if(table.observations, [](const auto& weak) { return weak.expired(); });
        table.observations.push_back(token);
        table.count = table.observations.size();
    }
    // This runs after the lock is released, because the callback may add or remove observers
    // itself and the mutex is not recursive.
    if (initial) token->report(PropertyChange{token->keyPath(), Value{}, valueForKey(token->keyPath()), true});
    return token;
}

void KeyValueObservable::removePropertyObserver(const PropertyObservationToken& token) {
    auto table = registry_.load(std::memory_order_acquire);
    if (!table) return;
    std::lock_guard lock(table->mutex);
    std::erase_if(table->observations,
                  [&](const auto& weak) { return weak.expired() || weak.lock() == token; });
    table->count = table->observations.size();
}

Value KeyValueObservable::valueForKey(std::string_view) const { return {}; }

void KeyValueObservable::didChange(std::string_view keyPath, const Value& oldValue, const Value& newValue) const {
    auto table = registry_.load(std::memory_order_acquire);
    if (!table) return;
    // Strong references keep each observation alive until it has been called, even if its token is
    // released or removed meanwhile.
    std::vector<PropertyObservationToken> targets;
    {
        std::lock_guard lock(table->mutex);
        for (const auto& weak : table->observations) {
            auto observation = weak.lock();
            if (observation && observation->keyPath() == keyPath) targets.push_back(std::move(observation));
        }
    }
    if (targets.empty()) return;
    const PropertyChange change{std::string(keyPath), oldValue, newValue};
    for (const auto& observation : targets) observation->report(change);
}

}  // namespace qv::platform
