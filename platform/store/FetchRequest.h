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
    // False: a read looks at the stored rows by their keys alone and reads the values only of the
    // rows whose objects it returns (a look-up that mostly finds nothing reads less). It answers
    // with the same objects as a full read; without sort descriptors their order, which nothing
    // then sets, may differ.
    bool includesPropertyValues = true;

    explicit FetchRequest(std::string entity = {}) : entityName(std::move(entity)) {}
};

}  // namespace qv::platform::store
