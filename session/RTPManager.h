#pragma once

#include <memory>
#include <mutex>

#include "session/RTPEndpointFactoryProtocol.h"

namespace qv {

class QVRNStanzaHandler;

// The media engine's process-wide object, as far as the session needs it so far: it keeps the
// call keep-alive, retry and cancel intervals the service configures (seconds), the call
// signalling handlers of the main world (weakly) and the endpoint factory. The engine exists only
// once an audio controller has registered; until then `sharedManager()` gives none and settings
// are not passed on. Any thread: one mutex guards the intervals and handlers.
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

    // The legacy-session and Jingle call handlers, held weakly.
    void setCallStanzaHandler(const std::shared_ptr<QVRNStanzaHandler>& handler);
    void setJingleStanzaHandler(const std::shared_ptr<QVRNStanzaHandler>& handler);
    std::shared_ptr<QVRNStanzaHandler> callStanzaHandler() const;
    std::shared_ptr<QVRNStanzaHandler> jingleStanzaHandler() const;

    // The process's endpoint factory, replacing an earlier one. Held weakly: the factory is the
    // session hub, which lives as long as the process.
    static void registerEndpointFactory(const std::shared_ptr<RTPEndpointFactoryProtocol>& factory);
    static std::shared_ptr<RTPEndpointFactoryProtocol> endpointFactory();

private:
    mutable std::mutex mutex_;
    double keepAliveInterval_ = 0;
    double retryInterval_ = 0;
    double cancelInterval_ = 0;
    std::weak_ptr<QVRNStanzaHandler> callStanzaHandler_;
    std::weak_ptr<QVRNStanzaHandler> jingleStanzaHandler_;
};

}  // namespace qv
