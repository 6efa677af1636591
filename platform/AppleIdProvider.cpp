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
    queue.async([completion = std::move(completion), outcome = std::move(outcome)] {
        if (completion) completion(outcome);
    });
}

int AppleIdProvider::requestCount() const {
    std::lock_guard lock(mutex_);
    return requests_;
}

}  // namespace qv::platform
