/*
 * Tells an operation's observers of its state changes, on the thread that makes them; the list
 * holds weak references, so a registration ends with its token.
 */
#include "platform/Operation.h"

#include <algorithm>

namespace qv::platform {

OperationStateToken Operation::addStateObserver(StateObserver observer) {
    auto token = std::make_shared<OperationStateObservation>(std::move(observer));
    std::lock_guard lock(mutex_);
    std::erase_if(observers_, [](const auto& weak) { return weak.expired(); });
    observers_.push_back(token);
    return token;
}

void Operation::markCancelled() {
    // The exchange lets one caller through, so concurrent cancels announce the change once.
    if (cancelClaimed_.exchange(true)) return;
    willChangeValueForKey(kIsCancelled);
    cancelled_ = true;
    didChangeValueForKey(kIsCancelled);
}

void Operation::tell(std::string_view key, Phase phase) {
    std::vector<OperationStateToken> observers;
    {
        std::lock_guard lock(mutex_);
        for (const auto& weak : observers_) {
            if (auto observer = weak.lock()) observers.push_back(std::move(observer));
        }
    }
    // Called outside the lock, so an observer may register another without deadlock.
    for (const auto& observer : observers) observer->tell(key, phase);
}

}  // namespace qv::platform
