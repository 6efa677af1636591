/*
 * Answers sign-in and credential-state requests from scripted values. Outcomes wait in a first-in,
 * first-out list and are used up one per request, while a user's credential state stays in a map
 * until it is scripted again. Either answer is picked under the mutex during the call, then posted
 * to the caller's queue.
 */
#include "platform/AppleIdProvider.h"

namespace qv::platform {

AppleIdProvider& AppleIdProvider::shared() {
    static AppleIdProvider provider;
    return provider;
}

void AppleIdProvider::script(Outcome outcome) {
    std::lock_guard lock(mutex_);
    scripted_.push_back(std::move(outcome));
}

void AppleIdProvider::performRequest(Queue& queue, Completion completion) {
    Outcome outcome = Failure::canceled;
    {
        std::lock_guard lock(mutex_);
        ++requests_;
        if (!scripted_.empty()) {
            outcome = std::move(scripted_.front());
            scripted_.pop_front();
        }
    }
    // The lock is already released here, so the mutex is not held while the queue takes the block.
    queue.async([completion = std::move(completion), outcome = std::move(outcome)] {
        if (completion) completion(outcome);
    });
}

int AppleIdProvider::requestCount() const {
    std::lock_guard lock(mutex_);
    return requests_;
}

void AppleIdProvider::scriptCredentialState(const std::string& user, std::optional<CredentialState> state) {
    std::lock_guard lock(mutex_);
    states_[user] = state;
}

void AppleIdProvider::getCredentialState(const std::string& user, Queue& queue, StateCompletion completion) {
    std::optional<CredentialState> state = CredentialState::notFound;
    {
        std::lock_guard lock(mutex_);
        // A stored nullopt replaces the notFound default, which keeps a scripted error distinct
        // from a user never scripted.
        if (auto found = states_.find(user); found != states_.end()) state = found->second;
    }
    queue.async([completion = std::move(completion), state] {
        if (completion) completion(state);
    });
}

}  // namespace qv::platform
