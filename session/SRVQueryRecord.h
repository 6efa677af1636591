#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/DnsResolver.h"
#include "platform/Random.h"
#include "platform/Value.h"

namespace qv {

// One SRV answer of the service's connection hosts, with the random number drawn for the
// weighted order when the record was made (kept through archiving, so a cached answer keeps its
// order). A plain value; no thread of its own.
class SRVQueryRecord {
public:
    static constexpr std::string_view kClassName = "SRVQueryRecord";

    // Draws `random` from `random`: a uniform 32-bit value masked with 0xFFF.
    SRVQueryRecord(platform::Random& random, std::string target, uint64_t port, uint64_t weight, uint64_t priority,
                   int32_t ttl);
    static SRVQueryRecord fromSrvRecord(platform::Random& random, const platform::SrvRecord& record);

    int32_t ttl() const { return ttl_; }
    void setTtl(int32_t ttl) { ttl_ = ttl; }
    const std::string& target() const { return target_; }
    void setTarget(std::string target) { target_ = std::move(target); }
    uint64_t port() const { return port_; }
    void setPort(uint64_t port) { port_ = port; }
    uint64_t weight() const { return weight_; }
    void setWeight(uint64_t weight) { weight_ = weight; }
    uint64_t priority() const { return priority_; }
    void setPriority(uint64_t priority) { priority_ = priority; }
    int64_t random() const { return random_; }

    // The connection order: -1 when this record goes first, 1 when `other` does, 0 when they
    // are equal. Lower priority first; within a priority the larger weight × random first.
    int compare(const SRVQueryRecord& other) const;
    std::string description() const;

    // Whether the target is `domain` itself or a host below it (letters compared without case,
    // final dots ignored). A connection may only follow such targets.
    bool isTargetWithinDomain(std::string_view domain) const;
    // The same rule for any host name.
    static bool isHostWithinDomain(std::string_view host, std::string_view domain);

    // The archived form (a coded object with the keys "tt", "t", "p", "w", "pr", "r"); none
    // without a target. Decoding gives none without "t"; a number that is negative, or beyond
    // 32 bits for "tt" or 12 bits for "r", reads as absent (0).
    std::optional<platform::Value> encode() const;
    static std::optional<SRVQueryRecord> decode(const platform::Value& coded);

private:
    SRVQueryRecord() = default;

    int32_t ttl_ = 0;
    std::string target_;
    uint64_t port_ = 0;
    uint64_t weight_ = 0;
    uint64_t priority_ = 0;
    int64_t random_ = 0;
};

}  // namespace qv
