/*
 * Keeps one STUN request going until it is dropped: each repeating tick asks the port for the
 * remote's current address, sends there and records it, while the one-shot timer reports a
 * timeout. Both a timeout and a tick with nowhere to send end in cancel(), which stops the timers
 * before the port forgets the check. The first send is not made here, so a sender elsewhere has to
 * record its destination through noteSentTo().
 */
#include "media/ice/StunPendingMessage.h"

#include "media/ice/IcePort.h"

#include <algorithm>

namespace qv {

std::shared_ptr<StunPendingMessage> StunPendingMessage::messageWithRequest(
    StunMessage request, const std::shared_ptr<IceRemoteCandidate>& remote, const std::shared_ptr<IcePort>& port) {
    return std::make_shared<StunPendingMessage>(ConstructionKey(), std::move(request), remote, port);
}

StunPendingMessage::StunPendingMessage(ConstructionKey, StunMessage request,
                                       const std::shared_ptr<IceRemoteCandidate>& remote,
                                       const std::shared_ptr<IcePort>& port)
    : request_(std::move(request)), remoteCandidate_(remote), port_(port) {}

void StunPendingMessage::scheduleWithRetransmitInterval(platform::Clock& clock, double retransmit, double cancelAfter) {
    stopTimers();
    // Held weakly because a strong capture would keep the check alive for as long as a timer is
    // pending.
    std::weak_ptr<StunPendingMessage> weak = weak_from_this();
    cancelTimer_ = clock.schedule(platform::seconds(cancelAfter), [weak] {
        if (auto self = weak.lock()) self->onCancel();
    });
    retransmitTimer_ = clock.scheduleRepeating(platform::seconds(retransmit), [weak] {
        if (auto self = weak.lock()) self->onRetransmit();
    });
}

void StunPendingMessage::onRetransmit() {
    auto port = port_.lock();
    auto remote = remoteCandidate_.lock();
    std::optional<SocketAddress> destination;
    if (port && remote) destination = port->bindAddressFor(*remote);
    // A port that is gone, a remote that is gone and a port with no address for it all end here.
    if (!destination) {
        cancel();
        return;
    }
    port->sendStunMessage(request_, *destination);
    noteSentTo(*destination);
}

void StunPendingMessage::noteSentTo(const SocketAddress& destination) {
    // Ticks sent to A, A and then B leave just A and B.
    if (!wasSentTo(destination)) destinations_.push_back(destination);
}

bool StunPendingMessage::wasSentTo(const SocketAddress& address) const {
    return std::find(destinations_.begin(), destinations_.end(), address) != destinations_.end();
}

void StunPendingMessage::onCancel() {
    auto keepAlive = shared_from_this();
    if (auto port = port_.lock()) port->stunRequestTimeout();
    cancel();
}

void StunPendingMessage::cancel() {
    // The port may drop the last owning reference while forgetting this check; the local one lets
    // the call finish first.
    auto keepAlive = shared_from_this();
    stopTimers();
    if (auto port = port_.lock()) port->forgetOutgoingMessage(keepAlive);
}

void StunPendingMessage::stopTimers() {
    retransmitTimer_.cancel();
    cancelTimer_.cancel();
}

}  // namespace qv
