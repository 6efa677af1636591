#include "foundation/StoredCounter.h"

#include "foundation/AppGroupContainer.h"

namespace qv {

StoredCounter::StoredCounter(StoredKey key) : StoredCounter(key, AppGroupContainer::shared().appUserDefaults()) {}

}  // namespace qv
