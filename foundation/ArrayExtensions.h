#pragma once

#include <cstddef>
#include <vector>

namespace qv {

// The element at `index` when the index is below the element count, otherwise none (nullptr).
// The pointer is valid while the list is unchanged. Any thread that may read the list.
template <typename T>
const T* safeObjectAtIndex(const std::vector<T>& array, std::size_t index) {
    return index < array.size() ? &array[index] : nullptr;
}

}  // namespace qv
