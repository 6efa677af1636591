/*
 * Keeps the latest SRV answer in the user defaults and tells whether it may still be used. On the
 * way in, saveCached builds a cache object, encode turns it into a keyed archive and the bytes go
 * under one key; on the way out, cached unarchives the bytes and decode rebuilds the object or
 * gives none. updateCached uses both paths, comparing with the stored answer before it lets
 * saveCached write. The class table, encode and decode share the field keys, so they have to
 * change together.
 */
#include "session/SRVQueryRecordCache.h"

#include <algorithm>
#include <tuple>

#include "platform/KeyedArchive.h"

namespace qv {

namespace {

// Unarchiving checks an entry against this table, so a key that is coded but not listed here makes
// the whole entry read as none.
const platform::KeyedArchive::ClassTable& classes() {
    static const platform::KeyedArchive::ClassTable table = {
        {std::string(SRVQueryRecordCache::kClassName), {"snm", "rdt", "rcs"}},
        {std::string(SRVQueryRecord::kClassName), {"tt", "t", "p", "w", "pr", "r"}},
    };
    return table;
}

}  // namespace

SRVQueryRecordCache::SRVQueryRecordCache(std::string srvName, platform::Value::Date resolveDate,
                                         std::vector<SRVQueryRecord> records)
    : srvName_(std::move(srvName)), resolveDate_(resolveDate), records_(std::move(records)) {}

std::optional<SRVQueryRecordCache> SRVQueryRecordCache::cached(platform::UserDefaults& defaults) {
    auto data = defaults.dataForKey(kDefaultsKey);
    if (!data) return std::nullopt;
    auto root = platform::KeyedArchive::unarchive(*data, classes());
    if (!root) return std::nullopt;
    return decode(*root);
}

void SRVQueryRecordCache::saveCached(platform::UserDefaults& defaults, const platform::Clock& clock,
                                     const std::vector<SRVQueryRecord>& records, const std::string& name) {
    SRVQueryRecordCache cache(name, clock.wallNow(), records);
    auto coded = cache.encode();
    if (!coded) {
        // Without this an older answer would stay in place and be read back as the latest one.
        defaults.removeObjectForKey(kDefaultsKey);
        return;
    }
    defaults.setObject(platform::Value(platform::KeyedArchive::archive(*coded)), kDefaultsKey);
}

bool SRVQueryRecordCache::updateCached(platform::UserDefaults& defaults, const platform::Clock& clock,
                                       const std::vector<SRVQueryRecord>& records, const std::string& name) {
    using Key = std::tuple<std::string, uint64_t, uint64_t, uint64_t, int32_t>;
    // Sorting makes the comparison blind to record order. Duplicates stay in the list, so two
    // equal records do not match a single one.
    auto keysOf = [](const std::vector<SRVQueryRecord>& list) {
        std::vector<Key> keys;
        keys.reserve(list.size());
        for (const auto& record : list) {
            keys.emplace_back(record.target(), record.port(), record.weight(), record.priority(), record.ttl());
        }
        std::sort(keys.begin(), keys.end());
        return keys;
    };
    // If all TTLs are 0 or less, a new date cannot make isFresh true, as no age of 0 or more lies
    // below them. One positive TTL is enough to write without looking at the stored entry.
    const bool renewable = std::any_of(records.begin(), records.end(), [](const auto& record) { return record.ttl() > 0; });
    if (!renewable) {
        auto stored = cached(defaults);
        // An empty new list cannot match, because decode refuses a cache without records; it goes
        // on to saveCached, which removes the entry.
        if (stored && stored->srvName() == name && keysOf(stored->records()) == keysOf(records)) return false;
    }
    saveCached(defaults, clock, records, name);
    return true;
}

bool SRVQueryRecordCache::isFresh(const platform::Clock& clock) const {
    // The date comes from a file: far from now, the plain difference would overflow.
    int64_t age = 0;
    if (__builtin_sub_overflow(clock.wallNow().time_since_epoch().count(), resolveDate_.time_since_epoch().count(),
                               &age)) {
        return false;
    }
    // An answer resolved after now (a clock set back, a damaged entry) is not trusted.
    if (age < 0) return false;
    const platform::Value::Date::duration elapsed(age);
    // One record is enough, so the longest TTL decides: with 60 s and 300 s the answer is fresh at
    // 299 s and no longer at 300 s.
    for (const auto& record : records_) {
        if (elapsed < std::chrono::seconds(record.ttl())) return true;
    }
    return false;
}

std::optional<platform::Value> SRVQueryRecordCache::encode() const {
    if (srvName_.empty() || records_.empty()) return std::nullopt;
    platform::Value::Array coded;
    for (const auto& record : records_) {
        // A record that cannot be coded, such as one without a target, is left out and the others
        // are kept.
        if (auto value = record.encode()) coded.push_back(std::move(*value));
    }
    if (coded.empty()) return std::nullopt;
    return platform::KeyedArchive::object(kClassName, {{"snm", srvName_}, {"rdt", resolveDate_}, {"rcs", std::move(coded)}});
}

std::optional<SRVQueryRecordCache> SRVQueryRecordCache::decode(const platform::Value& coded) {
    const std::string* className = platform::KeyedArchive::classOf(coded);
    if (!className || *className != kClassName) return std::nullopt;
    const platform::Value* name = coded.find("snm");
    const platform::Value* date = coded.find("rdt");
    const platform::Value* list = coded.find("rcs");
    // A missing key and a value of the wrong type end the same way, before the dereferences below.
    if (!name || !name->asText() || !date || !date->asDate() || !list || !list->asArray()) return std::nullopt;
    std::vector<SRVQueryRecord> records;
    for (const auto& item : *list->asArray()) {
        auto record = SRVQueryRecord::decode(item);
        if (!record) return std::nullopt;  // a damaged entry reads as none
        records.push_back(std::move(*record));
    }
    if (records.empty()) return std::nullopt;
    return SRVQueryRecordCache(*name->asText(), *date->asDate(), std::move(records));
}

}  // namespace qv
