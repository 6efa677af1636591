/*
 * Adds to a stored counter by handing the suite a function from old value to new, so that reading,
 * adding and limiting happen inside one update.
 */
#include "foundation/StoredCounter.h"

#include <algorithm>
#include <limits>

#include "foundation/AppGroupContainer.h"

namespace qv {

StoredCounter::StoredCounter(StoredKey key) : StoredCounter(key, AppGroupContainer::shared().appUserDefaults()) {}

std::optional<int64_t> StoredCounter::add(int64_t delta, int64_t ceiling) {
    auto written = suite_.get().updateObject(rawValue(key_), [delta, ceiling](std::optional<platform::Value> stored) {
        // Saturates instead of overflowing: the total comes from pushes, outside input.
        int64_t sum = 0;
        if (__builtin_add_overflow(stored ? stored->integerOr(0) : 0, delta, &sum)) {
            sum = delta > 0 ? std::numeric_limits<int64_t>::max() : std::numeric_limits<int64_t>::min();
        }
        // The limit applies after the addition: 8 stored plus 5 with a ceiling of 10 makes 13 and
        // keeps 10.
        return platform::Value(std::min(sum, ceiling));
    });
    if (!written) return std::nullopt;
    return written->integerOr(0);
}

}  // namespace qv
