#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "platform/store/Predicate.h"

namespace qv::platform::store {

struct SortDescriptor {
    std::string key;
    bool ascending = true;
};

// What to fetch, count or delete: the entity, an optional condition, the order (objects of
// equal keys are ordered by their primary key, in the direction of the last key), and a window.
// `propertiesToFetch` and `returnsDistinctResults` shape dictionary fetches only.
struct FetchRequest {
    std::string entityName;
    std::optional<Predicate> predicate;
    std::vector<SortDescriptor> sortDescriptors;
    std::size_t fetchLimit = 0;  // 0: no limit
    std::size_t fetchOffset = 0;
    std::vector<std::string> propertiesToFetch;
    bool returnsDistinctResults = false;

    explicit FetchRequest(std::string entity = {}) : entityName(std::move(entity)) {}
};

}  // namespace qv::platform::store
