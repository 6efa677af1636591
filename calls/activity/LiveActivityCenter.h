#pragma once

#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "calls/activity/CallAttributes.h"
#include "platform/Queue.h"
#include "platform/SerialQueue.h"

namespace qv {

// The platform's live activities, as a stand-in: whether the user allows them, requests that
// succeed or fail as scripted, updates and ends. The running activities are kept in a file of
// the app-group container, so one left by a killed process is still listed at the next launch.
// Requests, updates and ends run on the serial queue "liveactivity.tasks" and report back on
// the queue the caller names. Thread-safe.
class LiveActivityCenter {
public:
    struct Activity {
        std::string id;
        CallAttributes attributes;
        CallAttributes::ContentState content;
    };

    // `file` holds the running activities (written atomically).
    LiveActivityCenter(std::filesystem::path file, bool enabled = true);
    ~LiveActivityCenter();

    bool areActivitiesEnabled() const;
    void setActivitiesEnabled(bool enabled);
    // The next requests fail while set (the system refuses).
    void setRequestsFail(bool fail);

    // Starts an activity; `done` gets its id, or none when refused, on `reply`.
    void request(CallAttributes attributes, CallAttributes::ContentState content, platform::Queue& reply,
                 std::function<void(std::optional<std::string>)> done);
    void update(const std::string& id, CallAttributes::ContentState content, platform::Queue& reply, std::function<void()> done = {});
    // Ends it at once (no final content, dismissed immediately).
    void end(const std::string& id, platform::Queue* reply, std::function<void()> done = {});
    // The running activities, as the file lists them.
    std::vector<Activity> activities() const;
    // Waits until the tasks asked for so far have run (tests).
    void drain() { tasks_.sync([] {}); }

private:
    std::vector<Activity> readLocked() const;
    void writeLocked(const std::vector<Activity>& activities) const;

    const std::filesystem::path file_;
    mutable std::mutex mutex_;
    bool enabled_;
    bool requestsFail_ = false;
    platform::SerialQueue tasks_{"liveactivity.tasks"};
};

}  // namespace qv
