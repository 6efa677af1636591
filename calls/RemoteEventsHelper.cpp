/*
 * Funnels media remote commands and direct callers into one notification, posted from the main
 * queue with the command's number boxed as a shared int64_t. A handler only queues its post and
 * reports success at once, so the system's answer does not depend on what observers do.
 */
#include "calls/RemoteEventsHelper.h"

#include <memory>

namespace qv {

RemoteEventsHelper::RemoteEventsHelper(platform::Runtime& runtime, platform::RemoteCommandCenter& center) : runtime_(runtime) {
    using Command = platform::RemoteCommandCenter::Command;
    const std::pair<Command, int64_t> commands[] = {
        {Command::togglePlayPause, 0}, {Command::nextTrack, 1}, {Command::previousTrack, 2}};
    for (const auto& entry : commands) {
        const int64_t number = entry.second;
        // The runtime outlives the command centre's handlers (both live for the process).
        center.addTarget(entry.first, [&runtime, number] {
            runtime.mainQueue.async([&runtime, number] {
                runtime.notificationCenter.post(kRemoteCommandNotification, std::make_shared<int64_t>(number));
            });
            return platform::RemoteCommandCenter::Status::success;
        });
    }
}

void RemoteEventsHelper::postRemoteCommand(int64_t command) {
    // The queued lambda holds the runtime and not this, so a post still waiting in the queue does
    // not need the helper to be alive.
    auto& runtime = runtime_;
    runtime.mainQueue.async([&runtime, command] {
        runtime.notificationCenter.post(kRemoteCommandNotification, std::make_shared<int64_t>(command));
    });
}

}  // namespace qv
