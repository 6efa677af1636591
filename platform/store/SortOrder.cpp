/*
 * Resolves attribute names to positions once, so that each comparison indexes straight into the
 * value vectors.
 */
#include "platform/store/SortOrder.h"

#include "platform/store/EntityDescription.h"
#include "platform/store/ManagedObject.h"

namespace qv::platform::store {

StoreResult<SortOrder> SortOrder::resolve(const std::vector<SortDescriptor>& descriptors, const EntityDescription& entity) {
    SortOrder order;
    for (const auto& descriptor : descriptors) {
        const auto attribute = entity.attributeIndex(descriptor.key);
        if (!attribute) {
            return StoreError::store(StoreError::kInvalidRequest, "no attribute \"" + descriptor.key + "\" to sort by");
        }
        order.keys_.emplace_back(*attribute, descriptor.ascending);
    }
    return order;
}

bool SortOrder::operator()(const std::shared_ptr<ManagedObject>& a, const std::shared_ptr<ManagedObject>& b) const {
    return (*this)(a->values(), a->objectID().primaryKey, b->values(), b->objectID().primaryKey);
}

bool SortOrder::operator()(const std::vector<Value>& a, int64_t keyA, const std::vector<Value>& b, int64_t keyB) const {
    for (const auto& [attribute, ascending] : keys_) {
        // Both rows need a value at every resolved index, so they must belong to the entity the
        // order was resolved for.
        const int c = compareStoredValues(a[attribute], b[attribute]);
        if (c != 0) return ascending ? c < 0 : c > 0;
    }
    // The primary key settles ties, so rows with different keys never compare equal. For keys 3
    // and 7, a descending last sort key puts 7 first.
    const bool ascending = keys_.empty() || keys_.back().second;
    return ascending ? keyA < keyB : keyA > keyB;
}

}  // namespace qv::platform::store
