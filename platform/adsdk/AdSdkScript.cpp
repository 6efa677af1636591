#include "platform/adsdk/AdSdkScript.h"

namespace qv::platform::adsdk {

std::shared_ptr<AdSdkScript::Request> AdSdkScript::request(AdSdkRecord record, Callbacks callbacks) {
    records.push_back(std::move(record));
    auto pending = std::make_shared<Request>();
    if (steps.empty()) {
        pending->step_ = fallback;
    } else {
        pending->step_ = steps.front();
        steps.pop_front();
    }
    if (pending->step_.outcome == AdSdkOutcome::noAnswer) return pending;

    // The timers live in the request and the request's owner holds it: the raw pointer cannot
    // outlive the request, because destroying the request cancels both timers first.
    Request* self = pending.get();
    auto shared = std::make_shared<Callbacks>(std::move(callbacks));
    auto answer = [this, self, shared] {
        self->answered_ = true;
        if (self->step_.outcome == AdSdkOutcome::fill && self->step_.expiresAfter) {
            self->expiry_ = clock_.schedule(*self->step_.expiresAfter, [shared] {
                if (shared->expired) shared->expired();
            });
        }
        if (shared->answered) shared->answered(self->step_);
    };
    if (self->step_.after <= Clock::Duration::zero()) {
        answer();
    } else {
        self->answer_ = clock_.schedule(self->step_.after, std::move(answer));
    }
    return pending;
}

std::vector<AdSdkRecord> AdSdkScript::recordsOf(const std::string& operation) const {
    std::vector<AdSdkRecord> found;
    for (const auto& record : records) {
        if (record.operation == operation) found.push_back(record);
    }
    return found;
}

}  // namespace qv::platform::adsdk
