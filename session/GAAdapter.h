#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "foundation/Observers.h"
#include "platform/AnalyticsSdk.h"
#include "platform/CrashReportLog.h"
#include "platform/Runtime.h"
#include "session/EventLogger.h"

namespace qv {

// The thin wrapper around the analytics and crash-report SDKs: configures both at start-up,
// relays events posted as "cutileventlogger.trackevent.notification" to the analytics SDK,
// writes crash-report log lines and gives the analytics app instance identifier. Holds no state
// of its own. `start` runs on the main queue, where relayed events are handled; the rest, any thread.
class GAAdapter {
public:
    // Configures the app's SDKs and relays posted events for the rest of the process.
    static void start();
    // The same on the given parts; the relay lasts as long as the returned owner. A posted
    // event's object must be a text (a `platform::Value`, as values travel) naming the event;
    // its user info becomes the details when it is a map. Events go to the analytics SDK only.
    static std::unique_ptr<ObserverOwner> start(platform::Runtime& runtime, platform::AnalyticsSdk& analytics,
                                                platform::CrashReportLog& crashLog);

    // Appends `text` as one line to the crash-report log. Never pass secrets.
    static void log(std::string_view text, platform::CrashReportLog& crashLog = platform::CrashReportLog::shared());
    // None while the SDK has none.
    static std::optional<std::string> appInstanceId(platform::AnalyticsSdk& analytics = platform::AnalyticsSdk::shared());
};

}  // namespace qv
