/*
 * Keeps logged events in a bounded in-memory queue and makes one random instance identifier, with
 * a single mutex guarding all of it.
 */
#include "platform/AnalyticsSdk.h"

#include "platform/Crypto.h"

namespace qv::platform {

AnalyticsSdk& AnalyticsSdk::shared() {
    static AnalyticsSdk sdk;
    return sdk;
}

void AnalyticsSdk::configure() {
    std::lock_guard lock(mutex_);
    if (configured_) return;
    configured_ = true;
    // Without random bytes the identifier stays empty, and later calls return above.
    if (auto bytes = Crypto::randomBytes(16)) appInstanceID_ = Crypto::hexString(*bytes);
}

bool AnalyticsSdk::isConfigured() const {
    std::lock_guard lock(mutex_);
    return configured_;
}

void AnalyticsSdk::logEvent(std::string name, std::optional<Value::Map> parameters) {
    std::lock_guard lock(mutex_);
    // Dropping the oldest first holds the limit: with 1000 kept, the next event pushes out the
    // first.
    if (events_.size() == kMaxEvents) events_.pop_front();
    events_.push_back(Event{std::move(name), std::move(parameters)});
}

std::optional<std::string> AnalyticsSdk::appInstanceID() const {
    std::lock_guard lock(mutex_);
    return appInstanceID_;
}

std::vector<AnalyticsSdk::Event> AnalyticsSdk::events() const {
    std::lock_guard lock(mutex_);
    return {events_.begin(), events_.end()};
}

}  // namespace qv::platform
