/*
 * Holds the process-wide provider through which the media engine's interval settings are reached,
 * guarded by a mutex.
 */
#include "session/MediaEngineIntervals.h"

#include <mutex>

namespace qv {
namespace {

struct SharedProvider {
    std::mutex mutex;
    MediaEngineIntervals::Provider provider;
};

SharedProvider& sharedProvider() {
    static SharedProvider instance;
    return instance;
}

}  // namespace

void MediaEngineIntervals::setSharedProvider(Provider provider) {
    auto& shared = sharedProvider();
    std::lock_guard lock(shared.mutex);
    shared.provider = std::move(provider);
}

std::shared_ptr<MediaEngineIntervals> MediaEngineIntervals::shared() {
    Provider provider;
    {
        // Only the copy is made under the lock. The provider runs after it is released, so it may
        // call back into this class without deadlocking on the non-recursive mutex.
        auto& shared = sharedProvider();
        std::lock_guard lock(shared.mutex);
        provider = shared.provider;
    }
    return provider ? provider() : nullptr;
}

}  // namespace qv
