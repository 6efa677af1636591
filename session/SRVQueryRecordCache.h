#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Clock.h"
#include "platform/UserDefaults.h"
#include "platform/Value.h"
#include "session/SRVQueryRecord.h"

namespace qv {

// The last non-empty SRV answer: the name asked, when it was resolved and its records in their
// order. One entry, a keyed archive under "dns.srv.cache" in the app's standard user defaults,
// replaced by every save. A plain value; the defaults store is given by the caller (main queue).
class SRVQueryRecordCache {
public:
    static constexpr std::string_view kDefaultsKey = "dns.srv.cache";
    static constexpr std::string_view kClassName = "SRVQueryRecordCache";

    SRVQueryRecordCache(std::string srvName, platform::Value::Date resolveDate, std::vector<SRVQueryRecord> records);

    // The stored cache; none when nothing is stored or the entry is unreadable or incomplete.
    static std::optional<SRVQueryRecordCache> cached(platform::UserDefaults& defaults);
    // Stores `records` for `name` resolved now (the clock's calendar time). An empty list leaves
    // no readable entry.
    static void saveCached(platform::UserDefaults& defaults, const platform::Clock& clock,
                           const std::vector<SRVQueryRecord>& records, const std::string& name);

    // Stores `records` for `name` like `saveCached`, unless the stored entry already holds the
    // same records for that name (their random numbers aside) and none of them has a TTL that a
    // new resolve date would make fresh again. Gives whether it wrote.
    static bool updateCached(platform::UserDefaults& defaults, const platform::Clock& clock,
                             const std::vector<SRVQueryRecord>& records, const std::string& name);

    const std::string& srvName() const { return srvName_; }
    platform::Value::Date resolveDate() const { return resolveDate_; }
    const std::vector<SRVQueryRecord>& records() const { return records_; }

    // True when at least one record's TTL has not run out since `resolveDate`. An answer whose
    // date lies after now is never fresh.
    bool isFresh(const platform::Clock& clock) const;

    // The coded object; none when the name is empty or there are no records.
    std::optional<platform::Value> encode() const;
    static std::optional<SRVQueryRecordCache> decode(const platform::Value& coded);

private:
    std::string srvName_;
    platform::Value::Date resolveDate_;
    std::vector<SRVQueryRecord> records_;
};

}  // namespace qv
