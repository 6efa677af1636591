/*
 * Keeps an ordered list of entity descriptions, finds one by linear search, and checks the list
 * before a store is opened on it. Construction accepts an invalid model; only validate reports it.
 */
#include "platform/store/ManagedObjectModel.h"

#include <algorithm>
#include <cctype>
#include <set>

namespace qv::platform::store {

ManagedObjectModel::ManagedObjectModel(std::string name, std::vector<std::shared_ptr<const EntityDescription>> entities)
    : name_(std::move(name)), entities_(std::move(entities)) {
    // The other methods dereference entries unchecked, so nulls go first; positions count what
    // remains: {A, null, B} puts B at 1.
    std::erase(entities_, nullptr);
}

std::shared_ptr<const EntityDescription> ManagedObjectModel::entity(std::string_view name) const {
    for (const auto& entity : entities_) {
        if (entity->name() == name) return entity;
    }
    return nullptr;
}

std::optional<std::size_t> ManagedObjectModel::indexOf(const EntityDescription& entity) const {
    for (std::size_t i = 0; i < entities_.size(); ++i) {
        // Compares addresses, so an equal description held by another model has no position here.
        if (entities_[i].get() == &entity) return i;
    }
    return std::nullopt;
}

std::optional<StoreError> ManagedObjectModel::validate() const {
    std::set<std::string> seen;
    for (const auto& entity : entities_) {
        if (entity->invalidReason()) return StoreError::store(StoreError::kInvalidModel, *entity->invalidReason());
        // SQLite table names ignore ASCII case, so "Note" and "note" would claim one table; both
        // become "note" here and the second insert fails.
        std::string lower = entity->name();
        std::transform(lower.begin(), lower.end(), lower.begin(),
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        if (!seen.insert(lower).second) {
            return StoreError::store(StoreError::kInvalidModel, "two entities named \"" + entity->name() + "\"");
        }
    }
    return std::nullopt;
}

}  // namespace qv::platform::store
