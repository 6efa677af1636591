/*
 * Keeps a push's host and time as two keys of a defaults suite, reads them back as one record, and
 * judges the record's age against a clock. The overloads without a suite use the shared
 * container's app-group store.
 */
#include "foundation/APNStoredPayload.h"

#include "foundation/AppGroupContainer.h"
#include "foundation/ReferenceDate.h"

namespace qv {

void APNStoredPayload::save(platform::UserDefaults& suite) const {
    suite.setObject(platform::Value(hostString_), kHostKey);
    suite.setDouble(timestamp_, kTimestampKey);
    suite.synchronize();
}

void APNStoredPayload::save() const { save(AppGroupContainer::shared().appUserDefaults()); }

std::shared_ptr<APNStoredPayload> APNStoredPayload::stored(platform::UserDefaults& suite) {
    auto host = suite.stringForKey(kHostKey);
    if (!host || host->empty()) return nullptr;
    double timestamp = suite.doubleForKey(kTimestampKey);
    // Written as a negation so that NaN, for which every ordering test is false, is refused along
    // with zero and negative times.
    if (!(timestamp > 0)) return nullptr;
    return std::make_shared<APNStoredPayload>(std::move(*host), timestamp);
}

std::shared_ptr<APNStoredPayload> APNStoredPayload::stored() {
    return stored(AppGroupContainer::shared().appUserDefaults());
}

bool APNStoredPayload::isActive(const platform::Clock& clock) const {
    double elapsed = absoluteTimeNow(clock) - timestamp_;
    return elapsed >= 0 && elapsed < kActiveInterval;
}

}  // namespace qv
