/*
 * Opens a SQLite store through a coordinator of its own and turns fetches into plain rows of
 * values. Opening yields null and fetching yields nullopt on failure, so an empty result always
 * means that nothing matched.
 */
#include "extension/ReadOnlyStore.h"

#include <system_error>
#include <utility>
#include <vector>

namespace qv::extension {

using platform::store::CompiledPredicate;
using platform::store::PersistentStoreCoordinator;

std::shared_ptr<ReadOnlyStore> ReadOnlyStore::open(const std::filesystem::path& file,
                                                   std::shared_ptr<const platform::store::ManagedObjectModel> model) {
    std::error_code error;
    // The error_code overload keeps an unreadable path from throwing; it counts as a missing file.
    if (!std::filesystem::is_regular_file(file, error)) return nullptr;
    auto coordinator = std::make_shared<PersistentStoreCoordinator>(std::move(model));
    // A result that tests true is an error.
    if (coordinator->addSQLiteStore(file, {.readOnly = true})) return nullptr;
    return std::shared_ptr<ReadOnlyStore>(new ReadOnlyStore(std::move(coordinator)));
}

std::optional<std::vector<ReadOnlyStore::Row>> ReadOnlyStore::fetch(const platform::store::EntityDescription& entity,
                                                                    const platform::store::Predicate& predicate,
                                                                    const std::vector<Sort>& sort, int64_t limit) const {
    auto compiled = CompiledPredicate::compile(predicate, entity);
    if (!compiled) return std::nullopt;
    PersistentStoreCoordinator::Query query;
    query.entity = &entity;
    // The query points into `compiled` and at `entity`, so both must outlive fetchRows.
    query.predicate = &compiled.value();
    std::vector<std::pair<std::size_t, bool>> order;
    for (const auto& key : sort) {
        auto index = entity.attributeIndex(key.key);
        // An unknown sort key fails the whole fetch instead of returning rows in another order.
        if (!index) return std::nullopt;
        order.emplace_back(*index, key.ascending);
    }
    query.sort = order;
    query.limit = limit;
    auto rows = coordinator_->fetchRows(query);
    if (!rows) return std::nullopt;
    std::vector<Row> result;
    result.reserve(rows.value().size());
    for (auto& row : rows.value()) result.push_back(std::move(row.values));
    return result;
}

}  // namespace qv::extension
