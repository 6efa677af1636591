#pragma once

#include <memory>

#include "session/QBTracker.h"
#include "session/ServerSettings.h"
#include "session/VormelianState.h"

namespace qv {

// What the tracker reads, taken from the service configuration and the preferences store at the
// moment it asks, so pushed configuration applies to the next batch. The tracker lives for the
// whole process while the app may release both earlier, so they are held weakly: once they are
// gone, tracking reads as off and the install's values as empty. Main queue only.
class QBTrackerAppSettings : public QBTrackerSettings {
public:
    QBTrackerAppSettings(std::weak_ptr<const ServerSettings> settings, std::weak_ptr<VormelianState> state)
        : settings_(std::move(settings)), state_(std::move(state)) {}

    bool eventTrackingEnabled() const override {
        auto settings = settings_.lock();
        return settings && settings->eventTrackingEnabled();
    }
    int64_t eventTrackingBatchSize() const override {
        auto settings = settings_.lock();
        return settings ? static_cast<int64_t>(settings->eventTrackingBatchSize()) : 0;
    }
    std::string appEventTrackingURL() const override {
        auto settings = settings_.lock();
        return settings ? settings->appEventTrackingURL() : std::string();
    }
    std::string vormelianId() const override {
        auto state = state_.lock();
        return state ? state->vormelianId() : std::string();
    }
    std::optional<std::string> regularPushToken() const override {
        auto state = state_.lock();
        return state ? state->regularPushToken() : std::nullopt;
    }

private:
    std::weak_ptr<const ServerSettings> settings_;
    std::weak_ptr<VormelianState> state_;
};

}  // namespace qv
