/*
 * Holds one SRV answer, orders it against others, tests its target against a domain, and converts
 * it to and from an archived object. The random factor is drawn once, at construction, and then
 * travels with the record, so `compare` gives the same result each time and after a decode too.
 * Host names are normalised only for the domain test; the stored target keeps its spelling.
 */
#include "session/SRVQueryRecord.h"

#include <algorithm>
#include <cctype>
#include <cstdio>

#include "platform/KeyedArchive.h"

namespace qv {

namespace {

// Lets "Example.COM." and "example.com" compare equal. The cast to unsigned char matters, because
// tolower is undefined for negative char values. A name made only of dots becomes empty.
std::string canonicalHost(std::string_view host) {
    std::string text(host);
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    while (!text.empty() && text.back() == '.') text.pop_back();
    return text;
}

}  // namespace

SRVQueryRecord::SRVQueryRecord(platform::Random& random, std::string target, uint64_t port, uint64_t weight,
                               uint64_t priority, int32_t ttl)
    : ttl_(ttl), target_(std::move(target)), port_(port), weight_(weight), priority_(priority),
      random_(static_cast<int64_t>(static_cast<uint32_t>(random.nextUInt64()) & 0xFFF)) {}

SRVQueryRecord SRVQueryRecord::fromSrvRecord(platform::Random& random, const platform::SrvRecord& record) {
    // The limit is applied while the value is still unsigned, so a very large ttl becomes
    // INT32_MAX instead of turning negative in the cast.
    return SRVQueryRecord(random, record.target, record.port, record.weight, record.priority,
                          static_cast<int32_t>(std::min<uint32_t>(record.ttl, INT32_MAX)));
}

int SRVQueryRecord::compare(const SRVQueryRecord& other) const {
    if (priority_ != other.priority_) return priority_ < other.priority_ ? -1 : 1;
    // Long double keeps the products of 16-bit weights and 12-bit randoms exact and stays
    // ordered for anything larger an archive might hold.
    long double mine = static_cast<long double>(weight_) * static_cast<long double>(random_);
    // Within one priority, weight 10 with random 300 gives 3000 and beats weight 20 with random
    // 100, which gives 2000. A weight of 0 always gives 0, so such records tie with each other.
    long double theirs = static_cast<long double>(other.weight_) * static_cast<long double>(other.random_);
    if (mine == theirs) return 0;
    return mine > theirs ? -1 : 1;
}

std::string SRVQueryRecord::description() const {
    char text[512];
    // Output is cut to the buffer, so a long target loses the end of the text but never overruns
    // it.
    std::snprintf(text, sizeof text, "{\"%s\", port: %lld, ttl: %d, weight: %lld, priority: %lld}", target_.c_str(),
                  static_cast<long long>(port_), ttl_, static_cast<long long>(weight_), static_cast<long long>(priority_));
    return text;
}

bool SRVQueryRecord::isTargetWithinDomain(std::string_view domain) const { return isHostWithinDomain(target_, domain); }

bool SRVQueryRecord::isHostWithinDomain(std::string_view name, std::string_view domain) {
    std::string host = canonicalHost(name);
    std::string base = canonicalHost(domain);
    if (host.empty() || base.empty()) return false;
    // The character before the suffix must be a dot: for "example.com", "a.example.com" has one at
    // index 13 - 11 - 1 = 1 and passes, while "badexample.com" has 'd' at index 2 and fails.
    return host == base || (host.size() > base.size() && host.ends_with(base) && host[host.size() - base.size() - 1] == '.');
}

std::optional<platform::Value> SRVQueryRecord::encode() const {
    if (target_.empty()) return std::nullopt;
    return platform::KeyedArchive::object(kClassName, {
                                                          {"tt", ttl_},
                                                          {"t", target_},
                                                          {"p", static_cast<int64_t>(port_)},
                                                          {"w", static_cast<int64_t>(weight_)},
                                                          {"pr", static_cast<int64_t>(priority_)},
                                                          {"r", random_},
                                                      });
}

std::optional<SRVQueryRecord> SRVQueryRecord::decode(const platform::Value& coded) {
    const std::string* className = platform::KeyedArchive::classOf(coded);
    if (!className || *className != kClassName) return std::nullopt;
    const platform::Value* target = coded.find("t");
    if (!target || !target->asText()) return std::nullopt;
    // A number outside its field's range is damaged and reads as absent, that is as 0.
    auto field = [&](std::string_view key, int64_t max) -> int64_t {
        const platform::Value* value = coded.find(key);
        const int64_t number = value ? value->integerOr(0) : 0;
        return number >= 0 && number <= max ? number : 0;
    };
    // Built with the private default constructor, which draws no random number; the archived one
    // is restored below instead.
    SRVQueryRecord record;
    record.target_ = *target->asText();
    record.ttl_ = static_cast<int32_t>(field("tt", INT32_MAX));
    record.port_ = static_cast<uint64_t>(field("p", INT64_MAX));
    record.weight_ = static_cast<uint64_t>(field("w", INT64_MAX));
    record.priority_ = static_cast<uint64_t>(field("pr", INT64_MAX));
    record.random_ = field("r", 0xFFF);
    return record;
}

}  // namespace qv
