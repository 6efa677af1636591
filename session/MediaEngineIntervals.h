#pragma once

#include <functional>
#include <memory>

namespace qv {

// What the service configuration hands the media engine: the call keep-alive, retry and cancel
// intervals (seconds). The engine (media/) implements it; the session sees only this. The
// process's engine exists once an audio controller has registered, so the configuration asks
// for it each time through the process-wide provider, which gives none until then. Any thread.
class MediaEngineIntervals {
public:
    virtual ~MediaEngineIntervals() = default;
    virtual void setKeepAliveInterval(double seconds) = 0;
    virtual void setRetryInterval(double seconds) = 0;
    virtual void setCancelInterval(double seconds) = 0;

    using Provider = std::function<std::shared_ptr<MediaEngineIntervals>()>;
    // Set once at start-up by the media engine; until then `shared` gives none.
    static void setSharedProvider(Provider provider);
    static std::shared_ptr<MediaEngineIntervals> shared();
};

}  // namespace qv
