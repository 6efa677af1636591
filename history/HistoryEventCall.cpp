/*
 * Describes the stored call entity to the store and derives the key under which calls fall into
 * one recents row. The key joins the call's local calendar day with its number and missed flag,
 * and its hash covers the same five fields as its equality.
 */
#include "history/HistoryEventCall.h"

#include <ctime>

namespace qv {

const std::shared_ptr<const platform::store::EntityDescription>& HistoryEventCall::entityDescription() {
    using platform::store::AttributeType;
    // Built on the first call and shared afterwards. The attributes stand in the order of the
    // Attribute enum that the accessors use, so change both together.
    static const auto entity = platform::store::EntityDescription::make<HistoryEventCall>(
        "HistoryEventCall",
        {
            {"uid", AttributeType::String, false, platform::Value("")},
            {"phone", AttributeType::String, false, platform::Value("")},
            {"remoteName", AttributeType::String},
            {"timestamp", AttributeType::Date},
            {"duration", AttributeType::Double, true, platform::Value(0.0)},
            {"isEstablished", AttributeType::Boolean, true, platform::Value(false)},
            {"isMissed", AttributeType::Boolean, true, platform::Value(false)},
            {"isOutgoing", AttributeType::Boolean, true, platform::Value(false)},
            {"isUnread", AttributeType::Boolean, true, platform::Value(false)},
        },
        {{{"uid"}}});
    return entity;
}

std::size_t HistoryEventCall::MergeKey::Hash::operator()(const MergeKey& key) const {
    std::size_t hash = std::hash<std::string>()(key.phone);
    for (int part : {key.day, key.month, key.year, key.isMissed ? 1 : 0})
        hash ^= std::hash<int>()(part) + 0x9e3779b97f4a7c15ULL + (hash << 6) + (hash >> 2);
    return hash;
}

// A year of 0 means the day is not worked out yet; if localtime_r fails it stays 0 and the next
// call tries again. Number and missed flag are read afresh each time.
HistoryEventCall::MergeKey HistoryEventCall::mergeKey() {
    if (year_ == 0) {
        const std::time_t seconds = std::chrono::system_clock::to_time_t(
            std::chrono::time_point_cast<std::chrono::system_clock::duration>(timestamp()));
        std::tm local{};
        if (::localtime_r(&seconds, &local)) {
            // The C fields count months from 0 and years from 1900: 5 March 2024 arrives as 5, 2,
            // 124 and is kept as 5, 3, 2024.
            day_ = local.tm_mday;
            month_ = local.tm_mon + 1;
            year_ = local.tm_year + 1900;
        }
    }
    return MergeKey{day_, month_, year_, phone(), isMissed()};
}

}  // namespace qv
