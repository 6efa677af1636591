#pragma once

#include <memory>
#include <mutex>

namespace qv {

// The media engine's process-wide object, as far as the session needs it so far: it keeps the
// call keep-alive, retry and cancel intervals the service configures (seconds). The engine
// exists only once an audio controller has registered; until then `sharedManager()` gives none
// and settings are not passed on. Any thread: one mutex guards the intervals.
class RTPManager {
public:
    static std::shared_ptr<RTPManager> sharedManager();
    // Creates the process's engine on first call (later calls keep it) and gives it.
    static std::shared_ptr<RTPManager> registerAudioController();

    void setKeepAliveInterval(double seconds);
    void setRetryInterval(double seconds);
    void setCancelInterval(double seconds);
    double keepAliveInterval() const;
    double retryInterval() const;
    double cancelInterval() const;

private:
    mutable std::mutex mutex_;
    double keepAliveInterval_ = 0;
    double retryInterval_ = 0;
    double cancelInterval_ = 0;
};

}  // namespace qv
