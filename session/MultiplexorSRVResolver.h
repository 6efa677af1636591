#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/Clock.h"
#include "platform/DnsResolver.h"
#include "platform/Queue.h"
#include "platform/Random.h"
#include "session/SRVResolver.h"

namespace qv {

// The connection's SRV look-up: one query bounded by a watchdog, whose records come back in
// connection order on the main queue. Which targets may be followed is the caller's to decide.
// Main queue only. The caller keeps the object until the completion has run; releasing it
// earlier cancels the watchdog and the query, and the completion never runs.
class MultiplexorSRVResolver : public SRVResolverDelegate, public std::enable_shared_from_this<MultiplexorSRVResolver> {
public:
    using Completion = std::function<void(std::vector<SRVQueryRecord> records, std::optional<SRVResolverError> error)>;

    struct Environment {
        platform::SrvResolver& dns;
        platform::Clock& clock;
        platform::Random& random;
        platform::Queue& mainQueue;
    };

    // Starts the query for `name` at once; after `timeout` seconds without an end, stops it and
    // completes with the records so far and the timeout error. The multiplexor uses 3 seconds.
    static std::shared_ptr<MultiplexorSRVResolver> resolveSRVName(Environment environment, std::string name,
                                                                  double timeout, Completion completion);

    MultiplexorSRVResolver(Environment environment, std::string name, Completion completion);
    ~MultiplexorSRVResolver() override;

    void srvResolver(SRVResolver& resolver, const SRVQueryRecord& record) override;
    void srvResolverDidStopWithError(SRVResolver& resolver, const std::optional<SRVResolverError>& error) override;

private:
    void finish(std::optional<SRVResolverError> error);

    Environment environment_;
    std::string name_;
    Completion processResult_;
    std::shared_ptr<SRVResolver> resolver_;
    platform::TimerHandle watchdogTimer_;
    std::vector<SRVQueryRecord> records_;
    bool finished_ = false;
};

}  // namespace qv
