#pragma once

#include <functional>
#include <vector>

namespace qv::platform {

// Our stand-in for the platform's media remote commands (headset button, lock-screen
// controls): handlers are added per command and the system (a test) presses them. Main queue.
class RemoteCommandCenter {
public:
    enum class Command { togglePlayPause, nextTrack, previousTrack };
    enum class Status { success, commandFailed };
    using Handler = std::function<Status()>;

    void addTarget(Command command, Handler handler) { handlers_.push_back({command, std::move(handler)}); }
    // The user pressed `command`: every handler of it runs; the statuses they gave.
    std::vector<Status> press(Command command) {
        std::vector<Status> statuses;
        for (const auto& [which, handler] : handlers_) {
            if (which == command) statuses.push_back(handler());
        }
        return statuses;
    }

private:
    std::vector<std::pair<Command, Handler>> handlers_;
};

}  // namespace qv::platform
