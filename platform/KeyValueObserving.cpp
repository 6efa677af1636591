#include "platform/KeyValueObserving.h"

#include <algorithm>

namespace qv::platform {

PropertyObservationToken KeyValueObservable::addPropertyObserver(std::string keyPath, bool initial,
                                                                 PropertyObserverCallback callback) {
    auto token = std::make_shared<PropertyObservation>(std::move(keyPath), std::move(callback));
    {
        std::lock_guard lock(registry_->mutex);
        std::erase_if(registry_->observations, [](const auto& weak) { return weak.expired(); });
        registry_->observations.push_back(token);
        registry_->count = registry_->observations.size();
    }
    if (initial) token->report(PropertyChange{token->keyPath(), Value{}, valueForKey(token->keyPath()), true});
    return token;
}

void KeyValueObservable::removePropertyObserver(const PropertyObservationToken& token) {
    std::lock_guard lock(registry_->mutex);
    std::erase_if(registry_->observations,
                  [&](const auto& weak) { return weak.expired() || weak.lock() == token; });
    registry_->count = registry_->observations.size();
}

Value KeyValueObservable::valueForKey(std::string_view) const { return {}; }

void KeyValueObservable::didChange(std::string_view keyPath, const Value& oldValue, const Value& newValue) const {
    std::vector<PropertyObservationToken> targets;
    {
        std::lock_guard lock(registry_->mutex);
        for (const auto& weak : registry_->observations) {
            auto observation = weak.lock();
            if (observation && observation->keyPath() == keyPath) targets.push_back(std::move(observation));
        }
    }
    if (targets.empty()) return;
    const PropertyChange change{std::string(keyPath), oldValue, newValue};
    for (const auto& observation : targets) observation->report(change);
}

}  // namespace qv::platform
