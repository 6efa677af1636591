#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "platform/store/FetchRequest.h"
#include "platform/store/StoreError.h"

namespace qv::platform::store {

class EntityDescription;
class ManagedObject;

// A request's sort descriptors checked against its entity, as the order the store gives: by the
// keys, then by primary key in the last key's direction. Orders objects in memory the same way.
class SortOrder {
public:
    // Fails (`kInvalidRequest`) on a key the entity does not have.
    static StoreResult<SortOrder> resolve(const std::vector<SortDescriptor>& descriptors, const EntityDescription& entity);

    // Attribute index and whether ascending, in order.
    const std::vector<std::pair<std::size_t, bool>>& keys() const { return keys_; }
    bool empty() const { return keys_.empty(); }
    bool operator()(const std::shared_ptr<ManagedObject>& a, const std::shared_ptr<ManagedObject>& b) const;
    // The same for rows given as values and primary key.
    bool operator()(const std::vector<Value>& a, int64_t keyA, const std::vector<Value>& b, int64_t keyB) const;

private:
    std::vector<std::pair<std::size_t, bool>> keys_;
};

}  // namespace qv::platform::store
