/*
 * Runs one SRV query against a watchdog timer and hands over the sorted records. Records gather
 * through the delegate calls until either the query ends or the timer fires; the first of the two
 * to reach `finish` settles the outcome, and the completion is then posted to the main queue.
 */
#include "session/MultiplexorSRVResolver.h"

#include <algorithm>

namespace qv {

std::shared_ptr<MultiplexorSRVResolver> MultiplexorSRVResolver::resolveSRVName(Environment environment, std::string name,
                                                                               double timeout, Completion completion) {
    auto resolver = std::make_shared<MultiplexorSRVResolver>(environment, std::move(name), std::move(completion));
    // The timer and the query get only weak references, so the caller's pointer decides how long
    // the look-up lives.
    std::weak_ptr<MultiplexorSRVResolver> weak = resolver;
    resolver->resolver_ = SRVResolver::startResoloverForSRVName(environment.dns, environment.random, resolver->name_, weak);
    resolver->watchdogTimer_ = environment.clock.schedule(platform::seconds(timeout), [weak] {
        auto self = weak.lock();
        if (!self) return;
        self->resolver_->stop();
        self->finish(SRVResolverError{std::string(SRVResolverError::kSRVResolverTimeoutDomain), -1, "no SRV answer in time"});
    });
    return resolver;
}

MultiplexorSRVResolver::MultiplexorSRVResolver(Environment environment, std::string name, Completion completion)
    : environment_(environment), name_(std::move(name)), processResult_(std::move(completion)) {}

MultiplexorSRVResolver::~MultiplexorSRVResolver() {
    watchdogTimer_.cancel();
    if (resolver_) resolver_->stop();
}

void MultiplexorSRVResolver::srvResolver(SRVResolver&, const SRVQueryRecord& record) { records_.push_back(record); }

void MultiplexorSRVResolver::srvResolverDidStopWithError(SRVResolver&, const std::optional<SRVResolverError>& error) {
    finish(error);
}

void MultiplexorSRVResolver::finish(std::optional<SRVResolverError> error) {
    // A query end and a timeout can both arrive; the second is ignored, so the completion is
    // posted once.
    if (finished_) return;
    finished_ = true;
    std::vector<SRVQueryRecord> sorted = records_;
    // Stable, so records that compare equal keep their order of arrival.
    std::stable_sort(sorted.begin(), sorted.end(), [](const auto& a, const auto& b) { return a.compare(b) < 0; });
    std::weak_ptr<MultiplexorSRVResolver> weak = weak_from_this();
    // Posting keeps the completion from running inside `resolveSRVName` when the query fails at
    // once, before the caller holds the object.
    environment_.mainQueue.async([weak, sorted = std::move(sorted), error = std::move(error)]() mutable {
        auto self = weak.lock();
        if (!self) return;
        self->watchdogTimer_.cancel();
        // Moving the completion out frees its captures after the call, while `self` keeps the
        // object alive even if the completion drops the caller's pointer.
        if (auto completion = std::move(self->processResult_)) completion(std::move(sorted), std::move(error));
    });
}

}  // namespace qv
