/*
 * Runs one SRV lookup and passes its outcome to a delegate. start checks the name and begins the
 * lookup; the reply reaches answered, which turns each record into an SRVQueryRecord, keeps it and
 * reports it. A query that runs to its end or fails goes through stopWithError, which tells the
 * delegate, while stop is silent.
 */
#include "session/SRVResolver.h"

#include <algorithm>

namespace qv {

SRVResolver::SRVResolver(platform::SrvResolver& dns, platform::Random& random, std::string srvName)
    : dns_(dns), random_(random), srvName_(std::move(srvName)) {}

std::shared_ptr<SRVResolver> SRVResolver::startResoloverForSRVName(platform::SrvResolver& dns, platform::Random& random,
                                                                   std::string srvName,
                                                                   std::weak_ptr<SRVResolverDelegate> delegate) {
    auto resolver = std::make_shared<SRVResolver>(dns, random, std::move(srvName));
    // The delegate goes in before start, because a bad name is reported from within start.
    resolver->setDelegate(std::move(delegate));
    resolver->start();
    return resolver;
}

void SRVResolver::start() {
    if (lookup_) return;  // already running
    error_.reset();
    finished_ = false;
    // char may be signed; without the cast, bytes from 0x80 up would be negative and pass as
    // ASCII.
    const bool ascii = std::all_of(srvName_.begin(), srvName_.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    if (!ascii || srvName_.empty()) {
        stopWithError(SRVResolverError{std::string(SRVResolverError::kSRVResolverErrorDomain), SRVResolverError::kBadParamCode,
                                       "the SRV name is not an ASCII name"});
        return;
    }
    std::weak_ptr<SRVResolver> weak = weak_from_this();
    // The resolver owns the lookup, so a strong reference in the callback would keep both alive in
    // a circle.
    lookup_ = dns_.lookup(srvName_, [weak](std::vector<platform::SrvRecord> records, std::optional<platform::SrvError> error) {
        if (auto self = weak.lock()) self->answered(std::move(records), std::move(error));
    });
}

void SRVResolver::stop() {
    lookup_.reset();
    finished_ = true;
}

void SRVResolver::answered(std::vector<platform::SrvRecord> records, std::optional<platform::SrvError> error) {
    if (error) {
        stopWithError(SRVResolverError{std::string(SRVResolverError::kSRVResolverErrorDomain), error->code, error->message});
        return;
    }
    // Keep ourselves alive while the delegate runs: it may drop us.
    auto self = shared_from_this();
    for (const auto& record : records) {
        results_.push_back(SRVQueryRecord::fromSrvRecord(random_, record));
        if (auto delegate = delegate_.lock()) delegate->srvResolver(*this, results_.back());
        if (finished_) return;  // stopped by the delegate
    }
    stopWithError(std::nullopt);
}

void SRVResolver::stopWithError(std::optional<SRVResolverError> error) {
    error_ = error;
    // Stopping first means that the delegate already sees the query as finished, with its error
    // set.
    stop();
    if (auto delegate = delegate_.lock()) delegate->srvResolverDidStopWithError(*this, error);
}

}  // namespace qv
