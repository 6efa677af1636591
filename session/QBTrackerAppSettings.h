#pragma once

#include "session/QBTracker.h"
#include "session/ServerSettings.h"
#include "session/VormelianState.h"

namespace qv {

// What the tracker reads, taken from the service configuration and the preferences store at the
// moment it asks, so pushed configuration applies to the next batch. Main queue only.
class QBTrackerAppSettings : public QBTrackerSettings {
public:
    QBTrackerAppSettings(const ServerSettings& settings, VormelianState& state) : settings_(settings), state_(state) {}

    bool eventTrackingEnabled() const override { return settings_.eventTrackingEnabled(); }
    int64_t eventTrackingBatchSize() const override { return static_cast<int64_t>(settings_.eventTrackingBatchSize()); }
    std::string appEventTrackingURL() const override { return settings_.appEventTrackingURL(); }
    std::string vormelianId() const override { return state_.vormelianId(); }
    std::optional<std::string> regularPushToken() const override { return state_.regularPushToken(); }

private:
    const ServerSettings& settings_;
    VormelianState& state_;
};

}  // namespace qv
