#include "platform/Random.h"

namespace qv::platform {

uint64_t Random::nextBelow(uint64_t bound) {
    if (bound == 0) return 0;
    // Rejection sampling keeps the result unbiased for any bound.
    const uint64_t limit = UINT64_MAX - UINT64_MAX % bound;
    uint64_t value;
    do {
        value = nextUInt64();
    } while (value >= limit);
    return value % bound;
}

uint64_t SeededRandom::nextUInt64() {
    std::lock_guard lock(mutex_);
    return engine_();
}

}  // namespace qv::platform
