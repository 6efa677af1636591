#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/DnsResolver.h"
#include "platform/Random.h"
#include "session/SRVQueryRecord.h"

namespace qv {

// Why an SRV query ended early: a resolver failure (`kSRVResolverErrorDomain`, the resolver's
// code) or the watchdog (`kSRVResolverTimeoutDomain`, code -1).
struct SRVResolverError {
    static constexpr std::string_view kSRVResolverErrorDomain = "kSRVResolverErrorDomain";
    static constexpr std::string_view kSRVResolverTimeoutDomain = "SRV resolver timeout";
    static constexpr int64_t kBadParamCode = -65540;

    std::string domain{};
    int64_t code = 0;
    std::string message{};
};

class SRVResolver;

// Told about each record and about the end of a query. Both calls are optional.
class SRVResolverDelegate {
public:
    virtual ~SRVResolverDelegate() = default;
    virtual void srvResolver(SRVResolver& /*resolver*/, const SRVQueryRecord& /*record*/) {}
    virtual void srvResolverDidStopWithError(SRVResolver& /*resolver*/, const std::optional<SRVResolverError>& /*error*/) {}
};

// One SRV query for one name, on the injected DNS resolver. Main queue only. Holds its delegate
// weakly; owns the running lookup (stopping or destroying the resolver ends it).
class SRVResolver : public std::enable_shared_from_this<SRVResolver> {
public:
    SRVResolver(platform::SrvResolver& dns, platform::Random& random, std::string srvName);

    // Creates a resolver for `srvName` with `delegate` and starts it.
    static std::shared_ptr<SRVResolver> startResoloverForSRVName(platform::SrvResolver& dns, platform::Random& random,
                                                                 std::string srvName,
                                                                 std::weak_ptr<SRVResolverDelegate> delegate);

    // Starts the query unless one is running. A name that is not plain ASCII ends it at once
    // with the bad-parameter error.
    void start();
    // Ends the query without telling the delegate.
    void stop();

    bool isFinished() const { return finished_; }
    const std::optional<SRVResolverError>& error() const { return error_; }
    const std::vector<SRVQueryRecord>& results() const { return results_; }
    const std::string& srvName() const { return srvName_; }
    void setDelegate(std::weak_ptr<SRVResolverDelegate> delegate) { delegate_ = std::move(delegate); }

private:
    void answered(std::vector<platform::SrvRecord> records, std::optional<platform::SrvError> error);
    void stopWithError(std::optional<SRVResolverError> error);

    platform::SrvResolver& dns_;
    platform::Random& random_;
    std::string srvName_;
    bool finished_ = false;
    std::optional<SRVResolverError> error_;
    std::vector<SRVQueryRecord> results_;
    std::unique_ptr<platform::SrvLookup> lookup_;
    std::weak_ptr<SRVResolverDelegate> delegate_;
};

}  // namespace qv
