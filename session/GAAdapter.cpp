/*
 * Configures both SDKs, then turns posted notifications into EventLogger calls for as long as the
 * observer's owner lives.
 */
#include "session/GAAdapter.h"

namespace qv {

void GAAdapter::start() {
    // The static keeps the owner for the process and makes repeated calls do nothing, so events
    // are not relayed twice.
    static std::unique_ptr<ObserverOwner> relay =
        start(platform::Runtime::shared(), platform::AnalyticsSdk::shared(), platform::CrashReportLog::shared());
}

std::unique_ptr<ObserverOwner> GAAdapter::start(platform::Runtime& runtime, platform::AnalyticsSdk& analytics,
                                                platform::CrashReportLog& crashLog) {
    analytics.configure();
    crashLog.configure();
    auto owner = std::make_unique<ObserverOwner>(runtime);
    // The SDK is captured by reference, so it must outlive the returned owner.
    owner->observeNotification(EventLogger::kTrackEventNotification, [&analytics](const platform::Notification& note) {
        const auto object = note.objectAs<platform::Value>();
        const std::string* name = object ? object->asText() : nullptr;
        if (!name) return;
        std::optional<platform::Value::Map> info;
        if (const auto* map = note.userInfo.asMap()) info = *map;
        // The empty tracker callback is enough because the mask selects analytics only.
        EventLogger::trackEvent(*name, std::move(info), EventLogger::kToAnalytics, EventLogger::Sinks{analytics, {}});
    });
    return owner;
}

void GAAdapter::log(std::string_view text, platform::CrashReportLog& crashLog) { crashLog.log(text); }

std::optional<std::string> GAAdapter::appInstanceId(platform::AnalyticsSdk& analytics) {
    return analytics.appInstanceID();
}

}  // namespace qv
