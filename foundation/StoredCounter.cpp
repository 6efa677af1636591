#include "foundation/StoredCounter.h"

#include "foundation/AppGroupContainer.h"

namespace qv {

StoredCounter::StoredCounter(StoredKey key) : StoredCounter(key, AppGroupContainer::shared().appUserDefaults()) {}

std::optional<int64_t> StoredCounter::add(int64_t delta) {
    auto written = suite_.get().updateObject(rawValue(key_), [delta](std::optional<platform::Value> stored) {
        return platform::Value(stored ? stored->integerOr(0) + delta : delta);
    });
    if (!written) return std::nullopt;
    return written->integerOr(0);
}

}  // namespace qv
