#pragma once

#include <memory>
#include <vector>

#include "media/ice/SocketAddress.h"
#include "media/ice/StunMessage.h"
#include "platform/Clock.h"

namespace qv {

class IcePort;
class IceRemoteCandidate;

// One peer check waiting for its answer: sent again on a repeating timer, given up on a
// one-shot timer. Owned by its port's set of pending checks; holds the port and the remote
// candidate weakly, and its timers hold it weakly. On the port's thread.
class StunPendingMessage : public std::enable_shared_from_this<StunPendingMessage> {
public:
    static std::shared_ptr<StunPendingMessage> messageWithRequest(StunMessage request,
                                                                  const std::shared_ptr<IceRemoteCandidate>& remote,
                                                                  const std::shared_ptr<IcePort>& port);

    struct ConstructionKey {
        explicit ConstructionKey() = default;
    };
    StunPendingMessage(ConstructionKey, StunMessage request, const std::shared_ptr<IceRemoteCandidate>& remote,
                       const std::shared_ptr<IcePort>& port);

    // Replaces any earlier timers.
    void scheduleWithRetransmitInterval(platform::Clock& clock, double retransmit, double cancelAfter);
    // Sends the request again to where the port now reaches the remote; cancels when nowhere.
    void onRetransmit();
    // Tells the port the check timed out, then cancels.
    void onCancel();
    // Stops both timers and has the port forget this check.
    void cancel();
    void stopTimers();

    // Where the request went; an answer is taken only from one of these.
    void noteSentTo(const SocketAddress& destination);
    bool wasSentTo(const SocketAddress& address) const;

    const StunMessage& request() const { return request_; }
    std::shared_ptr<IceRemoteCandidate> remoteCandidate() const { return remoteCandidate_.lock(); }

private:
    platform::TimerHandle retransmitTimer_;
    platform::TimerHandle cancelTimer_;
    StunMessage request_;
    std::weak_ptr<IceRemoteCandidate> remoteCandidate_;
    std::weak_ptr<IcePort> port_;
    // Usually one; another only when the port learned a new way to the peer meanwhile.
    std::vector<SocketAddress> destinations_;
};

}  // namespace qv
