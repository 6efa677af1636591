#pragma once

#include <cstddef>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/Value.h"

namespace qv::platform {

// Stand-in for the analytics SDK: it is configured once, records each logged event (name and
// parameters) in memory, keeping the latest `kMaxEvents`, and gives an app instance identifier
// once configured. Thread-safe.
class AnalyticsSdk {
public:
    static constexpr std::size_t kMaxEvents = 1000;

    struct Event {
        std::string name;
        std::optional<Value::Map> parameters;
        bool operator==(const Event&) const = default;
    };

    // The app's SDK, created on first use.
    static AnalyticsSdk& shared();

    // The single configure call; later calls change nothing. Makes the app instance identifier
    // (32 hexadecimal digits from the secure random source).
    void configure();
    bool isConfigured() const;
    void logEvent(std::string name, std::optional<Value::Map> parameters);
    // None until configured.
    std::optional<std::string> appInstanceID() const;

    std::vector<Event> events() const;

private:
    mutable std::mutex mutex_;
    bool configured_ = false;
    std::optional<std::string> appInstanceID_;
    std::deque<Event> events_;
};

}  // namespace qv::platform
