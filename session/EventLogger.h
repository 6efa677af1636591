#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/AnalyticsSdk.h"
#include "platform/Value.h"

namespace qv {

class QBTracker;

// The one entry for reporting what users do and what goes wrong: a named event with optional
// details goes to the service's app-event tracker, the analytics SDK, or both, by a bitmask.
// Holds no state; any thread (the tracker moves its part to the main queue itself).
class EventLogger {
public:
    // Destination bits; other bits are ignored.
    static constexpr int64_t kToTracker = 1;
    static constexpr int64_t kToAnalytics = 2;

    static constexpr const char* kActionNameKey = "cutileventlogger.actionname.key";
    static constexpr const char* kConfigurationKey = "cutileventlogger.configuration.key";
    static constexpr const char* kTrackEventNotification = "cutileventlogger.trackevent.notification";

    // Where events go. The tracker is only asked for (and so created) when an event is for it.
    struct Sinks {
        platform::AnalyticsSdk& analytics;
        std::function<std::shared_ptr<QBTracker>()> tracker;
    };
    // The app's analytics SDK and shared tracker.
    static Sinks sharedSinks();

    // To the analytics SDK only.
    static void trackEvent(std::string_view name);
    static void trackEvent(std::string_view name, std::optional<platform::Value::Map> info);
    // An empty name goes nowhere. For the analytics SDK the name is lower-cased and "trackID"
    // is passed as "track_id". For the tracker, an action event of sub-category `name`, whose
    // action is the info's text under `kActionNameKey` ("response" otherwise) and whose
    // parameters are "Release" under `kConfigurationKey` overwritten by every info entry (texts
    // as they are, other values as their description).
    static void trackEvent(std::string_view name, std::optional<platform::Value::Map> info, int64_t to,
                           const Sinks& sinks = sharedSinks());

    // The text form of a detail that is not a text: numbers in decimal, true and false as 1 and 0.
    static std::string describe(const platform::Value& value);
};

}  // namespace qv
