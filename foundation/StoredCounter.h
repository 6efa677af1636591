#pragma once

#include <cstdint>
#include <functional>
#include <limits>
#include <optional>

#include "foundation/StoredKey.h"
#include "platform/UserDefaults.h"

namespace qv {

// One integer counter of the app-group suite (badge, missed calls, unread messages...). Holds
// nothing but its key: every read goes to the suite, so it sees what the other process wrote,
// and every write is forced to disk. Any thread.
class StoredCounter {
public:
    explicit StoredCounter(StoredKey key);
    StoredCounter(StoredKey key, platform::UserDefaults& suite) : key_(key), suite_(suite) {}

    StoredKey key() const { return key_; }
    int64_t value() const { return integerValue(key_, suite_.get()); }
    void setValue(int64_t value) { setIntegerValue(key_, value, suite_.get()); }
    // Adds `delta` to the stored integer as one step under the suite's file lock, so an
    // addition by the other process at the same moment is never lost; the total kept is at most
    // `ceiling`. Gives the new total; none when it could not be written.
    std::optional<int64_t> add(int64_t delta, int64_t ceiling = std::numeric_limits<int64_t>::max());

private:
    StoredKey key_;
    std::reference_wrapper<platform::UserDefaults> suite_;
};

}  // namespace qv
