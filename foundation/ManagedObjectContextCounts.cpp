/*
 * Builds requests over one entity and lets the caller's context count the matches or return the
 * distinct values of one attribute. Nothing is kept between calls, and a store error travels back
 * inside the result.
 */
#include "foundation/ManagedObjectContextCounts.h"

namespace qv {

namespace store = platform::store;

namespace {
constexpr const char* kMessage = "Message";
constexpr const char* kChannelGuid = "channelGuid";
constexpr const char* kUnread = "unread";
}  // namespace

store::StoreResult<int64_t> unreadCount(store::ManagedObjectContext& context, const std::string& channelGuid) {
    store::FetchRequest request(kMessage);
    request.predicate = store::Predicate::equal(kChannelGuid, channelGuid) && store::Predicate::equal(kUnread, true);
    return context.count(request);
}

store::StoreResult<int64_t> totalUnreadCount(store::ManagedObjectContext& context) {
    store::FetchRequest request(kMessage);
    // Without the nil test, an unread message with no channel would raise the total although no
    // per-channel count includes it.
    request.predicate = store::Predicate::notNil(kChannelGuid) && store::Predicate::equal(kUnread, true);
    return context.count(request);
}

store::StoreResult<std::optional<std::vector<platform::Value::Map>>> distinctChannelGuids(
    store::ManagedObjectContext& context) {
    const auto entity = context.model().entity(kMessage);
    // An empty optional is a success that says the model lacks the attribute; an empty vector
    // instead means that the fetch found no rows.
    if (!entity || !entity->attributeIndex(kChannelGuid)) return std::optional<std::vector<platform::Value::Map>>();
    store::FetchRequest request(kMessage);
    request.propertiesToFetch = {kChannelGuid};
    request.returnsDistinctResults = true;
    auto rows = context.fetchDictionaries(request);
    if (!rows) return rows.error();
    return std::optional<std::vector<platform::Value::Map>>(std::move(rows.value()));
}

}  // namespace qv
